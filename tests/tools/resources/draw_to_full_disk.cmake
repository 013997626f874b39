# korlix_resgen draw onto a full disk: its pictures are small enough to sit
# in the stream's buffer until the file is closed, and the failure of that
# last write must still fail the run.
#   cmake -DRESGEN=korlix_resgen -DDIR=scratch -P draw_to_full_disk.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
foreach(picture tkorlix.bmp mainicon.ico)
  file(CREATE_LINK /dev/full "${DIR}/${picture}" SYMBOLIC)
endforeach()
execute_process(COMMAND "${RESGEN}" draw "${DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
file(REMOVE_RECURSE "${DIR}")
if(rc EQUAL 0)
  message(FATAL_ERROR "korlix_resgen draw onto a full disk exited 0\n${out}${err}")
endif()
if(NOT err MATCHES "cannot write .*tkorlix\\.bmp")
  message(FATAL_ERROR "korlix_resgen draw onto a full disk failed without saying so (${rc})\n${out}${err}")
endif()
