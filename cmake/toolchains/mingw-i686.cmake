# 32-bit Windows (i686), the component's own platform. Built, not run: this
# machine's kernel cannot execute 32-bit programs at all, so there is no
# 32-bit Wine either; the same sources run their tests in the x86_64 build.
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
