# One place for the warning set every korlix target compiles with.
add_library(korlix_warnings INTERFACE)
target_compile_options(korlix_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                                  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align>
  $<$<AND:$<CXX_COMPILER_ID:GNU,Clang>,$<BOOL:${KORLIX_WARNINGS_AS_ERRORS}>>:-Werror>)

# Internal targets link this privately; it is never part of the exported interface.
function(korlix_internal_target target)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:korlix_warnings>)
endfunction()
