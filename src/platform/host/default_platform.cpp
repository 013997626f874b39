// The host platform a program gets without setup when KORLIX_PLATFORM=host:
// the defaults, plus the ports of KORLIX_HOST_PORTS (neither variable counts
// in secure-execution mode).
#include <atomic>
#include <cstdio>
#include <memory>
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
  static std::unique_ptr<HostPlatform> platform;
  std::call_once(once, [] {
    HostConfig config;
    if (const char* ports = korlix::platform::caller_setting("KORLIX_HOST_PORTS")) config.caller_ports = ports;
    try {
      platform = std::make_unique<HostPlatform>(config);
    } catch (const std::invalid_argument& e) {
      // A mistyped variable must not open more than the defaults.
      std::fprintf(stderr, "korlix: KORLIX_HOST_PORTS: %s; only the default ports are allowed\n", e.what());
      config.caller_ports.clear();
      platform = std::make_unique<HostPlatform>(config);
    }
    g_default.store(platform.get(), std::memory_order_release);
  });
  return *platform;
}

HostPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::host
