#include "kernel_services.h"

#include "nt_api.h"

namespace korlix::korlixhw::kernel {
namespace {

// The longest hold KeStallExecutionProcessor is meant for.
constexpr std::uint32_t kLongestStallUs = 50;

// Where the mapping lives: the process it was made in, referenced until the
// view is gone.
PEPROCESS process_of(std::uint64_t token) noexcept {
  return reinterpret_cast<PEPROCESS>(static_cast<std::uintptr_t>(token));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

void stall_processor(std::uint32_t microseconds) noexcept {
  while (microseconds > 0) {
    const std::uint32_t now = microseconds < kLongestStallUs ? microseconds : kLongestStallUs;
    KeStallExecutionProcessor(now);
    microseconds -= now;
  }
}

std::uint64_t performance_counter_us() noexcept {
  LARGE_INTEGER frequency{};
  const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
  const auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
  if (per_second == 0) return 0;
  // In two parts, so that neither product overflows.
  return ticks / per_second * 1000000u + ticks % per_second * 1000000u / per_second;
}

namespace {

// One high bit zero: a view lies below 2 GiB, where the request block's
// 32-bit word holds its address in a 64-bit process too.
constexpr ULONG_PTR kBelow2GiB = 1;

constexpr std::uint32_t kTablePage = 0x1000;

// A read-only view of `section` in the current process, `offset` into it
// rounded down to its page. A view rather than an MDL mapped for user mode:
// that call raises an exception where it fails, and this driver has no
// structured exception handling; a view's failure is a status like any
// other.
std::uint32_t view_in_process(HANDLE section, std::uint32_t offset, std::uint32_t length, std::uint64_t& address,
                              std::uint64_t& token) noexcept {
  PVOID base = nullptr;
  LARGE_INTEGER start{};
  start.QuadPart = offset;
  SIZE_T size = length;
  const NTSTATUS status =
      ZwMapViewOfSection(section, NtCurrentProcess(), &base, kBelow2GiB, 0, &start, &size, ViewUnmap, 0, PAGE_READONLY);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  PEPROCESS process = IoGetCurrentProcess();
  ObReferenceObject(process);
  address = reinterpret_cast<std::uintptr_t>(base) + (offset - static_cast<std::uint64_t>(start.QuadPart));
  token = reinterpret_cast<std::uintptr_t>(process);
  return 0;
}

// Physical memory through \Device\PhysicalMemory: for the driver's own
// reading at its start, never for a program.
std::uint32_t map_physical(std::uint32_t physical, std::uint32_t length, std::uint64_t& address,
                           std::uint64_t& token) noexcept {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"\\Device\\PhysicalMemory");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE section = nullptr;
  const NTSTATUS status = ZwOpenSection(&section, SECTION_MAP_READ, &attributes);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  const std::uint32_t error = view_in_process(section, physical, length, address, token);
  ZwClose(section);
  return error;
}

// Writes the LPT words into the section's page through a view in system
// space: the driver never writes through an address a program could unmap
// under it.
NTSTATUS fill_table(HANDLE section, const std::uint16_t (&lpt)[3]) noexcept {
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(section, SECTION_MAP_WRITE, nullptr, KernelMode, &object, nullptr);
  if (!NT_SUCCESS(status)) return status;
  PVOID view = nullptr;
  SIZE_T size = 0;
  status = MmMapViewInSystemSpace(object, &view, &size);
  if (NT_SUCCESS(status)) {
    auto* page = static_cast<volatile std::uint8_t*>(view);
    for (unsigned i = 0; i < 3; ++i) {
      page[kLptTable + 2 * i] = static_cast<std::uint8_t>(lpt[i] & 0xFFu);
      page[kLptTable + 2 * i + 1] = static_cast<std::uint8_t>(lpt[i] >> 8);
    }
    MmUnmapViewInSystemSpace(view);
  }
  ObDereferenceObject(object);
  return status;
}

// Whether the address space this thread runs in is that of the process
// that sent the request, as on Windows, where a buffered request is
// dispatched in its sender's context. Wine dispatches every request in
// winedevice.exe while naming the sender as the current process: a view
// made there would serve no program.
bool in_senders_address_space() noexcept {
  PROCESS_BASIC_INFORMATION info{};
  ULONG got = 0;
  const NTSTATUS status =
      ZwQueryInformationProcess(NtCurrentProcess(), ProcessBasicInformation, &info, sizeof info, &got);
  return NT_SUCCESS(status) && info.UniqueProcessId == reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId());
}

}  // namespace

// A section of its own for each view: a program may make its view writable
// (a view's protection can rise to its section's), but what it writes then
// reaches no other process and nothing the driver reads.
std::uint32_t map_table_into_process(std::uint32_t physical, const std::uint16_t (&lpt)[3], std::uint64_t& address,
                                     std::uint64_t& token) noexcept {
  if (physical >= kTablePage) return RtlNtStatusToDosError(STATUS_INVALID_PARAMETER);
  if (!in_senders_address_space()) return RtlNtStatusToDosError(STATUS_NOT_SUPPORTED);
  LARGE_INTEGER size{};
  size.QuadPart = kTablePage;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE section = nullptr;
  NTSTATUS status = ZwCreateSection(&section, SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_QUERY, &attributes, &size,
                                    PAGE_READWRITE, SEC_COMMIT, nullptr);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  status = fill_table(section, lpt);
  const std::uint32_t error = NT_SUCCESS(status) ? view_in_process(section, physical, kTablePage - physical, address, token)
                                                 : RtlNtStatusToDosError(status);
  ZwClose(section);  // the view holds the section
  return error;
}

bool read_physical(std::uint32_t physical, std::uint8_t* into, std::uint32_t length) noexcept {
  std::uint64_t address = 0;
  std::uint64_t token = 0;
  if (map_physical(physical, length, address, token) != 0) return false;
  const auto* from = reinterpret_cast<const volatile std::uint8_t*>(static_cast<std::uintptr_t>(address));  // NOLINT
  for (std::uint32_t i = 0; i < length; ++i) into[i] = from[i];
  unmap_from_process(address, token);
  return true;
}

// The view goes from the process it was made in, even when the handle's last
// close comes from another one.
void unmap_from_process(std::uint64_t address, std::uint64_t token) noexcept {
  PEPROCESS owner = process_of(token);
  PVOID base = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(address));  // NOLINT(performance-no-int-to-ptr)
  if (owner == IoGetCurrentProcess()) {
    ZwUnmapViewOfSection(NtCurrentProcess(), base);
  } else {
    KAPC_STATE attached;
    KeStackAttachProcess(reinterpret_cast<PKPROCESS>(owner), &attached);
    ZwUnmapViewOfSection(NtCurrentProcess(), base);
    KeUnstackDetachProcess(&attached);
  }
  ObDereferenceObject(owner);
}

}  // namespace korlix::korlixhw::kernel
