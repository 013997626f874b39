# 32-bit Windows (i686), the component's own platform. Its tests run under
# Wine's 32-bit loader where Debian's wine32 is installed (on a kernel without
# 32-bit support, with qemu-user beneath it: scripts/windows.sh sets that up).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KORLIX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# 32-bit MinGW unwinds exceptions with DWARF tables that each module
# registers with the unwinder it links. With libgcc linked statically every
# DLL and program has an unwinder of its own that knows only its own frames,
# and an exception thrown in one (a package load refused by the class
# library, say) and caught in another ends the program instead. So here
# libgcc is the shared one, libgcc_s_dw2-1.dll, with the winpthread DLL it
# needs, both copied beside the programs; libstdc++ stays static. (64-bit
# Windows unwinds through the system's own tables: one static libgcc per
# module is fine there.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(KORLIX_MINGW_RUNTIME_DLLS libgcc_s_dw2-1.dll libwinpthread-1.dll)

# Debian installs the 32-bit loader as /usr/lib/wine/wine; the `wine` script in
# /usr/bin would pick a loader by the program's kind, and only this one fits.
find_program(KORLIX_WINE32 NAMES wine HINTS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(KORLIX_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORLIX_WINE32})
endif()
