# Writes a data file from a manifest with zwrite, runs zandorin on it headless
# and checks the exit code and, when given, a message on standard error.
#   EXE, ZWRITE, MANIFEST, OUT: programs, manifest and the file to write
#   RC: the expected exit code ("nonzero" for any failure code)
#   MESSAGE: a regular expression the error output must match (optional)
execute_process(COMMAND ${ZWRITE} ${MANIFEST} ${OUT} RESULT_VARIABLE wrc ERROR_VARIABLE werr)
if(NOT wrc EQUAL 0)
  message(FATAL_ERROR "zwrite failed (${wrc}):\n${werr}")
endif()
execute_process(COMMAND ${EXE} -game ${OUT} -headless
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(RC STREQUAL "nonzero")
  if(rc EQUAL 0 OR NOT rc MATCHES "^[0-9]+$")
    message(FATAL_ERROR "exit code ${rc}, expected a failure code\n${out}${err}")
  endif()
elseif(NOT rc EQUAL RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${RC}\n${out}${err}")
endif()
if(DEFINED MESSAGE AND NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "message matching '${MESSAGE}' missing in:\n${err}")
endif()
if(RC EQUAL 0 AND NOT out MATCHES "Entering main loop")
  message(FATAL_ERROR "the first room never started:\n${out}${err}")
endif()

# A file that runs runs the same with options the program does not know
# before and after the known ones: a token that matches no option is
# ignored, and takes no value with it.
if(RC EQUAL 0)
  execute_process(COMMAND ${EXE} --help -frobnicate -game ${OUT} stray -headless -Headless
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "Entering main loop")
    message(FATAL_ERROR "with unknown options: exit code ${rc}, expected 0 and the first room\n${out}${err}")
  endif()
endif()
