// The process's default emulated platform: the embedded emulated PC with the
// default machine, in real time, created by the first Win32 call of a program
// that installed no backend of its own (see default_backend.cpp).
#include <atomic>
#include <memory>
#include <mutex>

#include <korlix/emulated/emulated_platform.h>

namespace korlix::emulated {
namespace {

std::atomic<EmulatedPlatform*> g_default{nullptr};

}  // namespace

EmulatedPlatform& create_default() {
  static std::once_flag once;
  static std::unique_ptr<EmulatedPlatform> platform;
  std::call_once(once, [] {
    MachineConfig config = default_machine();
    config.real_time = true;
    platform = std::make_unique<EmulatedPlatform>(config);
    g_default.store(platform.get(), std::memory_order_release);
  });
  return *platform;
}

EmulatedPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::emulated
