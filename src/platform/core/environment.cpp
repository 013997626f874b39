/*
 * Reads settings from the environment, except in secure-execution mode, where every setting reads
 * as unset.
 */
#include <korlix/platform/environment.h>

#include <cstdlib>

#if defined(__linux__)
#include <sys/auxv.h>
#include <unistd.h>
#endif

namespace korlix::platform {

bool secure_execution() noexcept {
#if defined(__linux__)
  // On Linux, the kernel's AT_SECURE flag and whether the user is root decide it.
  return secure_execution(getauxval(AT_SECURE) != 0, getuid() == 0);
#else
  return false;
#endif
}

const char* caller_setting(const char* name) noexcept {
  if (secure_execution()) return nullptr;
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace korlix::platform
