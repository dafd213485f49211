# Writes the input demo's data file with zwrite, starts the demo program on it
# headless and checks that it ended with exit code 0 after the hero's Create
# event ran and the room started.
#   EXE, ZWRITE, MANIFEST, OUT: programs, manifest and the file to write
execute_process(COMMAND ${ZWRITE} ${MANIFEST} ${OUT} RESULT_VARIABLE wrc ERROR_VARIABLE werr)
if(NOT wrc EQUAL 0)
  message(FATAL_ERROR "zwrite failed (${wrc}):\n${werr}")
endif()
execute_process(COMMAND ${EXE} -game ${OUT} -headless
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit code ${rc}, expected 0\n${out}${err}")
endif()
foreach(line "input demo: the arrow keys or gamepad 0 move the hero" "Entering main loop")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "'${line}' missing in:\n${out}${err}")
  endif()
endforeach()
