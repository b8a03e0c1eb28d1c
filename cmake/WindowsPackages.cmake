# The full program on Windows with the libraries of vcpkg.json. There is usually no pkg-config
# there, so each library is found as a CMake package (or as header plus library file) and
# wrapped under the pkg-config target name the module folders link (PkgConfig::CURL, ...).
find_package(CURL REQUIRED)
find_package(EXPAT REQUIRED)
find_package(httplib CONFIG REQUIRED)

function(_orvandel_wrap name)
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::${name} INTERFACE ${ARGN})
endfunction()

# Found by header and library file, whatever CMake package names their ports export.
function(_orvandel_find_plain name header)
  find_path(ORVANDEL_${name}_INCLUDE_DIR ${header} REQUIRED)
  find_library(ORVANDEL_${name}_LIBRARY NAMES ${ARGN} REQUIRED)
  add_library(PkgConfig::${name} UNKNOWN IMPORTED)
  set_target_properties(PkgConfig::${name} PROPERTIES
    IMPORTED_LOCATION "${ORVANDEL_${name}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORVANDEL_${name}_INCLUDE_DIR}")
endfunction()

_orvandel_wrap(CURL CURL::libcurl)
_orvandel_wrap(EXPAT EXPAT::EXPAT)
_orvandel_wrap(HTTPLIB httplib::httplib)
_orvandel_find_plain(GUMBO gumbo.h gumbo)
_orvandel_find_plain(SODIUM sodium.h libsodium sodium)
_orvandel_find_plain(UTF8PROC utf8proc.h utf8proc utf8proc_static)
