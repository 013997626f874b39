# The Debian packages (cpack -G DEB in a build directory; ./scripts/package
# builds, checks and tries them), split as Debian splits a library, one per
# install component (KorlixInstall.cmake), all under /usr:
#   libkorlix1     the run-time libraries, the component packages and the C
#                  interface: what programs load
#   libkorlix-dev  headers, static libraries, the C interface's unversioned
#                  links, the CMake package and the pkg-config files
#   korlix         the korlix and korlix-a programs and their manual page
# The run paths set in KorlixInstall.cmake are relative ($ORIGIN), so the
# same files work from /usr and from the packages unpacked anywhere else.
# Their control files (dependencies, symbols, shlibs, the ldconfig trigger)
# are written by debian/control-files.cmake once CPack has installed them.
set(KORLIX_PACKAGE_MAINTAINER "korlix maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer named in the Debian packages and their changelog")

set(CPACK_GENERATOR DEB)
# The source package's name, as the changelog names it; every binary
# package says it comes from it.
set(CPACK_PACKAGE_NAME korlix)
set(CPACK_DEBIAN_PACKAGE_SOURCE korlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORLIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Each package's description below starts with its own synopsis line; CPack
# would put one common summary above them all.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package carries no debugging information (a RelWithDebInfo build has it).
set(CPACK_STRIP_FILES ON)

# One package per group; each group is an install component and the
# component of Debian's own files for that package, which a plain
# cmake --install leaves out.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(KORLIX_DEBIAN_GROUPS runtime development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkorlix1)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkorlix-dev)
if(KORLIX_INSTALLED_PROGRAMS)
  list(APPEND KORLIX_DEBIAN_GROUPS programs)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME korlix)
endif()
set(CPACK_COMPONENTS_ALL "")
foreach(group IN LISTS KORLIX_DEBIAN_GROUPS)
  string(TOUPPER ${group} GROUP)
  foreach(component ${group} ${group}_debian)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_COMPONENT_${COMPONENT}_GROUP ${group})
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endforeach()
endforeach()

set(korlix_debian_common "korlix gives applications direct access to a PC's I/O ports, its parallel
port pin by pin, its disks' identification and its keyboard controller,
through one component class, Port_32::TKorlix. It brings its own platform, an
emulated PC running an emulated Windows, and on Linux x86 a platform that
drives the machine's own ports.")
# CPack indents the lines as Debian wants (an empty line becomes a paragraph
# break).
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "direct PC hardware access component - run-time libraries
${korlix_debian_common}

This package holds the run-time libraries: the class library and the system
library (libkorlix_vcl, libkorlix_system), the four component packages
(kxpack_a to kxpack_d) that programs link or load, and the C interface of
both editions (libkorlixc, libkorlixc-a).")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "direct PC hardware access component - development files
${korlix_debian_common}

This package holds what programs are built with: the headers (Port_32.h,
the korlix headers, korlix.h for C), the component's static libraries of
both editions, the links to the C interface's libraries, the CMake package
(find_package(korlix)) and the pkg-config files korlix, korlix-a, korlixc
and korlixc-a.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Built from the same sources, the headers and libraries go together.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkorlix1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "direct PC hardware access component - command-line programs
${korlix_debian_common}

This package holds the korlix program (edition B) and korlix-a (edition A),
which try the component from the command line: the driver link, ports,
printing on the parallel port, its pins, disks and the component packages;
and their manual page.")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION devel)

# CPack's own dependency search (dpkg-shlibdeps) and shlibs file would also
# add postinst and postrm scripts calling ldconfig, which Debian replaces by
# a trigger. debian/control-files.cmake runs dpkg-shlibdeps and writes the
# shlibs, symbols and triggers files itself; it also checks the C interface's
# symbols against debian/libkorlix1.symbols, the interface's ABI.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/control-files.cmake)
set(CPACK_KORLIX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KORLIX_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian-control)
set(CPACK_KORLIX_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_KORLIX_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CPACK_KORLIX_CONTROL_DIR}/libkorlix1/shlibs
    ${CPACK_KORLIX_CONTROL_DIR}/libkorlix1/symbols
    ${CPACK_KORLIX_CONTROL_DIR}/libkorlix1/triggers)

# Debian's own files in each package, in /usr/share/doc/PACKAGE whatever the
# packaging prefix: the copyright statement, and the changelog of a native
# package (the version is the project's own, with no Debian revision),
# compressed as Debian wants it: gzip -9, with no name or time stamp in its
# header. And lintian's overrides, for what the install layout decides.
set(korlix_debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${korlix_debian_doc})
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP KORLIX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP year "%Y" UTC)
set(KORLIX_COPYRIGHT_YEARS 2026)  # the year korlix began
if(year GREATER KORLIX_COPYRIGHT_YEARS)
  string(APPEND KORLIX_COPYRIGHT_YEARS "-${year}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${korlix_debian_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in ${PROJECT_BINARY_DIR}/debian-changelog @ONLY)
find_program(KORLIX_GZIP gzip REQUIRED)
execute_process(COMMAND ${KORLIX_GZIP} -9nc INPUT_FILE ${PROJECT_BINARY_DIR}/debian-changelog
                OUTPUT_FILE ${korlix_debian_doc}/changelog.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
foreach(group IN LISTS KORLIX_DEBIAN_GROUPS)
  string(TOUPPER ${group} GROUP)
  set(package ${CPACK_DEBIAN_${GROUP}_PACKAGE_NAME})
  install(FILES ${korlix_debian_doc}/copyright ${korlix_debian_doc}/changelog.gz
          DESTINATION share/doc/${package} COMPONENT ${group}_debian EXCLUDE_FROM_ALL)
  set(overrides ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION share/lintian/overrides RENAME ${package}
            COMPONENT ${group}_debian EXCLUDE_FROM_ALL)
  endif()
endforeach()

include(CPack)
