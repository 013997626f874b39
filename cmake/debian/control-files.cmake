# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once it has installed each Debian
# package's files into its staging directory and before it builds the
# packages; does what dh_makeshlibs and dh_shlibdeps do in a Debian source
# build:
# - checks the symbols the versioned libraries (the C interface) export
#   against libkorlix1.symbols beside this file, the interface's ABI: any
#   symbol added or gone fails the packaging, with the difference. With
#   KORLIX_UPDATE_SYMBOLS=1 in the environment it rewrites that file instead
#   (new symbols get this version, the first that has them).
# - writes libkorlix1's control files: symbols (that file, and for each
#   library whose soname has no version, so no promise of its ABI, an entry
#   that asks for this very version), shlibs (the versioned sonames, for
#   tools that read no symbols files) and triggers (ldconfig, once after
#   dpkg is done, instead of a postinst and postrm that call it).
# - sets the Depends of libkorlix1 and korlix from dpkg-shlibdeps, which
#   finds libkorlix1 for the programs through those symbols.
# Variables from KorlixDebianPackage.cmake: CPACK_KORLIX_SOURCE_DIR,
# CPACK_KORLIX_CONTROL_DIR, CPACK_KORLIX_LIBDIR, CPACK_KORLIX_BINDIR.
set(version ${CPACK_PACKAGE_VERSION})
set(runtime_package ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
set(programs_package ${CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME})  # unset in a build without the programs
# Each group's files, as they will lie under /.
set(runtime_root ${CPACK_TEMPORARY_DIRECTORY}/runtime)
set(programs_root ${CPACK_TEMPORARY_DIRECTORY}/programs)
set(prefix ${CPACK_PACKAGING_INSTALL_PREFIX})
set(libdir ${runtime_root}${prefix}/${CPACK_KORLIX_LIBDIR})
set(bindir ${programs_root}${prefix}/${CPACK_KORLIX_BINDIR})
set(control ${CPACK_KORLIX_CONTROL_DIR}/${runtime_package})
set(reference ${CPACK_KORLIX_SOURCE_DIR}/cmake/debian/${runtime_package}.symbols)

foreach(tool dpkg-gensymbols dpkg-shlibdeps readelf)
  string(MAKE_C_IDENTIFIER ${tool} name)
  find_program(korlix_${name} ${tool})
  if(NOT korlix_${name})
    message(FATAL_ERROR "the Debian packages need ${tool} (Debian: dpkg-dev, binutils)")
  endif()
endforeach()
file(REMOVE_RECURSE ${control})
file(MAKE_DIRECTORY ${control})

# The shared libraries (not their links), by whether their soname carries a
# version: libkorlixc.so.1 does, libkorlix_vcl.so does not.
file(GLOB candidates LIST_DIRECTORIES false ${libdir}/*.so ${libdir}/*.so.*)
set(libraries "")
set(versioned "")
set(unversioned "")
set(shlibs "")
foreach(file IN LISTS candidates)
  if(IS_SYMLINK ${file})
    continue()
  endif()
  execute_process(COMMAND ${korlix_readelf} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
    message(FATAL_ERROR "${file} is no shared library with a soname")
  endif()
  set(soname ${CMAKE_MATCH_1})
  list(APPEND libraries ${file})
  if(soname MATCHES "^(.+)\\.so\\.([0-9][^ ]*)$")
    list(APPEND versioned -e${file})
    string(APPEND shlibs "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${runtime_package} (>= ${version})\n")
  else()
    list(APPEND unversioned -e${file})
  endif()
endforeach()
if(NOT versioned)
  message(FATAL_ERROR "no library with a versioned soname in ${libdir}")
endif()

# The ABI: what the versioned libraries export, against the file kept in
# the sources.
set(update "$ENV{KORLIX_UPDATE_SYMBOLS}")
set(gensymbols ${korlix_dpkg_gensymbols} -p${runtime_package} -P${runtime_root} ${versioned})
if(EXISTS ${reference})
  list(APPEND gensymbols -I${reference})
  file(STRINGS ${reference} missing REGEX "^#MISSING")
  if(missing)
    message(FATAL_ERROR "${reference} lists symbols as missing:\n${missing}\n"
                        "The C interface may lose no symbol under its soname")
  endif()
elseif(NOT update STREQUAL "1")
  message(FATAL_ERROR "${reference} is missing: write it with ./scripts/package --update-symbols")
endif()
# dpkg-gensymbols counts a symbol as gone only where the version at hand is
# later than the one that brought it, so that one added and taken out again
# before a release goes unnoticed. Compared as a later version, every symbol
# gone counts. Checking, any difference fails (-c4); rewriting the file, one
# gone does (-c1), as that breaks the ABI.
set(later ${version}+abi-check)
if(update STREQUAL "1")
  set(strictness -c1)
else()
  set(strictness -c4)
endif()
execute_process(COMMAND ${gensymbols} -v${later} -O${control}/compared.symbols ${strictness} WORKING_DIRECTORY ${control}
                RESULT_VARIABLE rc OUTPUT_VARIABLE difference ERROR_VARIABLE warnings)
string(REPLACE "${later}" "${version}" difference "${difference}${warnings}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The C interface's exported symbols differ from ${reference}, its ABI:\n${difference}"
                      "A symbol gone or changed needs a new soname (KORLIX_C_ABI in src/capi/CMakeLists.txt) "
                      "and package name; for symbols added, rewrite the file with ./scripts/package --update-symbols")
endif()
if(update STREQUAL "1")
  # New symbols get this version, the first that has them. The kept file is
  # the template form: tags and patterns as written.
  execute_process(COMMAND ${gensymbols} -v${version} -O${reference} -t -c0 -q WORKING_DIRECTORY ${control}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-gensymbols could not rewrite ${reference}")
  endif()
  message(STATUS "Rewrote ${reference}")
endif()
execute_process(COMMAND ${gensymbols} -v${version} -O${control}/symbols -c0 -q WORKING_DIRECTORY ${control}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-gensymbols could not write the symbols of ${runtime_package}")
endif()
file(REMOVE ${control}/compared.symbols)

# Libraries without a version in their soname promise no ABI: a program
# built against them needs the very libraries it was built with.
if(unversioned)
  execute_process(
    COMMAND ${korlix_dpkg_gensymbols} -p${runtime_package} -v${version} -P${runtime_root} ${unversioned}
            -O${control}/unversioned.symbols -c0 -q
    WORKING_DIRECTORY ${control} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-gensymbols could not list the symbols of ${unversioned}")
  endif()
  file(READ ${control}/unversioned.symbols symbols)
  string(REPLACE " ${runtime_package} #MINVER#\n"
                 " ${runtime_package} (= ${version})\n* Build-Depends-Package: ${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}\n"
                 symbols "${symbols}")
  file(APPEND ${control}/symbols "${symbols}")
  file(REMOVE ${control}/unversioned.symbols)
endif()
file(WRITE ${control}/shlibs "${shlibs}")
file(WRITE ${control}/triggers "activate-noawait ldconfig\n")

# korlix_shlibdeps(<variable> <package> <ELF file>...): the Depends of the
# files of <package> (never on itself), or empty with shlibdeps_error set.
function(korlix_shlibdeps variable package)
  set(files "")
  foreach(file IN LISTS ARGN)
    list(APPEND files -e${file})
  endforeach()
  execute_process(
    COMMAND ${korlix_dpkg_shlibdeps} -O -x${package} -S${runtime_root} ${files}
    WORKING_DIRECTORY ${control}/shlibdeps
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]+)")
    set(${variable} "" PARENT_SCOPE)
    set(shlibdeps_error "${package}: ${out}${err}" PARENT_SCOPE)
    return()
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  # Symbols found in no library, libraries linked for nothing.
  if(err)
    message(WARNING "dpkg-shlibdeps warns about ${package}:\n${err}")
  endif()
endfunction()

# dpkg-shlibdeps finds a package's root by its DEBIAN directory, and there
# the symbols of the libraries it is building. These directories exist only
# while it runs, as CPack would otherwise pack them.
file(MAKE_DIRECTORY ${runtime_root}/DEBIAN ${control}/shlibdeps/debian)
file(COPY ${control}/symbols ${control}/shlibs DESTINATION ${runtime_root}/DEBIAN)
file(WRITE ${control}/shlibdeps/debian/control "")
set(programs "")
if(programs_package)
  file(MAKE_DIRECTORY ${programs_root}/DEBIAN)
  file(GLOB programs LIST_DIRECTORIES false ${bindir}/*)
endif()
set(shlibdeps_error "")
korlix_shlibdeps(runtime_depends ${runtime_package} ${libraries})
if(programs AND runtime_depends)
  korlix_shlibdeps(programs_depends ${programs_package} ${programs})
endif()
file(REMOVE_RECURSE ${runtime_root}/DEBIAN ${programs_root}/DEBIAN ${control}/shlibdeps)
if(shlibdeps_error)
  message(FATAL_ERROR "dpkg-shlibdeps failed for ${shlibdeps_error}")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${runtime_depends}")
if(programs)
  # The programs link the class and system libraries: their symbols ask for
  # libkorlix1.
  if(NOT programs_depends MATCHES "(^|, )${runtime_package} ")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependency on ${runtime_package} for the programs: ${programs_depends}")
  endif()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${programs_depends}")
endif()
