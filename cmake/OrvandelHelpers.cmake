# orvandel_library(NAME LINKS ...): the library orvandel_NAME from the .cpp files of the
# calling folder; of the OS-specific ones (*_posix.cpp, *_windows.cpp) only this system's.
# LINKS are its public link dependencies: the libraries its own files use, nothing more.
function(orvandel_library name)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  if(WIN32)
    set(os windows)
  else()
    set(os posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(posix|windows)\\.cpp$")
  file(GLOB os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_${os}.cpp)
  add_library(orvandel_${name} STATIC ${sources} ${os_sources})
  target_include_directories(orvandel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvandel_${name} PUBLIC ${L_LINKS})
endfunction()

# orvandel_test(NAME SOURCES ... [POSIX_SOURCES ...] LIBS ... [FILTER gtest-filter]): one
# GoogleTest executable, its cases registered in CTest at test time (so building stays cheap),
# run from the build folder; FILTER leaves out the cases that another CTest entry runs.
# POSIX_SOURCES are the test files that need a POSIX system (its headers, fork, the figlet
# program as oracle): each folder names them, and Windows builds leave them out.
function(orvandel_test name)
  cmake_parse_arguments(T "" "FILTER" "SOURCES;POSIX_SOURCES;LIBS" ${ARGN})
  if(NOT WIN32)
    list(APPEND T_SOURCES ${T_POSIX_SOURCES})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers are included as "tests/support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    ORVANDEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANDEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine one CTest test per executable: each case on its own would start Wine once
    # per case.
    set(filter "")
    if(T_FILTER)
      set(filter "--gtest_filter=${T_FILTER}")
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_prefix)
    return()
  endif()
  set(filter "")
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
    PROPERTIES TIMEOUT 300)
endfunction()

# orvandel_test_certificates(DIR): at configure time, a test CA (ca.pem), a server
# certificate for 127.0.0.1, localhost and the fake shop's shop.alltron.localhost signed by it
# (server.pem, server.key) and a self-signed certificate no one trusts (untrusted.pem,
# untrusted.key) in DIR, made once (again when the server's names changed).
function(orvandel_test_certificates dir)
  set(server_names "IP:127.0.0.1,DNS:localhost,DNS:shop.alltron.localhost")
  if(EXISTS ${dir}/server.pem AND EXISTS ${dir}/untrusted.pem AND EXISTS ${dir}/server.ext)
    file(READ ${dir}/server.ext made_for)
    if(made_for MATCHES "${server_names}")
      return()
    endif()
  endif()
  find_program(OPENSSL_PROGRAM openssl REQUIRED)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/ca.cnf "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n[dn]\nCN=Orvandel Test CA\n[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n")
  file(WRITE ${dir}/server.ext "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=${server_names}\n")
  file(WRITE ${dir}/untrusted.cnf "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n[dn]\nCN=127.0.0.1\n[ext]\nbasicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
  set(ec -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  foreach(step
      "req;-x509;${ec};-keyout;ca.key;-out;ca.pem;-days;3650;-config;ca.cnf"
      "req;-new;${ec};-keyout;server.key;-out;server.csr;-subj;/CN=127.0.0.1"
      "x509;-req;-in;server.csr;-CA;ca.pem;-CAkey;ca.key;-CAcreateserial;-out;server.pem;-days;3650;-extfile;server.ext"
      "req;-x509;${ec};-keyout;untrusted.key;-out;untrusted.pem;-days;3650;-config;untrusted.cnf")
    execute_process(COMMAND ${OPENSSL_PROGRAM} ${step} WORKING_DIRECTORY ${dir}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "openssl ${step} failed: ${err}")
    endif()
  endforeach()
endfunction()
