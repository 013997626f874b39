# The Windows distribution (cpack -G ZIP in a MinGW build directory;
# ./scripts/package windows builds, signs, checks and tries it): one zip per
# architecture, korlix-VERSION-win64.zip or -win32.zip, with
#   bin/      korlix.exe, korlix-a.exe and the DLLs they and programs load
#   lib/      import libraries, static libraries, the CMake package
#   include/  Port_32.h and the korlix headers
#   driver/   KORLIXHW.SYS for each architecture it carries (x64/, x86/), and
#             the certificate it is signed with
#   README.md, LICENSE, docs/ (the guides)
# The driver folder comes from KORLIX_ZIP_DRIVER_TREE, which the packaging
# script fills with the signed drivers of both builds (a 32-bit program on
# 64-bit Windows needs the 64-bit driver, so the 32-bit zip carries both).
# Left empty, the zip carries this build's own driver, unsigned.
# Cached, so it holds for every later install from this build folder too
# (scripts/package windows sets it in the release folders it zips from).
set(KORLIX_ZIP_DRIVER_TREE "" CACHE PATH
    "Folder installed as driver/ (the signed drivers and certificate); empty: this build's own driver, unsigned")

if(KORLIX_ZIP_DRIVER_TREE)
  install(DIRECTORY "${KORLIX_ZIP_DRIVER_TREE}/" DESTINATION driver)
elseif(TARGET korlixhw_sys)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(korlix_driver_arch x64)
  else()
    set(korlix_driver_arch x86)
  endif()
  install(PROGRAMS $<TARGET_FILE:korlixhw_sys> DESTINATION driver/${korlix_driver_arch})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md" PATTERN reference EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME korlix-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
# One top folder of the zip's own name, as Windows users unpack it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
