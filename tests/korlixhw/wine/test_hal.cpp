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
// - it serves a control channel, the pipe \\.\pipe\korlix-emulated-pc, so
//   that a test can read what the PC saw: one command per connection, the
//   answer as text.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <exception>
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

}  // namespace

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
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::string file(path, length);
  file = file.substr(0, file.find_last_of('\\') + 1) + "hal-failure.txt";
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, what, static_cast<DWORD>(std::strlen(what)), &written, nullptr);
  CloseHandle(out);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    try {
      korlix::wine_test::start_emulated_pc();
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
    korlix::wine_test::stop_emulated_pc();
  }
  return TRUE;
}
