# Runs PROGRAM --version in the empty FOLDER: the output must be "orvandel VERSION" and the
# folder must stay empty (no configuration file, no log).
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${PROGRAM} --version WORKING_DIRECTORY ${FOLDER}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}: ${err}")
endif()
if(NOT out STREQUAL "orvandel ${VERSION}\n")
  message(FATAL_ERROR "unexpected output: '${out}'")
endif()
file(GLOB left ${FOLDER}/* ${FOLDER}/.*)
if(left)
  message(FATAL_ERROR "the folder is not empty: ${left}")
endif()
