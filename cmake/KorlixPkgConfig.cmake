# pkg-config files for programs built without CMake: korlix (edition B, the
# library korlix::korlix) and korlix-a (edition A, korlix::edition_a). Both
# link the static component library and the two shared run-time libraries
# under it. The headers want C++20: a program compiles with -std=c++20 (or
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

function(korlix_write_pkgconfig name library description cflags)
  set(KORLIX_PC_NAME ${name})
  set(KORLIX_PC_LIBRARY ${library})
  set(KORLIX_PC_DESCRIPTION "${description}")
  set(KORLIX_PC_CFLAGS "${korlix_pc_common_cflags}${cflags}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korlix.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${KORLIX_PKGCONFIG_DIR})
endfunction()

korlix_write_pkgconfig(korlix korlix "${PROJECT_DESCRIPTION} (edition B)" "")
korlix_write_pkgconfig(korlix-a korlix_edition_a "${PROJECT_DESCRIPTION} (edition A)" " -DKORLIX_EDITION_A=1")
