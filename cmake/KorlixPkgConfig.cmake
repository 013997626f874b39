# pkg-config files for programs built without CMake: korlix (edition B, the
# library korlix::korlix) and korlix-a (edition A, korlix::edition_a) link
# the static component library and the two shared run-time libraries under
# it; korlixc and korlixc-a the C interface's shared library. The headers want C++20: a program compiles with -std=c++20 (or
# later) itself, since a .pc that chose the language standard would fight the
# program's own choice.
set(KORLIX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ${prefix} from ${pcfiledir}: relocatable as long as the directories are
# inside the prefix (GNUInstallDirs' relative defaults); an absolute one is
# written as it is.
file(RELATIVE_PATH KORLIX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KORLIX_PC_TO_PREFIX "${KORLIX_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KORLIX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KORLIX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# What the exported targets give a CMake consumer besides the include
# directory: the system library's host platform flag, the edition's API.
set(korlix_pc_common_cflags "")
if(KORLIX_HOST_PLATFORM)
  string(APPEND korlix_pc_common_cflags " -DKORLIX_HAS_HOST_PLATFORM=1")
endif()

function(korlix_write_pkgconfig name libs description cflags)
  set(KORLIX_PC_NAME ${name})
  set(KORLIX_PC_LIBS "${libs}")
  set(KORLIX_PC_DESCRIPTION "${description}")
  set(KORLIX_PC_CFLAGS "${korlix_pc_common_cflags}${cflags}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korlix.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${KORLIX_PKGCONFIG_DIR} COMPONENT development)
endfunction()

korlix_write_pkgconfig(korlix "-lkorlix -lkorlix_vcl -lkorlix_system" "${PROJECT_DESCRIPTION} (edition B)" "")
korlix_write_pkgconfig(korlix-a "-lkorlix_edition_a -lkorlix_vcl -lkorlix_system" "${PROJECT_DESCRIPTION} (edition A)"
                       " -DKORLIX_EDITION_A=1")
# The C interface (korlix.h): one shared library, any C compiler, no C++
# flags; the run-time libraries under it come by its own run path.
korlix_write_pkgconfig(korlixc "-lkorlixc" "${PROJECT_DESCRIPTION}, C interface (edition B)" "")
korlix_write_pkgconfig(korlixc-a "-lkorlixc-a" "${PROJECT_DESCRIPTION}, C interface (edition A)" "")
