# Installs the build into a fresh prefix and moves the tree elsewhere, as a
# package or an archive would be: nothing may depend on where it was
# installed. Then, with no LD_LIBRARY_PATH, runs the installed programs,
# builds the consumer project against the tree with find_package(korlix) and
# runs its programs: an application of the static library, one linked against
# a package, and a host that dlopens every installed package.
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER CXX_FLAGS C_COMPILER C_FLAGS C_LIBS LINKER_FLAGS BINDIR LIBDIR
            PROGRAMS PACKAGES PACKAGE_SUFFIX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()
# Libraries are found through the installed tree's own run paths or not at
# all; the programs run on the emulated PC whatever the shell chose.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{KORLIX_PLATFORM})
unset(ENV{KORLIX_HOST_PORTS})

# run(<what> <command...>): runs a command, failing with its output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  message(STATUS "${what}: OK")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
run("installing" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/installed")
file(RENAME "${WORK_DIR}/installed" "${WORK_DIR}/prefix")
set(prefix "${WORK_DIR}/prefix")

# Every run path of an installed program or library is relative to the file
# itself: an absolute one would reach into the build tree (or the place of
# the install) and hide a tree that does not work anywhere else.
set(elf_files "")
foreach(program IN LISTS PROGRAMS)
  list(APPEND elf_files "${prefix}/${BINDIR}/${program}")
endforeach()
file(GLOB libraries "${prefix}/${LIBDIR}/*${PACKAGE_SUFFIX}")
list(APPEND elf_files ${libraries})
foreach(file IN LISTS elf_files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
  file(READ_ELF "${file}" RPATH rpath RUNPATH runpath)
  string(REPLACE ":" ";" paths "${rpath}:${runpath}")
  foreach(path IN LISTS paths)
    if(NOT path STREQUAL "" AND NOT path MATCHES "^\\$ORIGIN(/|$)")
      message(FATAL_ERROR "${file} has the run path ${path}, not one relative to $ORIGIN")
    endif()
  endforeach()
endforeach()

foreach(program IN LISTS PROGRAMS)
  run("installed ${program} info" "${prefix}/${BINDIR}/${program}" info)
endforeach()
# A package named, not given by path, is the installed tree's own: never the
# build tree's, which still stands beside it.
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${prefix}/${BINDIR}/${program}" palette kxpack_b
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "(${prefix}/" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "installed ${program} palette kxpack_b did not load the installed package (${rc}):\n${out}${err}")
  endif()
  message(STATUS "installed ${program} palette kxpack_b: OK")
endforeach()

run("configuring the consumer"
    ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_C_STANDARD_LIBRARIES=${C_LIBS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("building the consumer" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("the consumer of korlix::korlix" "${WORK_DIR}/build/consumer")
run("the consumer of korlix::kxpack_b" "${WORK_DIR}/build/package_consumer")
run("the C consumer of korlix::korlixc" "${WORK_DIR}/build/c_consumer")
set(package_files "")
foreach(package IN LISTS PACKAGES)
  list(APPEND package_files "${prefix}/${LIBDIR}/${package}${PACKAGE_SUFFIX}")
endforeach()
run("loading the installed packages with dlopen" "${WORK_DIR}/build/package_loader" ${package_files})
