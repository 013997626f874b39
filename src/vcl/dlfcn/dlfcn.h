// The POSIX dynamic-loading calls for the Windows build of the class
// library, which loads packages with them: the same four calls, answered by
// LoadLibrary, GetProcAddress and FreeLibrary. Only what the class library
// uses is here.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Windows resolves every import at load time and keeps each DLL's symbols to
// itself: both flags describe what always happens, and are accepted as such.
#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_GLOBAL 0x100
#define RTLD_LOCAL 0x0

void* dlopen(const char* path, int flags);
void* dlsym(void* library, const char* name);
int dlclose(void* library);
// The reason for the last failure on this thread, once; null when none.
char* dlerror(void);

#ifdef __cplusplus
}
#endif
