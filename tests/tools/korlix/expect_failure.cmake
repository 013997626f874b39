# Runs korlix in a way that must fail, and checks that it failed as a program
# should: a non-zero exit code (no abort, no success) and a message saying
# what went wrong.
#   cmake -DPROGRAM=korlix -DARGS="print|FILE" -DEXPECT=REGEX [-DINPUT=FILE] -P expect_failure.cmake
string(REPLACE "|" ";" args "${ARGS}")
if(DEFINED INPUT)
  execute_process(COMMAND "${PROGRAM}" ${args} INPUT_FILE "${INPUT}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
else()
  execute_process(COMMAND "${PROGRAM}" ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
endif()
if(NOT rc MATCHES "^[0-9]+$")
  message(FATAL_ERROR "korlix ${args} did not exit by itself (${rc})\n${out}${err}")
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "korlix ${args} exited 0; it should have failed\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "korlix ${args} failed without saying /${EXPECT}/\n${out}${err}")
endif()
