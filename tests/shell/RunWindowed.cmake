# Writes a data file from a manifest with zwrite and runs zandorin on it
# without "-headless", in a given display environment.
#   EXE, ZWRITE, MANIFEST, OUT: programs, manifest and the file to write
#   DISPLAY_ENV: "offscreen" (SDL_VIDEODRIVER=offscreen), "dummy" (a driver
#                asked for by name that has no OpenGL) or "none" (no
#                SDL_VIDEODRIVER, DISPLAY, WAYLAND_DISPLAY or XDG_RUNTIME_DIR:
#                then the runtime's message must be the only complaint)
#   RC: the expected exit code; MESSAGE: a regular expression the error
#   output must match (optional)
execute_process(COMMAND ${ZWRITE} ${MANIFEST} ${OUT} RESULT_VARIABLE wrc ERROR_VARIABLE werr)
if(NOT wrc EQUAL 0)
  message(FATAL_ERROR "zwrite failed (${wrc}):\n${werr}")
endif()
if(DISPLAY_ENV STREQUAL "offscreen" OR DISPLAY_ENV STREQUAL "dummy")
  set(envargs SDL_VIDEODRIVER=${DISPLAY_ENV})
else()
  set(envargs --unset=SDL_VIDEODRIVER --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=XDG_RUNTIME_DIR)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${envargs} ${EXE} -game ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${RC}\n${out}${err}")
endif()
if(DEFINED MESSAGE AND NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "message matching '${MESSAGE}' missing in:\n${err}")
endif()
if(DISPLAY_ENV STREQUAL "none" AND "${out}${err}" MATCHES "XDG_RUNTIME_DIR")
  message(FATAL_ERROR "a library's complaint came before the runtime's own message:\n${out}${err}")
endif()
