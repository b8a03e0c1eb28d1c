# cmake -P step that writes one asset into an update folder as the update server serves it:
# the program under the asset name, the key's signature of its release statement (version,
# asset name, size, SHA-256) beside it as ASSET.sig, then version.txt. The demo update folder
# of each build (tools/simulator) and the release (scripts/release) are written by it.
# In: RELEASE_TOOL, KEY, PROGRAM, ASSET, VERSION, DIR.
file(MAKE_DIRECTORY "${DIR}")
file(COPY_FILE "${PROGRAM}" "${DIR}/${ASSET}")
execute_process(COMMAND "${RELEASE_TOOL}" sign --key "${KEY}" --version "${VERSION}"
                        --asset "${ASSET}" "${DIR}/${ASSET}"
                RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "signing ${ASSET} with ${RELEASE_TOOL} failed (${_rc}): ${_err}")
endif()
file(WRITE "${DIR}/version.txt" "${VERSION}")
