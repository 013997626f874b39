# The export list of a package DLL on Windows. The ELF version script does
# not apply to a PE linker, so the table (one demangled name a line) becomes
# a module-definition file instead: just before the link, the package's own
# objects are read with the toolchain's nm, and every symbol whose demangled
# name is in the table goes into EXPORTS under its mangled name. A name of
# the table that no object defines fails the build, and after the link the
# DLL's export directory is read back and must hold exactly the .def's names.
#
# KORLIX_API is empty on Windows (include/korlix/export.h): with nothing
# marked dllexport, the .def is the only source of exports.
set(KORLIX_WINDOWS_DEF_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_def_file.cmake)

# korlix_windows_export_list(<target> <table-file>)
function(korlix_windows_export_list target table)
  find_program(KORLIX_MINGW_NM NAMES ${CMAKE_NM} REQUIRED)
  find_program(KORLIX_MINGW_OBJDUMP NAMES ${CMAKE_OBJDUMP} REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.windows)
  set(objects ${dir}/objects.txt)
  set(def ${dir}/${target}.def)
  file(GENERATE OUTPUT ${objects} CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
  # 32-bit Windows decorates C and C++ symbols with a leading underscore that
  # a .def leaves out.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(underscore ON)
  else()
    set(underscore OFF)
  endif()
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -DMODE=def -DNM=${KORLIX_MINGW_NM} -DOBJECTS=${objects} -DTABLE=${table}
            -DDEF=${def} -DLIBRARY=$<TARGET_FILE_NAME:${target}> -DUNDERSCORE=${underscore}
            -P ${KORLIX_WINDOWS_DEF_SCRIPT}
    COMMENT "Export list of ${target}"
    VERBATIM)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMODE=check -DOBJDUMP=${KORLIX_MINGW_OBJDUMP} -DDLL=$<TARGET_FILE:${target}>
            -DDEF=${def} -DUNDERSCORE=${underscore} -P ${KORLIX_WINDOWS_DEF_SCRIPT}
    VERBATIM)
  target_link_options(${target} PRIVATE ${def})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${table} ${KORLIX_WINDOWS_DEF_SCRIPT})
endfunction()

# korlix_windows_export_all(<target>): a run-time library DLL (the class
# library, the system library) exports every symbol of its own objects, as
# its shared object does on Linux. The compiler's run time linked statically
# into it (libgcc's unwinder, winpthread) stays private: exported, it would
# clash with the copy each program links.
function(korlix_windows_export_all target)
  target_link_options(${target} PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs,ALL)
endfunction()
