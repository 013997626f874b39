# korlix_package_resources(<target> <package>)
#
# Gives a package library its resources. At build time korlix_resgen writes
# the package's .res file and .rc script into the build tree
# (<binary dir>/resources/<package>.res and .rc). A Windows build compiles
# the .rc script into the DLL with the RC language (windres); any other
# build compiles the .res bytes into an array placed in the ELF section
# .korlix_resources, where the resource reader finds them by the section's name.
#
# The target gets two properties for tests and tools: KORLIX_RESOURCE_FILE
# (the .res) and KORLIX_RESOURCE_SCRIPT (the .rc).
include_guard(GLOBAL)

if(WIN32)
  enable_language(RC)
endif()

set(KORLIX_PACKAGE_ASSETS ${PROJECT_SOURCE_DIR}/src/component/packages/resources
    CACHE INTERNAL "The pictures every package's resources are made from")
set(KORLIX_EMBED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KorlixEmbedResources.cmake CACHE INTERNAL "")

# The generator's library and program for the target machine: the tests use
# the library, and a native build runs the program.
if(NOT TARGET korlix_resgen)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/resgen ${PROJECT_BINARY_DIR}/tools/resgen)
endif()

# The generator runs at build time, so it must run on the build machine. A
# cross build cannot run what it builds, and neither can a 32-bit build on a
# kernel without 32-bit support: both take a korlix_resgen built for the
# build machine, given or else built here as a project of its own with the
# build machine's compiler and none of this build's flags.
if(CMAKE_CROSSCOMPILING)
  set(runs_here FALSE)
else()
  if(NOT DEFINED KORLIX_BUILT_PROGRAMS_RUN)
    try_run(korlix_runs_result korlix_runs_compiles SOURCE_FROM_CONTENT korlix_runs.cpp "int main() { return 0; }")
    if(korlix_runs_compiles AND korlix_runs_result EQUAL 0)
      set(KORLIX_BUILT_PROGRAMS_RUN TRUE CACHE INTERNAL "This build's programs run on the build machine")
    else()
      set(KORLIX_BUILT_PROGRAMS_RUN FALSE CACHE INTERNAL "This build's programs run on the build machine")
    endif()
  endif()
  set(runs_here ${KORLIX_BUILT_PROGRAMS_RUN})
endif()

set(KORLIX_HOST_RESGEN "" CACHE FILEPATH "korlix_resgen built for the build machine (empty: build one if needed)")
if(runs_here AND NOT KORLIX_HOST_RESGEN)
  set(KORLIX_RESGEN_COMMAND $<TARGET_FILE:korlix_resgen> CACHE INTERNAL "")
  set(KORLIX_RESGEN_DEPENDS korlix_resgen CACHE INTERNAL "")
elseif(KORLIX_HOST_RESGEN)
  set(KORLIX_RESGEN_COMMAND ${KORLIX_HOST_RESGEN} CACHE INTERNAL "")
  set(KORLIX_RESGEN_DEPENDS ${KORLIX_HOST_RESGEN} CACHE INTERNAL "")
else()
  include(ExternalProject)
  find_program(KORLIX_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(host_dir ${PROJECT_BINARY_DIR}/host-resgen)
  ExternalProject_Add(korlix_resgen_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/resgen
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${KORLIX_HOST_CXX}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${host_dir}/korlix_resgen)
  set(KORLIX_RESGEN_COMMAND ${host_dir}/korlix_resgen CACHE INTERNAL "")
  set(KORLIX_RESGEN_DEPENDS korlix_resgen_host ${host_dir}/korlix_resgen CACHE INTERNAL "")
endif()

function(korlix_package_resources target package)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(res ${dir}/${package}.res)
  set(rc ${dir}/${package}.rc)
  add_custom_command(OUTPUT ${res} ${rc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KORLIX_RESGEN_COMMAND} --package ${package} --assets ${KORLIX_PACKAGE_ASSETS} --res ${res} --rc ${rc}
    DEPENDS ${KORLIX_RESGEN_DEPENDS} ${KORLIX_PACKAGE_ASSETS}/tkorlix.bmp ${KORLIX_PACKAGE_ASSETS}/mainicon.ico
    COMMENT "Writing the resources of ${package}"
    VERBATIM)
  if(WIN32)
    target_sources(${target} PRIVATE ${rc})
  else()
    set(cpp ${dir}/${package}_resources.cpp)
    add_custom_command(OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DRES=${res} -DCPP=${cpp} -P ${KORLIX_EMBED_RESOURCES_SCRIPT}
      DEPENDS ${res} ${KORLIX_EMBED_RESOURCES_SCRIPT}
      COMMENT "Embedding the resources of ${package}"
      VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
  endif()
  set_target_properties(${target} PROPERTIES KORLIX_RESOURCE_FILE ${res} KORLIX_RESOURCE_SCRIPT ${rc})
endfunction()
