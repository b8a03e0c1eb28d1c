# The libraries of the Windows program cross-built with mingw-w64 (preset "windows"): the
# static libraries that scripts/install-windows-deps built from Debian's source packages, and
# the header-only libraries and GoogleTest's sources from the build machine's Debian packages.
# Each library gets the pkg-config target name the module folders link (PkgConfig::CURL, ...).

# The same folder the script fills: ORVANDEL_WINDOWS_DEPS_ROOT moves both.
if(DEFINED ENV{ORVANDEL_WINDOWS_DEPS_ROOT})
  set(_deps_root $ENV{ORVANDEL_WINDOWS_DEPS_ROOT})
else()
  set(_deps_root /var/cache/orvandel/windows-deps)
endif()
set(ORVANDEL_WINDOWS_DEPS ${_deps_root}/current CACHE PATH
    "Static libraries for x86_64-w64-mingw32 (scripts/install-windows-deps)")
if(NOT EXISTS ${ORVANDEL_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "${ORVANDEL_WINDOWS_DEPS} holds no complete library build: "
                      "run scripts/install-windows-deps")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${ORVANDEL_WINDOWS_DEPS}/VERSIONS)
# The link "current" moves when the libraries are rebuilt; the build folder remembers the
# folder it was configured with.
get_filename_component(_deps ${ORVANDEL_WINDOWS_DEPS} REALPATH)

# _orvandel_windows_library(NAME FILE DEFINITIONS ... LINKS ...): a static library of the cache.
function(_orvandel_windows_library name file)
  cmake_parse_arguments(L "" "" "DEFINITIONS;LINKS" ${ARGN})
  if(NOT EXISTS ${_deps}/lib/${file})
    message(FATAL_ERROR "${_deps}/lib/${file} missing: run scripts/install-windows-deps")
  endif()
  add_library(PkgConfig::${name} STATIC IMPORTED)
  set_target_properties(PkgConfig::${name} PROPERTIES
    IMPORTED_LOCATION ${_deps}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include
    INTERFACE_COMPILE_DEFINITIONS "${L_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${L_LINKS}")
endfunction()

# curl with Schannel: sockets, the certificate store, the system's random numbers.
_orvandel_windows_library(CURL libcurl.a DEFINITIONS CURL_STATICLIB
                          LINKS ws2_32 crypt32 bcrypt advapi32)
_orvandel_windows_library(GUMBO libgumbo.a)
_orvandel_windows_library(EXPAT libexpat.a DEFINITIONS XML_STATIC)
_orvandel_windows_library(SODIUM libsodium.a DEFINITIONS SODIUM_STATIC LINKS advapi32)
_orvandel_windows_library(UTF8PROC libutf8proc.a DEFINITIONS UTF8PROC_STATIC)

# Header-only libraries from the build machine. Only their folders go on the include path
# (through links), never /usr/include itself, whose C headers are Linux's.
set(_hostinc ${PROJECT_BINARY_DIR}/host-header-only)
file(MAKE_DIRECTORY ${_hostinc})
foreach(dir fmt nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} missing: run scripts/install-windows-deps")
  endif()
  if(NOT EXISTS ${_hostinc}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${_hostinc}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(orvandel_header_only INTERFACE)
target_include_directories(orvandel_header_only SYSTEM INTERFACE ${_hostinc})
target_compile_definitions(orvandel_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS orvandel_header_only)
add_library(nlohmann_json::nlohmann_json ALIAS orvandel_header_only)
add_library(CLI11::CLI11 ALIAS orvandel_header_only)

