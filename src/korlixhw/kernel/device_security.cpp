// The device's DACL, built with the Rtl calls and set through a handle to
// the device object: the object manager then refuses anybody else's open
// before the driver sees it, and the DACL can be read back from user mode
// like any object's. The driver reads it back itself, and does not start
// with any other. (IoCreateDeviceSecure, which takes an SDDL string,
// lives in a static library of the WDK that MinGW does not have.)

#include "device_security.h"

#include "nt_api.h"

namespace korlix::korlixhw::kernel {
namespace {

constexpr std::size_t kMaxSids = 3;
constexpr std::size_t kMaxSidSize = 68;
// An ACL with an allow entry of the largest SID for each.
constexpr std::size_t kAclRoom = sizeof(ACL) + kMaxSids * (sizeof(ACCESS_ALLOWED_ACE) + kMaxSidSize);

// Built once at DriverEntry, while nothing else runs.
SECURITY_DESCRIPTOR g_descriptor;
alignas(8) UCHAR g_acl[kAclRoom];
alignas(8) UCHAR g_sids[kMaxSids][kMaxSidSize];

alignas(8) UCHAR g_read_back[sizeof(SECURITY_DESCRIPTOR_RELATIVE) + kAclRoom];

// Whether the object behind `handle` now has exactly the allow entries for
// `sids`, in that order, and no other: the system might have merged in
// entries of its own.
NTSTATUS holds_exactly(HANDLE handle, std::span<const std::span<const std::uint8_t>> sids) noexcept {
  ULONG needed = 0;
  NTSTATUS status = ZwQuerySecurityObject(handle, DACL_SECURITY_INFORMATION, g_read_back, sizeof g_read_back, &needed);
  if (!NT_SUCCESS(status)) return status;
  BOOLEAN present = FALSE;
  BOOLEAN defaulted = FALSE;
  PACL dacl = nullptr;
  status = RtlGetDaclSecurityDescriptor(g_read_back, &present, &dacl, &defaulted);
  if (!NT_SUCCESS(status)) return status;
  if (!present || dacl == nullptr || dacl->AceCount != sids.size()) return STATUS_UNSUCCESSFUL;
  for (ULONG i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!NT_SUCCESS(RtlGetAce(dacl, i, &ace))) return STATUS_UNSUCCESSFUL;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) return STATUS_UNSUCCESSFUL;
    const auto* sid = reinterpret_cast<const UCHAR*>(&allowed->SidStart);
    for (std::size_t b = 0; b < sids[i].size(); ++b) {
      if (sid[b] != sids[i][b]) return STATUS_UNSUCCESSFUL;
    }
  }
  return STATUS_SUCCESS;
}

}  // namespace

long protect_device(void* device, std::span<const std::span<const std::uint8_t>> sids) noexcept {
  if (sids.size() > kMaxSids) return STATUS_INVALID_PARAMETER;
  auto* acl = reinterpret_cast<PACL>(g_acl);
  NTSTATUS status = RtlCreateSecurityDescriptor(&g_descriptor, SECURITY_DESCRIPTOR_REVISION);
  if (NT_SUCCESS(status)) status = RtlCreateAcl(acl, sizeof g_acl, ACL_REVISION);
  for (std::size_t i = 0; i < sids.size() && NT_SUCCESS(status); ++i) {
    if (sids[i].size() > kMaxSidSize) return STATUS_INVALID_SID;
    for (std::size_t b = 0; b < sids[i].size(); ++b) g_sids[i][b] = sids[i][b];
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, reinterpret_cast<PSID>(g_sids[i]));
  }
  if (NT_SUCCESS(status)) status = RtlSetDaclSecurityDescriptor(&g_descriptor, TRUE, acl, FALSE);
  if (!NT_SUCCESS(status)) return status;
  HANDLE handle = nullptr;
  status = ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, nullptr, WRITE_DAC | READ_CONTROL, nullptr, KernelMode,
                                 &handle);
  if (!NT_SUCCESS(status)) return status;
  status = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, &g_descriptor);
  if (NT_SUCCESS(status)) status = holds_exactly(handle, sids);
  ZwClose(handle);
  return status;
}

bool opener_is_administrator(void* irp) noexcept {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(static_cast<PIRP>(irp));
  PIO_SECURITY_CONTEXT security = stack->Parameters.Create.SecurityContext;
  // Windows' I/O manager always sends the opener's security context; an
  // open without one (Wine sends none) cannot be told from a member of the
  // allowed group, and gets what a member gets.
  if (security == nullptr || security->AccessState == nullptr) return false;
  // The thread's impersonation token where it has one, as the kernel's
  // access check takes it; else the process's.
  const SECURITY_SUBJECT_CONTEXT& subject = security->AccessState->SubjectSecurityContext;
  PACCESS_TOKEN token = subject.ClientToken != nullptr ? subject.ClientToken : subject.PrimaryToken;
  return token != nullptr && SeTokenIsAdmin(token) != FALSE;
}

}  // namespace korlix::korlixhw::kernel
