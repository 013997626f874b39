// The backend for a program that runs on Windows: the component's calls go to
// the real kernel32 and advapi32, and its direct path executes the real port
// instructions. Where the system refuses them, the KORLIXHW driver carries
// each out while the process has the driver open; without it the program
// gets the privileged-instruction exception (STATUS_PRIVILEGED_INSTRUCTION,
// 0xC0000096), as any program that executes IN or OUT there. The emulated
// machine stays the default on every build; a program that wants the real
// system installs this one:
//
//   auto windows = korlix::platform::make_windows_backend();
//   korlix::platform::ScopedBackend use(*windows);
#pragma once

#if !defined(_WIN32)
#error "the Windows backend exists in Windows builds only"
#endif

#include <memory>

#include <korlix/platform/backend.h>

namespace korlix::platform {

std::unique_ptr<Backend> make_windows_backend();

}  // namespace korlix::platform
