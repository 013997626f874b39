# The Debian package (cpack -G DEB in a build directory; ./scripts/package
# builds, checks and tries it): the run-time libraries, korlix and korlix-a,
# the headers, the CMake package and the pkg-config files, all under /usr.
# The run paths set in KorlixInstall.cmake are relative ($ORIGIN), so the
# same files work from /usr and from a tree unpacked anywhere else.
set(KORLIX_PACKAGE_MAINTAINER "korlix maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORLIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "direct PC hardware access component with an emulated PC")
# The long description; CPack puts the summary above it and indents it as
# Debian wants (an empty line becomes a paragraph break).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korlix provides TKorlix, a component for direct access to a PC's ports, its
parallel port pins, its disks' identification and its keyboard controller,
together with the emulated PC and Windows it runs on by default and, on
Linux x86, a platform that drives the machine's own ports.

This package holds the run-time libraries, the four component packages
(kxpack_a to kxpack_d), the C interface (libkorlixc, libkorlixc-a), the
korlix and korlix-a programs, and the headers, CMake package files and
pkg-config files (korlix, korlix-a, korlixc, korlixc-a) to build programs
against the component.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from what the binaries link (dpkg-shlibdeps), not by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The C interface's libraries carry a versioned soname (libkorlixc.so.1):
# the package says so in its shlibs file, for the packages built against it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The shared libraries are in the loader's own directory: dpkg runs ldconfig
# once after the whole installation or removal (CPack adds its own call in
# postinst and postrm as well).
file(WRITE ${PROJECT_BINARY_DIR}/debian-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-control/triggers)
# The package carries no debugging information (a RelWithDebInfo build has it).
set(CPACK_STRIP_FILES ON)

# Debian's own files beside the installed tree, in /usr/share/doc/korlix
# whatever the packaging prefix: the copyright statement, and the changelog
# of a native package (the version is the project's own, with no Debian
# revision), compressed as Debian wants it: gzip -9, with no name or time
# stamp in its header.
set(korlix_debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
set(korlix_debian_docdir ${korlix_debian_doc}/usr/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${korlix_debian_docdir})
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH, for a reproducible package.
string(TIMESTAMP KORLIX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP year "%Y" UTC)
set(KORLIX_COPYRIGHT_YEARS 2026)  # the year korlix began
if(year GREATER KORLIX_COPYRIGHT_YEARS)
  string(APPEND KORLIX_COPYRIGHT_YEARS "-${year}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-copyright.in ${korlix_debian_docdir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.in ${PROJECT_BINARY_DIR}/debian-changelog @ONLY)
find_program(KORLIX_GZIP gzip)
if(KORLIX_GZIP)
  execute_process(COMMAND ${KORLIX_GZIP} -9nc INPUT_FILE ${PROJECT_BINARY_DIR}/debian-changelog
                  OUTPUT_FILE ${korlix_debian_docdir}/changelog.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the Debian changelog")
  endif()
else()
  message(WARNING "gzip not found: the Debian package will have no changelog")
endif()
# Pairs of (directory, place in the package): these files go into the package
# only, not into a plain cmake --install.
set(CPACK_INSTALLED_DIRECTORIES "${korlix_debian_doc};/")

include(CPack)
