# Build step (cmake -P): makes the demo update key pair once per build folder and writes its
# public key to KEY_DIR/update.pub, rewritten only when it changed.
# In: RELEASE_TOOL (orvandel-release), KEY_DIR.
if(NOT EXISTS "${RELEASE_TOOL}")
  # The Windows build runs the release tool of the Linux build (ORVANDEL_HOST_BUILD).
  message(FATAL_ERROR "demo update key: ${RELEASE_TOOL} is missing. The Windows build uses "
          "the release tool and the simulator of the Linux build; build them first, for the "
          "preset windows: cmake --preset default && cmake --build --preset default --target "
          "orvandel-sim orvandel-release")
endif()
if(EXISTS "${KEY_DIR}/update.key")
  execute_process(COMMAND "${RELEASE_TOOL}" public-key "${KEY_DIR}/update.key"
                  OUTPUT_VARIABLE _pub RESULT_VARIABLE _rc ERROR_VARIABLE _err)
else()
  file(MAKE_DIRECTORY "${KEY_DIR}")
  execute_process(COMMAND "${RELEASE_TOOL}" keygen "${KEY_DIR}/update.key"
                  OUTPUT_VARIABLE _pub RESULT_VARIABLE _rc ERROR_VARIABLE _err)
endif()
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "demo update key: ${RELEASE_TOOL} failed (${_rc}): ${_err}")
endif()
string(STRIP "${_pub}" _pub)
file(CONFIGURE OUTPUT "${KEY_DIR}/update.pub" CONTENT "${_pub}\n")
