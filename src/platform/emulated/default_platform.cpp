// The process's default emulated platform: the embedded emulated PC with the
// default machine, in real time, created by the first Win32 call of a program
// that installed no backend of its own (see default_backend.cpp). It is
// never destroyed: calls come until the process is gone (from atexit
// handlers, static destructors, threads still running after main), and a
// platform ended under them would crash them. The system takes back what it
// holds when the process ends.
#include <atomic>
#include <mutex>

#include <korlix/emulated/emulated_platform.h>

namespace korlix::emulated {
namespace {

std::atomic<EmulatedPlatform*> g_default{nullptr};

}  // namespace

EmulatedPlatform& create_default() {
  static std::once_flag once;
  static EmulatedPlatform* platform = nullptr;
  std::call_once(once, [] {
    MachineConfig config = default_machine();
    config.real_time = true;
    platform = new EmulatedPlatform(config);  // NOLINT(cppcoreguidelines-owning-memory): kept for the process
    g_default.store(platform, std::memory_order_release);
  });
  return *platform;
}

EmulatedPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::emulated
