// What a package library exports. Package builds compile with hidden
// visibility, so only what is marked here leaves the library; the export
// list of each package then narrows it to that package's table.
#pragma once

#if defined(_WIN32)
#if defined(KORLIX_BUILDING_PACKAGE)
#define KORLIX_API __declspec(dllexport)
#else
#define KORLIX_API
#endif
#else
#define KORLIX_API __attribute__((visibility("default")))
#endif
