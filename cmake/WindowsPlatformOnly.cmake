# The libraries that need no third-party code, cross-compiled with mingw-w64 and tested under
# Wine: base, term and files. Debian has no mingw builds of curl, gumbo, expat or libsodium,
# so the libraries on those (net, markup, crypto) and everything above them stay out; the
# header-only libraries (fmt in header-only mode) come from the build machine. Included from
# the top CMakeLists when ORVANDEL_WINDOWS_PLATFORM_ONLY is set.

include(${CMAKE_CURRENT_LIST_DIR}/OrvandelHelpers.cmake)

# Header-only libraries from the build machine's Debian packages. Only their folders are put
# on the include path (through links), never /usr/include itself, whose C headers are Linux's.
set(_hostinc ${PROJECT_BINARY_DIR}/host-header-only)
file(MAKE_DIRECTORY ${_hostinc})
foreach(dir fmt nlohmann)
  if(NOT EXISTS ${_hostinc}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${_hostinc}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(orvandel_header_only INTERFACE)
target_include_directories(orvandel_header_only SYSTEM INTERFACE ${_hostinc})
target_compile_definitions(orvandel_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS orvandel_header_only)
add_library(nlohmann_json::nlohmann_json ALIAS orvandel_header_only)

foreach(dir base term files)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/${dir} ${PROJECT_BINARY_DIR}/src/${dir})
endforeach()

if(NOT ORVANDEL_TESTS)
  return()
endif()

# GoogleTest from the sources Debian ships; its own flags, not our warnings-as-errors.
get_directory_property(_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_saved_options}")

enable_testing()

# Same signature as the helper of the full build, but one CTest test per executable: each
# run starts Wine once, not once per case.
function(orvandel_test name)
  cmake_parse_arguments(T "" "FILTER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVANDEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANDEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(filter "")
  if(T_FILTER)
    set(filter "--gtest_filter=${T_FILTER}")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# The portable tests of these three libraries.
set(_portable_tests base64 csv figlet keys prompt templates text wide_input)
list(TRANSFORM _portable_tests PREPEND ${PROJECT_SOURCE_DIR}/tests/platform/)
list(TRANSFORM _portable_tests APPEND _test.cpp)
# The FIGlet cases that compare with the figlet program itself need it on the machine: Linux only.
orvandel_test(platform_tests SOURCES ${_portable_tests}
              LIBS orvandel_base orvandel_term orvandel_files
              FILTER "-FigletRender.*:FigletBanner.*")

# Tests of the Windows sources themselves.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${PROJECT_BINARY_DIR}/tests/windows)
