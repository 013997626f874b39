// The host platform a program gets without setup when KORLIX_PLATFORM=host:
// the defaults, plus the ports of KORLIX_HOST_PORTS (neither variable counts
// in secure-execution mode). Like the emulated default it is never
// destroyed, as calls may come until the process is gone; the kernel takes
// back its privilege and its claims when the process ends, as it does for a
// driver that a program leaves open.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <korlix/host/host_platform.h>
#include <korlix/platform/environment.h>

namespace korlix::host {
namespace {

std::atomic<HostPlatform*> g_default{nullptr};

}  // namespace

HostPlatform& create_default() {
  static std::once_flag once;
  static HostPlatform* platform = nullptr;
  std::call_once(once, [] {
    HostConfig config;
    if (const char* ports = korlix::platform::caller_setting("KORLIX_HOST_PORTS")) config.caller_ports = ports;
    try {
      platform = new HostPlatform(config);  // NOLINT(cppcoreguidelines-owning-memory): kept for the process
    } catch (const std::invalid_argument& e) {
      // A mistyped variable must not open more than the defaults.
      std::fprintf(stderr, "korlix: KORLIX_HOST_PORTS: %s; only the default ports are allowed\n", e.what());
      config.caller_ports.clear();
      platform = new HostPlatform(config);  // NOLINT(cppcoreguidelines-owning-memory)
    }
    g_default.store(platform, std::memory_order_release);
  });
  return *platform;
}

HostPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::host
