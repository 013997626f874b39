# 64-bit Windows (x86_64): the same sources as the 32-bit build, with their
# test suite run under Wine's 64-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORLIX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Debian installs the 64-bit loader as /usr/lib/wine/wine64 (the `wine`
# script in /usr/bin wants a 32-bit Wine first and complains without one).
find_program(KORLIX_WINE64 NAMES wine64 HINTS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(KORLIX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORLIX_WINE64})
endif()
