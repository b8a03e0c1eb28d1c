# Build step (cmake -P): fills the demo update folder as a publisher would: the newer demo
# build under the asset name, the demo update key's signature of its release statement
# (version, asset name, size, SHA-256), then version.txt.
# In: RELEASE_TOOL, KEY, PROGRAM, ASSET, VERSION, DIR.
file(MAKE_DIRECTORY "${DIR}")
file(COPY_FILE "${PROGRAM}" "${DIR}/${ASSET}")
execute_process(COMMAND "${RELEASE_TOOL}" sign --key "${KEY}" --version "${VERSION}"
                        --asset "${ASSET}" "${DIR}/${ASSET}"
                RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "signing the demo update failed: ${_err}")
endif()
file(WRITE "${DIR}/version.txt" "${VERSION}")
