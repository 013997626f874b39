# cmake -DWINDRES=... -DRC=<package.rc> -DRES=<package.res> -DOUT=<file> -P windres_agrees.cmake
# Compiles the script with windres and compares the result with the .res
# file korlix_resgen wrote beside it, byte for byte.
execute_process(COMMAND ${WINDRES} -O res ${RC} ${OUT} RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "windres could not compile ${RC}:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${RES} ${OUT} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "windres made ${OUT} from ${RC}, which differs from ${RES}")
endif()
message(STATUS "${RC}: windres writes the same bytes as ${RES}")
