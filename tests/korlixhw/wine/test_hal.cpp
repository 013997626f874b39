// A HAL for Wine's winedevice.exe that puts the emulated PC under the real
// KORLIXHW.SYS. With hal=native,builtin for winedevice.exe, it is loaded
// before DriverEntry runs: the 64-bit one from beside the driver, the 32-bit
// one from the system directory (there the 32-bit ntoskrnl.exe loads the HAL
// before any driver, so this one takes the place of Wine's own):
// - its DllMain builds the emulated PC and installs the port trap, so the
//   driver's IN and OUT, which Wine refuses as privileged instructions, are
//   performed on the emulated port bus;
// - it exports the HAL calls the driver imports (which Wine's own HAL lacks
//   or stubs) on the emulated clock;
// - it answers HalGetBusDataByOffset from the PC's PCI configuration space,
//   by mechanism #1 as a PC's HAL does;
// - it stands in for the machine's physical memory, the section
//   \Device\PhysicalMemory, holding the PC's BIOS data area, where the
//   driver reads the BIOS's LPT table at its start;
// - it serves a control channel, the pipe \\.\pipe\korlix-emulated-pc, so
//   that a test can read what the PC saw: one command per connection, the
//   answer as text.
// Which machine it holds a test says in hal-machine.txt beside it ("default"
// where there is none).

#include <windows.h>

#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "control_channel.h"
#include "emulated_pc.h"

namespace {

using korlix::wine_test::kControlPipe;

// The counter's frequency: 10 MHz, as Windows commonly reports.
constexpr std::uint64_t kTicksPerUs = 10;

void serve_one(HANDLE pipe) {
  char command[64] = {};
  DWORD got = 0;
  if (ReadFile(pipe, command, sizeof command - 1, &got, nullptr) == FALSE) return;
  std::string text(command, got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::string reply = korlix::wine_test::answer(text);
  DWORD written = 0;
  WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
  FlushFileBuffers(pipe);
}

// Up to two instances: the next one listens before the current one is
// served, so that from the PC's start to its end a test always finds the
// pipe (at most busy for a moment, never missing).
HANDLE listen_on_pipe() {
  return CreateNamedPipeA(kControlPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 1 << 16, 1 << 16, 0,
                          nullptr);
}

DWORD WINAPI control_channel(void* first) {
  HANDLE pipe = first;
  while (pipe != INVALID_HANDLE_VALUE) {
    const bool connected = ConnectNamedPipe(pipe, nullptr) != FALSE || GetLastError() == ERROR_PIPE_CONNECTED;
    HANDLE next = listen_on_pipe();
    if (connected) serve_one(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    pipe = next;
  }
  return 1;
}

// The file beside this DLL named `name`, as a path.
std::string beside_self(HINSTANCE self, const char* name) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string file(path, length);
  return file.substr(0, file.find_last_of('\\') + 1) + name;
}

std::string machine_named_beside(HINSTANCE self) {
  HANDLE in = CreateFileA(beside_self(self, "hal-machine.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return "default";
  char text[32] = {};
  DWORD got = 0;
  ReadFile(in, text, sizeof text - 1, &got, nullptr);
  CloseHandle(in);
  std::string name(text, got);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
  return name;
}

// \Device\PhysicalMemory: one page, its BIOS data area the PC's. Held until
// the PC goes.
extern "C" NTSTATUS NTAPI NtCreateSection(HANDLE* section, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                          LARGE_INTEGER* size, ULONG protection, ULONG allocation, HANDLE file);
HANDLE g_physical_memory = nullptr;

void stand_in_for_physical_memory() {
  UNICODE_STRING name;
  static wchar_t kName[] = L"\\Device\\PhysicalMemory";
  name.Buffer = kName;
  name.Length = static_cast<USHORT>((sizeof kName) - sizeof(wchar_t));
  name.MaximumLength = sizeof kName;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = 0x1000;
  const NTSTATUS status =
      NtCreateSection(&g_physical_memory, SECTION_ALL_ACCESS, &attributes, &size, PAGE_READWRITE, SEC_COMMIT, nullptr);
  if (status < 0) throw std::runtime_error("NtCreateSection(\\Device\\PhysicalMemory) failed");
  auto* page = static_cast<std::uint8_t*>(MapViewOfFile(g_physical_memory, FILE_MAP_WRITE, 0, 0, 0x1000));
  if (page == nullptr) throw std::runtime_error("cannot fill \\Device\\PhysicalMemory");
  const auto area = korlix::wine_test::bios_data_area();
  std::memcpy(page + 0x400, area.data(), area.size());
  UnmapViewOfFile(page);
}

// Mechanism #1, one configuration cycle at a time: the IN and OUT are
// trapped and performed on the PC's port bus, as the driver's are.
std::mutex g_configuration;

std::uint32_t configuration_dword(ULONG bus, ULONG slot, ULONG reg) {
  const std::uint32_t address =
      0x80000000u | (bus & 0xFFu) << 16 | (slot & 0x1Fu) << 11 | (slot >> 5 & 0x7u) << 8 | (reg & 0xFCu);
  std::uint32_t value;
  asm volatile("outl %0, %w1" : : "a"(address), "Nd"(std::uint16_t{0xCF8}));
  asm volatile("inl %w1, %0" : "=a"(value) : "Nd"(std::uint16_t{0xCFC}));
  return value;
}

}  // namespace

// The bytes asked for, as many as lie in the 256 of the function's space;
// 2 (the vendor word, all ones) where no function answers there.
extern "C" __declspec(dllexport) ULONG WINAPI HalGetBusDataByOffset(int bus_data_type, ULONG bus, ULONG slot,
                                                                    void* buffer, ULONG offset, ULONG length) {
  constexpr int kPciConfiguration = 4;
  if (bus_data_type != kPciConfiguration || bus > 0xFF || buffer == nullptr || offset >= 0x100) return 0;
  const std::lock_guard hold(g_configuration);
  auto* into = static_cast<std::uint8_t*>(buffer);
  if ((configuration_dword(bus, slot, 0) & 0xFFFFu) == 0xFFFFu) {
    std::memset(into, 0xFF, length < 2 ? length : 2);
    return 2;
  }
  const ULONG end = offset + length < 0x100 ? offset + length : 0x100;
  for (ULONG at = offset; at < end; ++at) into[at - offset] = static_cast<std::uint8_t>(configuration_dword(bus, slot, at) >> (8 * (at & 3)));
  return end - offset;
}

extern "C" __declspec(dllexport) void WINAPI KeStallExecutionProcessor(ULONG microseconds) {
  korlix::wine_test::stall_us(microseconds);
}

extern "C" __declspec(dllexport) LARGE_INTEGER WINAPI KeQueryPerformanceCounter(LARGE_INTEGER* frequency) {
  if (frequency != nullptr) frequency->QuadPart = static_cast<LONGLONG>(kTicksPerUs * 1000000u);
  LARGE_INTEGER now;
  now.QuadPart = static_cast<LONGLONG>(korlix::wine_test::now_us() * kTicksPerUs);
  return now;
}

#if defined(__i386__)
// The 32-bit ntoskrnl.exe imports these two from the HAL, and there this HAL
// stands in for Wine's own in the whole winedevice.exe. A lock is held while
// it holds its own address, as Wine's ntoskrnl keeps its spin locks, so that
// both take turns on one lock alike. Nothing runs above passive level here.
extern "C" __declspec(dllexport) void WINAPI KeAcquireSpinLock(ULONG_PTR* lock, UCHAR* old_level) {
  while (InterlockedCompareExchangePointer(reinterpret_cast<void**>(lock), lock, nullptr) != nullptr) YieldProcessor();
  if (old_level != nullptr) *old_level = 0;
}

extern "C" __declspec(dllexport) void WINAPI KeReleaseSpinLock(ULONG_PTR* lock, UCHAR) {
  InterlockedExchangePointer(reinterpret_cast<void**>(lock), nullptr);
}
#endif

// Why the PC did not start, where a test can read it: winedevice.exe's
// own output goes nowhere. Beside this DLL, as hal-failure.txt.
void tell_failure(HINSTANCE self, const char* what) {
  const std::string file = beside_self(self, "hal-failure.txt");
  if (file.empty()) return;
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, what, static_cast<DWORD>(std::strlen(what)), &written, nullptr);
  CloseHandle(out);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    try {
      korlix::wine_test::start_emulated_pc(machine_named_beside(self));
      stand_in_for_physical_memory();
    } catch (const std::exception& e) {
      tell_failure(self, e.what());
      return FALSE;
    } catch (...) {
      tell_failure(self, "an exception of no known type");
      return FALSE;
    }
    // The first instance exists before the driver's DriverEntry runs: the
    // thread that serves it starts only once the loader lets it.
    HANDLE first = listen_on_pipe();
    if (HANDLE thread = CreateThread(nullptr, 0, control_channel, first, 0, nullptr)) CloseHandle(thread);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    if (g_physical_memory != nullptr) CloseHandle(g_physical_memory);
    korlix::wine_test::stop_emulated_pc();
  }
  return TRUE;
}
