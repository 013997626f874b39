# Runs korlix in a way that must fail, and checks that it failed as a program
# should: a non-zero exit code (no abort, no success) and a message saying
# what went wrong.
#   cmake -DPROGRAM=korlix -DARGS="print|FILE" -DEXPECT=REGEX [-DINPUT=FILE] [-DOUTPUT=FILE]
#         [-DCLOSE_STDOUT=ON] [-DFORBID=REGEX] -P expect_failure.cmake
# OUTPUT sends standard output to a file (/dev/full: a full disk);
# CLOSE_STDOUT starts korlix with standard output closed; FORBID is what the
# output must not hold (a value that was never read).
string(REPLACE "|" ";" args "${ARGS}")
set(command "${PROGRAM}" ${args})
if(CLOSE_STDOUT)
  set(command sh -c "exec \"$@\" >&-" sh ${command})
endif()
set(redirect)
if(DEFINED INPUT)
  list(APPEND redirect INPUT_FILE "${INPUT}")
endif()
if(DEFINED OUTPUT)
  list(APPEND redirect OUTPUT_FILE "${OUTPUT}")
endif()
execute_process(COMMAND ${command} ${redirect} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc MATCHES "^[0-9]+$")
  message(FATAL_ERROR "korlix ${args} did not exit by itself (${rc})\n${out}${err}")
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "korlix ${args} exited 0; it should have failed\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "korlix ${args} failed without saying /${EXPECT}/\n${out}${err}")
endif()
if(DEFINED FORBID AND "${out}${err}" MATCHES "${FORBID}")
  message(FATAL_ERROR "korlix ${args} said /${FORBID}/, which it should not have\n${out}${err}")
endif()
