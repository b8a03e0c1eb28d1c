# orvandel_test(NAME SOURCES ... LIBS ...): one GoogleTest executable, its cases registered
# in CTest at test time (so building stays cheap), run from the build folder.
function(orvandel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVANDEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANDEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
