// The default platforms a process can get without setup, each created once
// on first use.
#pragma once

namespace korlix::emulated {
class EmulatedPlatform;
EmulatedPlatform& create_default();
}  // namespace korlix::emulated

namespace korlix::host {
class HostPlatform;
HostPlatform& create_default();
}  // namespace korlix::host
