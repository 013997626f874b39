# The presets compile several files as one unit. A file that includes
# <windows.h> is compiled apart: its macros (ERROR_SUCCESS, IN, OUT, min and
# many more) would otherwise replace names of the win32 surface in the files
# that share its unit.
#
# korlix_compile_apart(<sources...>), in the folder whose targets list them.
function(korlix_compile_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
