#include <windows.h>

#include "dlfcn.h"

#include <algorithm>
#include <string>

namespace {

thread_local std::string t_error;
thread_local bool t_error_pending = false;

// The one place a loader failure becomes the text dlerror gives.
void remember_failure(const char* what, const char* subject) {
  const DWORD code = ::GetLastError();
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = n != 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  t_error = std::string(what) + " " + subject + ": " + reason;
  t_error_pending = true;
}

}  // namespace

extern "C" {

void* dlopen(const char* path, int /*flags*/) {
  if (path == nullptr) return ::GetModuleHandleA(nullptr);
  // With backslashes the loader takes the path as one, and looks for the
  // library's own imports (the class and system libraries) beside it first.
  std::string native(path);
  std::replace(native.begin(), native.end(), '/', '\\');
  HMODULE library = ::LoadLibraryExA(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) remember_failure("LoadLibrary", path);
  return library;
}

void* dlsym(void* library, const char* name) {
  FARPROC entry = ::GetProcAddress(static_cast<HMODULE>(library), name);
  if (entry == nullptr) remember_failure("GetProcAddress", name);
  return reinterpret_cast<void*>(entry);
}

int dlclose(void* library) {
  if (::FreeLibrary(static_cast<HMODULE>(library))) return 0;
  remember_failure("FreeLibrary", "library");
  return -1;
}

char* dlerror(void) {
  if (!t_error_pending) return nullptr;
  t_error_pending = false;
  return t_error.data();
}

}  // extern "C"
