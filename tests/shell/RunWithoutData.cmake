# Runs zandorin without a data file: it must end with exit code 1 and a
# message that says where it looked, or that "-game" was given no path.
#   EXE: the program; MISSING: a data-file path that does not exist
# 1. "-game" naming a file that does not exist: the message names that file.
execute_process(COMMAND ${EXE} -game ${MISSING}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, expected 1\n${out}${err}")
endif()
string(FIND "${err}" "Unable to find game!!: ${MISSING} (no such file)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the message does not name ${MISSING} and say that it does not exist:\n${err}")
endif()

# 2. No "-game": the message names the default data file beside the program.
# A copy of the program in a folder of its own makes sure none lies there.
get_filename_component(scratch "${MISSING}" DIRECTORY)
get_filename_component(scratch "${scratch}" DIRECTORY)
set(alone "${scratch}/zandorin-alone")
file(REMOVE_RECURSE "${alone}")
file(MAKE_DIRECTORY "${alone}")
file(COPY "${EXE}" DESTINATION "${alone}")
get_filename_component(name "${EXE}" NAME)
file(REAL_PATH "${alone}" alone)
foreach(mode "-headless" "")
  execute_process(COMMAND "${alone}/${name}" ${mode}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "without a data file (${mode}): exit code ${rc}, expected 1\n${out}${err}")
  endif()
  string(FIND "${err}" "Unable to find game!!: ${alone}/data.win" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "without a data file (${mode}): the message does not name ${alone}/data.win:\n${err}")
  endif()
endforeach()

# 2b. "-game" naming a folder: the message says it is a folder.
execute_process(COMMAND ${EXE} -game ${alone}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "-game with a folder: exit code ${rc}, expected 1\n${out}${err}")
endif()
string(FIND "${err}" "Unable to find game!!: ${alone} (a folder, not a file)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "-game with a folder: the message does not say it is a folder:\n${err}")
endif()

# 3. "-game" with no path after it, with a data file beside the program: the
# message says that -game needs a path and does not name that file.
file(WRITE "${alone}/data.win" "")
foreach(mode "-headless" "")
  execute_process(COMMAND "${alone}/${name}" ${mode} -game
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "-game without a path (${mode}): exit code ${rc}, expected 1\n${out}${err}")
  endif()
  string(FIND "${err}" "Unable to find game!!: -game needs a path" at)
  string(FIND "${err}" "${alone}/data.win" named)
  if(at EQUAL -1 OR NOT named EQUAL -1)
    message(FATAL_ERROR "-game without a path (${mode}): the message does not say that -game needs a path:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${alone}")
