# A run read into a file: the file is replaced only by a read that
# succeeded. A refused read leaves a file that was there as it was and makes
# none that was not; a read that succeeded leaves exactly what it read, a
# longer file cut to it.
#   cmake -DPROGRAM=korlix -DWORK_DIR=dir [-DEMULATOR=wine] -P fifo_read_file.cmake
# (EMULATOR runs a cross-built korlix: Wine for the Windows builds, where the
# file is cut with _chsize_s.)
set(korlix ${EMULATOR} "${PROGRAM}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(kept "${WORK_DIR}/keep.bin")
set(fresh "${WORK_DIR}/fresh.bin")
set(old "results of yesterday's run, kept\n")
file(WRITE "${kept}" "${old}")

# The last word of the port space runs past it: the driver refuses the read.
foreach(target IN ITEMS "${kept}" "${fresh}")
  execute_process(COMMAND ${korlix} fifo read w 0xFFFF 4 "${target}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the refused read into ${target} exited 0\n${out}${err}")
  endif()
endforeach()
file(READ "${kept}" now)
if(NOT now STREQUAL old)
  message(FATAL_ERROR "a refused read changed the file that was there: now '${now}'")
endif()
if(EXISTS "${fresh}")
  message(FATAL_ERROR "a refused read left a file that was not there before")
endif()

# The emulated card's FIFO gives back what was written to it.
file(WRITE "${WORK_DIR}/in.bin" "Hello")
execute_process(COMMAND ${korlix} fifo --direct write b 0x300 "${WORK_DIR}/in.bin" read b 0x300 5 "${kept}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the read into ${kept} failed\n${out}${err}")
endif()
file(READ "${kept}" now)
if(NOT now STREQUAL "Hello")
  message(FATAL_ERROR "a read of 5 bytes left '${now}' in the file")
endif()
