// What a package library exports. Package builds compile with hidden
// visibility, so only what is marked here leaves the library; the export
// list of each package then narrows it to that package's table.
//
// On Windows nothing is marked: a DLL exports the union of its dllexport
// marks and its .def, and a class marked whole would export its private
// members too. The .def made from the package's table
// (cmake/KorlixWindowsExports.cmake) is the whole export list there, and an
// application reaches the package's data through MinGW's auto-import.
#pragma once

#if defined(_WIN32)
#define KORLIX_API
#else
#define KORLIX_API __attribute__((visibility("default")))
#endif
