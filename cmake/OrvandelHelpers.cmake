# orvandel_test(NAME SOURCES ... LIBS ...): one GoogleTest executable, its cases registered
# in CTest at test time (so building stays cheap), run from the build folder.
# On Windows, test sources that need a POSIX system (cmake/WindowsSources.cmake) are left out.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsSources.cmake)
endif()
function(orvandel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    # The executable is made even when no source is left, so callers can still refer to it.
    set(kept "")
    foreach(s IN LISTS T_SOURCES)
      get_filename_component(abs "${s}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(s MATCHES "^\\$<" OR NOT EXISTS "${abs}")
        list(APPEND kept "${s}")  # generated objects
        continue()
      endif()
      orvandel_builds_on_windows("${abs}" ok)
      if(ok)
        list(APPEND kept "${s}")
      endif()
    endforeach()
    set(T_SOURCES ${kept})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVANDEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANDEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
