# Build step (cmake -P): fills the demo update folder as a publisher would: the newer demo
# build under the asset name, its signature by the demo update key, then version.txt.
# In: RELEASE_TOOL, KEY, PROGRAM, ASSET, VERSION, DIR.
file(MAKE_DIRECTORY "${DIR}")
file(COPY_FILE "${PROGRAM}" "${DIR}/${ASSET}")
execute_process(COMMAND "${RELEASE_TOOL}" sign "${KEY}" "${DIR}/${ASSET}"
                RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "signing the demo update failed: ${_err}")
endif()
file(WRITE "${DIR}/version.txt" "${VERSION}")
