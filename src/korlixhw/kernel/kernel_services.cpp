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

// A view of \Device\PhysicalMemory in the current process (the one that sent
// the request: a buffered request is dispatched in its context). A view
// rather than an MDL mapped for user mode: that call raises an exception
// where it fails, and this driver has no structured exception handling; a
// view's failure is a status like any other.
std::uint32_t map_into_process(std::uint32_t physical, std::uint32_t length, std::uint64_t& address,
                               std::uint64_t& token) noexcept {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"\\Device\\PhysicalMemory");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE section = nullptr;
  NTSTATUS status = ZwOpenSection(&section, SECTION_MAP_READ, &attributes);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);

  PVOID base = nullptr;
  LARGE_INTEGER offset{};
  offset.QuadPart = physical;  // rounded down to its page by the call
  SIZE_T size = length;
  // One high bit zero: the view lies below 2 GiB, where the request block's
  // 32-bit word holds its address in a 64-bit process too.
  constexpr ULONG_PTR kBelow2GiB = 1;
  status = ZwMapViewOfSection(section, NtCurrentProcess(), &base, kBelow2GiB, 0, &offset, &size, ViewUnmap, 0,
                              PAGE_READONLY);
  ZwClose(section);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);

  PEPROCESS process = IoGetCurrentProcess();
  ObReferenceObject(process);
  address = reinterpret_cast<std::uintptr_t>(base) + (physical - static_cast<std::uint64_t>(offset.QuadPart));
  token = reinterpret_cast<std::uintptr_t>(process);
  return 0;
}

bool read_physical(std::uint32_t physical, std::uint8_t* into, std::uint32_t length) noexcept {
  std::uint64_t address = 0;
  std::uint64_t token = 0;
  if (map_into_process(physical, length, address, token) != 0) return false;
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
