# The Windows platform layer on its own, cross-compiled with mingw-w64 and tested under Wine.
# Debian has no mingw builds of curl, gumbo, expat or libsodium, so this build takes the
# platform sources that need nothing but the Windows API, the standard library and the
# header-only libraries (nlohmann-json, fmt in header-only mode), plus the tests that use
# only those sources. Included from the top CMakeLists when ORVANDEL_WINDOWS_PLATFORM_ONLY is set.

include(${CMAKE_CURRENT_LIST_DIR}/WindowsSources.cmake)
# Third-party libraries without a mingw build here: a source including one is left out.
set(_no_mingw_build "curl/|gumbo|expat|sodium|utf8proc|httplib|openssl/|benchmark/|sim/")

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

# The platform library: every portable common source and every portable Windows source.
file(GLOB _candidates CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.cpp)
list(FILTER _candidates EXCLUDE REGEX "_posix\\.cpp$")
set(_platform_sources "")
set(_platform_skipped "")
foreach(src IN LISTS _candidates)
  orvandel_builds_on_windows("${src}" ok LEAVE_OUT "${_no_mingw_build}")
  if(ok)
    list(APPEND _platform_sources "${src}")
  else()
    get_filename_component(n "${src}" NAME)
    list(APPEND _platform_skipped "${n}")
  endif()
endforeach()
message(STATUS "Windows platform layer leaves out (third-party libraries): ${_platform_skipped}")
add_library(orvandel_platform STATIC ${_platform_sources})
# No mingw build of utf8proc here: the Windows API's character tables stand in for it.
target_sources(orvandel_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/windows-platform-only/unicode_winapi.cpp)
# The banner font, compiled in as in the full build.
set(_font_in ${PROJECT_SOURCE_DIR}/src/platform/figlet_font.cpp.in)
if(EXISTS ${_font_in})
  find_file(ORVANDEL_FIGLET_FONT standard.flf PATHS /usr/share/figlet /usr/share/figlet/fonts
    NO_CMAKE_FIND_ROOT_PATH DOC "FIGlet font file compiled into the banner")
  if(NOT ORVANDEL_FIGLET_FONT)
    message(FATAL_ERROR "standard.flf not found: install the figlet package")
  endif()
  file(READ ${ORVANDEL_FIGLET_FONT} _font_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ORVANDEL_FIGLET_FONT_BYTES "${_font_hex}")
  configure_file(${_font_in} ${PROJECT_BINARY_DIR}/figlet_font.cpp @ONLY)
  target_sources(orvandel_platform PRIVATE ${PROJECT_BINARY_DIR}/figlet_font.cpp)
endif()
target_include_directories(orvandel_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
# ole32: CoTaskMemFree for known-folder paths; crypt32: DPAPI; shell32: known folders.
target_link_libraries(orvandel_platform PUBLIC orvandel_header_only shell32 ole32 crypt32)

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
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVANDEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANDEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# The portable platform tests whose facilities made it into the library above.
file(GLOB _tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/platform/*_test.cpp)
set(_portable_tests "")
foreach(t IN LISTS _tests)
  orvandel_builds_on_windows("${t}" ok LEAVE_OUT "${_no_mingw_build}")
  if(ok)
    # Every platform facility it includes must have a source in the library, or none at all.
    file(STRINGS "${t}" includes REGEX "include[ \t]*\"platform/")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"platform/([A-Za-z0-9_]+)\\.h\"")
        set(facility ${CMAKE_MATCH_1})
        file(GLOB impl ${PROJECT_SOURCE_DIR}/src/platform/${facility}.cpp
             ${PROJECT_SOURCE_DIR}/src/platform/${facility}_windows.cpp)
        foreach(i IN LISTS impl)
          if(NOT i IN_LIST _platform_sources)
            set(ok FALSE)
          endif()
        endforeach()
      endif()
    endforeach()
  endif()
  if(ok)
    list(APPEND _portable_tests "${t}")
  endif()
endforeach()
if(_portable_tests)
  orvandel_test(platform_tests SOURCES ${_portable_tests} LIBS orvandel_platform)
endif()

# Tests of the Windows sources themselves.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${PROJECT_BINARY_DIR}/tests/windows)
