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

std::uint32_t pci_config_dword(unsigned bus, unsigned device, unsigned function, std::uint8_t reg) noexcept {
  // The slot as PCI_SLOT_NUMBER packs it: the device in bits 0-4, the
  // function in bits 5-7.
  const ULONG slot = (device & 0x1Fu) | (function & 0x7u) << 5;
  std::uint32_t value = 0xFFFFFFFFu;
  const ULONG got = HalGetBusDataByOffset(PCIConfiguration, bus, slot, &value, reg, sizeof value);
  return got == sizeof value ? value : 0xFFFFFFFFu;
}

std::uint64_t performance_counter_us() noexcept {
  ::LARGE_INTEGER frequency{};
  const ::LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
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
constexpr std::uint32_t kAllocationGranularity = 0x10000;

// A kernel handle to a process, for the views made in it and taken from it:
// the process that sent a request is not always the one this thread runs
// in (Wine serves every request in winedevice.exe, naming the sender as the
// current process), and the last close of a handle may come from another
// process altogether.
class ProcessHandle {
 public:
  // By its id, which stays the process's while it is referenced: Wine's
  // kernel gives no handle to a process object by its pointer.
  explicit ProcessHandle(PEPROCESS process) noexcept {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    CLIENT_ID id{};
    id.UniqueProcess = PsGetProcessId(process);
    status_ = ZwOpenProcess(&handle_, PROCESS_ALL_ACCESS, &attributes, &id);
  }
  ~ProcessHandle() {
    if (NT_SUCCESS(status_)) ZwClose(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  NTSTATUS status() const noexcept { return status_; }
  HANDLE get() const noexcept { return handle_; }

 private:
  HANDLE handle_ = nullptr;
  NTSTATUS status_ = STATUS_UNSUCCESSFUL;
};

// A read-only view of `section` in `process`, `offset` into it rounded down
// to its page. A view rather than an MDL mapped for user mode: that call
// raises an exception where it fails, and this driver has no structured
// exception handling; a view's failure is a status like any other.
std::uint32_t view_in_process(HANDLE section, PEPROCESS process, std::uint32_t offset, std::uint32_t length,
                              std::uint64_t& address, std::uint64_t& token) noexcept {
  const ProcessHandle target(process);
  if (!NT_SUCCESS(target.status())) return RtlNtStatusToDosError(target.status());
  PVOID base = nullptr;
  // From the allocation granularity's boundary: Windows rounds the offset
  // down itself, Wine's map into another process does not.
  ::LARGE_INTEGER start{};
  start.QuadPart = offset & ~(kAllocationGranularity - 1);
  SIZE_T size = length + (offset - static_cast<std::uint32_t>(start.QuadPart));
  const NTSTATUS status =
      ZwMapViewOfSection(section, target.get(), &base, kBelow2GiB, 0, &start, &size, ViewUnmap, 0, PAGE_READONLY);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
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
  const std::uint32_t error = view_in_process(section, IoGetCurrentProcess(), physical, length, address, token);
  ZwClose(section);
  return error;
}

void put_table(volatile std::uint8_t* page, const std::uint16_t (&lpt)[3]) noexcept {
  for (unsigned i = 0; i < 3; ++i) {
    page[kLptTable + 2 * i] = static_cast<std::uint8_t>(lpt[i] & 0xFFu);
    page[kLptTable + 2 * i + 1] = static_cast<std::uint8_t>(lpt[i] >> 8);
  }
}

// Whether the process this thread runs in is another than the one that
// sent the request: Wine serves every request in winedevice.exe, naming the
// sender as the current process. There no program's code runs.
bool serving_in_own_process() noexcept {
  PROCESS_BASIC_INFORMATION info{};
  ULONG got = 0;
  const NTSTATUS status =
      ZwQueryInformationProcess(NtCurrentProcess(), ProcessBasicInformation, &info, sizeof info, &got);
  return NT_SUCCESS(status) && info.UniqueProcessId != reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId());
}

// Writes the LPT words into the section's page through a view in system
// space: the driver never writes through an address a program could unmap
// under it. Where the kernel has no section objects of its own (Wine's),
// the view is made in the process the driver is served in, which runs no
// program that could unmap it.
NTSTATUS fill_table(HANDLE section, const std::uint16_t (&lpt)[3]) noexcept {
  PVOID object = nullptr;
  NTSTATUS status = ObReferenceObjectByHandle(section, SECTION_MAP_WRITE, nullptr, KernelMode, &object, nullptr);
  if (NT_SUCCESS(status)) {
    PVOID view = nullptr;
    SIZE_T size = 0;
    status = MmMapViewInSystemSpace(object, &view, &size);
    if (NT_SUCCESS(status)) {
      put_table(static_cast<volatile std::uint8_t*>(view), lpt);
      MmUnmapViewInSystemSpace(view);
    }
    ObDereferenceObject(object);
    return status;
  }
  if (!serving_in_own_process()) return status;
  PVOID base = nullptr;
  SIZE_T size = kTablePage;
  status = ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, 0, nullptr, &size, ViewUnmap, 0, PAGE_READWRITE);
  if (!NT_SUCCESS(status)) return status;
  put_table(static_cast<volatile std::uint8_t*>(base), lpt);
  ZwUnmapViewOfSection(NtCurrentProcess(), base);
  return STATUS_SUCCESS;
}

}  // namespace

// A section of its own for each view: a program may make its view writable
// (a view's protection can rise to its section's), but what it writes then
// reaches no other process and nothing the driver reads.
std::uint32_t map_table_into_process(std::uint32_t physical, const std::uint16_t (&lpt)[3], std::uint64_t& address,
                                     std::uint64_t& token) noexcept {
  if (physical >= kTablePage) return RtlNtStatusToDosError(STATUS_INVALID_PARAMETER);
  ::LARGE_INTEGER size{};
  size.QuadPart = kTablePage;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE section = nullptr;
  NTSTATUS status = ZwCreateSection(&section, SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_QUERY, &attributes, &size,
                                    PAGE_READWRITE, SEC_COMMIT, nullptr);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  status = fill_table(section, lpt);
  const std::uint32_t error = NT_SUCCESS(status) ? view_in_process(section, IoGetCurrentProcess(), physical, kTablePage - physical, address, token)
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

// The view goes from the process it was made in, whichever process the
// handle's last close comes from.
void unmap_from_process(std::uint64_t address, std::uint64_t token) noexcept {
  PEPROCESS owner = process_of(token);
  PVOID base = reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(address));  // NOLINT(performance-no-int-to-ptr)
  const ProcessHandle target(owner);
  if (NT_SUCCESS(target.status())) ZwUnmapViewOfSection(target.get(), base);
  ObDereferenceObject(owner);
}

}  // namespace korlix::korlixhw::kernel
