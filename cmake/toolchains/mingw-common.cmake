# Shared by the two MinGW toolchains: a Windows cross build from Debian's
# MinGW-w64 with the posix thread model (the win32 model lacks parts of
# <thread> and <mutex> that the machine needs). Set KORLIX_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KORLIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORLIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORLIX_MINGW_TRIPLET}-windres)
set(CMAKE_NM ${KORLIX_MINGW_TRIPLET}-nm)
set(CMAKE_AR ${KORLIX_MINGW_TRIPLET}-ar)
set(CMAKE_RANLIB ${KORLIX_MINGW_TRIPLET}-ranlib)
set(CMAKE_OBJDUMP ${KORLIX_MINGW_TRIPLET}-objdump)
set(KORLIX_CXXFILT ${KORLIX_MINGW_TRIPLET}-c++filt)

set(CMAKE_FIND_ROOT_PATH /usr/${KORLIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run time (libgcc, libstdc++, winpthread) goes into every
# executable and DLL, so that each imports nothing but system DLLs and our
# own: a test runs under Wine without a MinGW directory on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GoogleTest comes from Debian's sources, compiled by this toolchain. Google
# Benchmark has no Windows build here: bench/ builds only the plain program
# that measures the real driver.
set(KORLIX_GTEST_FROM_SOURCE ON CACHE BOOL "" FORCE)
