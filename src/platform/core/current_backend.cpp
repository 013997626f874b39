/*
 * Returns the process's backend: the installed one if there is one. Otherwise the default is built
 * once and installed.
 */
#include <korlix/platform/backend.h>

#include <memory>
#include <mutex>

#include "default_backend.h"

namespace korlix::platform {
namespace {

Backend& default_backend() {
  static std::once_flag once;
  static std::unique_ptr<Backend> backend;
  std::call_once(once, [] { backend = make_default_backend(); });
  return *backend;
}

}  // namespace

Backend& current() {
  if (Backend* backend = installed()) return *backend;
  // If another thread installed a backend first, that one is returned and the default stays
  // unused.
  return install_if_none(default_backend());
}

}  // namespace korlix::platform
