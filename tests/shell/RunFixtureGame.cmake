# Writes the fixture game's data file with zwrite, runs the fixture program on
# it through the main loop (not headless) and checks that it ended by itself
# with exit code 0 after its progress lines, its room change and Game End.
#   EXE, ZWRITE, MANIFEST, OUT: programs, manifest and the file to write
execute_process(COMMAND ${ZWRITE} ${MANIFEST} ${OUT} RESULT_VARIABLE wrc ERROR_VARIABLE werr)
if(NOT wrc EQUAL 0)
  message(FATAL_ERROR "zwrite failed (${wrc}):\n${werr}")
endif()
execute_process(COMMAND ${EXE} -game ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit code ${rc}, expected 0\n${out}${err}")
endif()
# The lines in the order the game prints them.
set(expected
  "fixture: counter created"
  "fixture: room start rm_start at frame 0"
  "Entering main loop"
  "fixture: frame 30 in rm_start"
  "fixture: frame 60 in rm_start"
  "fixture: room start rm_finish at frame 60"
  "fixture: frame 90 in rm_finish"
  "fixture: frame 120 in rm_finish"
  "fixture: game end after 120 frames")
set(rest "${out}")
foreach(line IN LISTS expected)
  string(FIND "${rest}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "'${line}' missing (or out of order) in:\n${out}${err}")
  endif()
  string(LENGTH "${line}" len)
  math(EXPR from "${at} + ${len}")
  string(SUBSTRING "${rest}" ${from} -1 rest)
endforeach()
string(FIND "${out}" "fixture: frame 150" late)
if(NOT late EQUAL -1)
  message(FATAL_ERROR "the game ran past its end:\n${out}")
endif()
