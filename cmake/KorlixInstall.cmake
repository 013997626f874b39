# Install rules and the exported package: a project that installs korlix can
#   find_package(korlix REQUIRED)
#   target_link_libraries(app PRIVATE korlix::korlix)
# or, without CMake, take the flags from pkg-config (korlix, korlix-a).
# Each file belongs to one install component, as Debian splits them:
#   runtime      the shared libraries programs load (of a versioned one, its
#                file and the link by its soname)
#   development  headers, static and import libraries, the unversioned links
#                to versioned libraries, the CMake package, pkg-config files
#   programs     korlix, korlix-a and their manual page
# A plain cmake --install installs all three; the Debian packages take one
# each (KorlixDebianPackage.cmake).
include(CMakePackageConfigHelpers)

set(KORLIX_INSTALLED_LIBRARIES korlix korlix_edition_a korlix_vcl korlix_system kxpack_a kxpack_b kxpack_c kxpack_d
    korlix_c korlix_c_a korlix_printing korlix_triggers)
set(KORLIX_INSTALLED_PROGRAMS "")
if(TARGET korlix_cli)
  set(KORLIX_INSTALLED_PROGRAMS korlix_cli korlix_cli_a)
endif()

# An installed tree works wherever it is unpacked: each program finds our
# shared libraries through a run path relative to itself, and each shared
# library (the packages above all, which hosts dlopen by path) finds its
# neighbours in its own directory. No LD_LIBRARY_PATH, no ldconfig. Windows
# has no run paths: there the DLLs lie beside the programs.
function(korlix_set_relocatable_run_paths)
  if(WIN32)
    return()
  endif()
  if(APPLE)
    set(origin "@loader_path")
  else()
    set(origin "$ORIGIN")
  endif()
  # Relative to each other, so that --prefix at install time changes nothing.
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  foreach(target IN LISTS KORLIX_INSTALLED_PROGRAMS)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${origin}/${bin_to_lib}")
  endforeach()
  foreach(target IN LISTS KORLIX_INSTALLED_LIBRARIES)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "${origin}")
    endif()
  endforeach()
endfunction()
korlix_set_relocatable_run_paths()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# A shared library without a version in its name (the class and system
# libraries, the packages) is one file, needed at run time; one with a
# version (the C interface's) has its link by the unversioned name, which
# only the linker reads, in development.
install(TARGETS ${KORLIX_INSTALLED_LIBRARIES}
        EXPORT korlixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KORLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korlix)
install(EXPORT korlixTargets NAMESPACE korlix:: DESTINATION ${KORLIX_CMAKE_DIR} COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korlixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korlixConfig.cmake INSTALL_DESTINATION ${KORLIX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korlixConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korlixConfig.cmake ${PROJECT_BINARY_DIR}/korlixConfigVersion.cmake
        DESTINATION ${KORLIX_CMAKE_DIR} COMPONENT development)

if(KORLIX_INSTALLED_PROGRAMS)
  install(TARGETS ${KORLIX_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()

if(WIN32)
  include(KorlixWindowsZip)
else()
  include(KorlixPkgConfig)
  include(KorlixDebianPackage)
endif()
