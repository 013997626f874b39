// The host platform a program gets without setup when KORLIX_PLATFORM=host
// (or when it chose the host in code): the defaults, plus the ports its
// caller or the program listed. Like the emulated default it is never
// destroyed, as calls may come until the process is gone; the kernel takes
// back its privilege and its claims when the process ends, as it does for a
// driver that a program leaves open.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <korlix/host/host_platform.h>

namespace korlix::host {
namespace {

std::atomic<HostPlatform*> g_default{nullptr};

}  // namespace

HostPlatform& create_default(const char* caller_ports) {
  static std::once_flag once;
  static HostPlatform* platform = nullptr;
  std::call_once(once, [&] {
    HostConfig config;
    if (caller_ports != nullptr) config.caller_ports = caller_ports;
    try {
      platform = new HostPlatform(config);  // NOLINT(cppcoreguidelines-owning-memory): kept for the process
    } catch (const std::invalid_argument& e) {
      // A mistyped variable must not open more than the defaults.
      std::fprintf(stderr, "korlix: the host ports asked for: %s; only the default ports are allowed\n", e.what());
      config.caller_ports.clear();
      platform = new HostPlatform(config);  // NOLINT(cppcoreguidelines-owning-memory)
    }
    g_default.store(platform, std::memory_order_release);
  });
  return *platform;
}

HostPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::host
