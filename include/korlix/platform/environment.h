// What the person who runs a program may say through its environment, and
// whether the program runs in secure-execution mode.
//
// A program given more than its caller has (a file capability such as
// cap_sys_rawio, or setuid/setgid) runs in the kernel's secure-execution
// mode (AT_SECURE). There nothing the caller controls may widen what the
// program touches: caller_setting() then answers null for every name, so
// KORLIX_PLATFORM and KORLIX_HOST_PORTS are ignored. Root (a real user id
// of 0) gave itself nothing it did not have, and keeps its settings.
//
// Every KORLIX_* variable that chooses what a program may reach is read
// here and nowhere else.
#pragma once

namespace korlix::platform {

// The program has more privilege than the user who started it: the kernel
// set AT_SECURE and the real user is not root. False where the system has
// no such mode (Windows).
bool secure_execution() noexcept;

// The same, from its two facts (for tests and for the answer above).
constexpr bool secure_execution(bool at_secure, bool real_user_is_root) noexcept {
  return at_secure && !real_user_is_root;
}

// The value of the environment variable `name`, or null when it is unset,
// empty, or the program runs in secure-execution mode.
const char* caller_setting(const char* name) noexcept;

}  // namespace korlix::platform
