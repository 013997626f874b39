# The README's C program, taken from the README as it stands, compiled as
# C89 against the C interface and run on the emulated PC: what a reader
# copies must work.
#   -DREADME=... -DC_COMPILER=... -DC_FLAGS=... -DC_LIBS=... -DINCLUDE_DIR=... -DLIBRARY=... -DWORK_DIR=...
file(READ ${README} readme)
string(FIND "${readme}" "```c\n#include <stdio.h>\n#include <korlix.h>" start)
if(start EQUAL -1)
  message(FATAL_ERROR "the README has no C program that includes korlix.h")
endif()
string(SUBSTRING "${readme}" ${start} -1 rest)
string(LENGTH "```c\n" fence)
string(SUBSTRING "${rest}" ${fence} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} program)
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/app.c "${program}")
get_filename_component(library_dir ${LIBRARY} DIRECTORY)
separate_arguments(flags UNIX_COMMAND "${C_FLAGS}")
# What a C program of this build links besides (a sanitizer's C++ run-time).
separate_arguments(libs UNIX_COMMAND "${C_LIBS}")
execute_process(
  COMMAND ${C_COMPILER} ${flags} -std=c89 -pedantic-errors -Wall -Wextra -Werror ${WORK_DIR}/app.c -I${INCLUDE_DIR}
          ${LIBRARY} ${libs} -Wl,-rpath,${library_dir} -o ${WORK_DIR}/app
  RESULT_VARIABLE compiled ERROR_VARIABLE compile_errors)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "the README's C program does not compile:\n${compile_errors}")
endif()
execute_process(COMMAND ${WORK_DIR}/app RESULT_VARIABLE ran OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT ran EQUAL 0 OR NOT output MATCHES "the printer printed 14 bytes: Hello from C")
  message(FATAL_ERROR "the README's C program failed (${ran}):\n${output}${errors}")
endif()
