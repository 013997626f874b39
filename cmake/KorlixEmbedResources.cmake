# cmake -DRES=<package.res> -DCPP=<out.cpp> -P KorlixEmbedResources.cmake
#
# Writes the .res file's bytes as a C++ array in the ELF section
# .korlix_resources. The resource reader (korlix palette, the tests) finds
# the section in the library file, so the array needs no name outside its file: `used` keeps the
# compiler from dropping it, `retain` the linker.
if(NOT RES OR NOT CPP)
  message(FATAL_ERROR "usage: cmake -DRES=<file.res> -DCPP=<file.cpp> -P KorlixEmbedResources.cmake")
endif()

file(READ ${RES} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "${RES} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's expressions have no repeat counts).
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
string(STRIP "${bytes}" bytes)
get_filename_component(name ${RES} NAME)

file(WRITE ${CPP} "// ${name} (${size} bytes), embedded at build time: do not edit.
namespace {

// clang's AddressSanitizer would pad the array with red zones inside the
// section; the section must hold the .res bytes and nothing else.
#if defined(__clang__)
#define KORLIX_RESOURCE_ATTRIBUTES __attribute__((no_sanitize(\"address\")))
#else
#define KORLIX_RESOURCE_ATTRIBUTES
#endif
alignas(4) [[gnu::section(\".korlix_resources\"), gnu::used, gnu::retain]] KORLIX_RESOURCE_ATTRIBUTES
const unsigned char kResources[${size}] = {
  ${bytes}
};

}  // namespace
")
