# Runs zandorin with a data file that does not exist: it must end with exit
# code 1 and name the missing file.
execute_process(COMMAND ${EXE} -game ${MISSING}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, expected 1\n${out}${err}")
endif()
if(NOT err MATCHES "Unable to find game!!: ${MISSING}")
  message(FATAL_ERROR "missing message in:\n${err}")
endif()
