# Build step (cmake -P): generates a demo executable's build settings source once the demo
# update key exists. In: VARS (the settings but the key, written at configure time),
# KEY_FILE, IN (build_settings.cpp.in), OUT.
include("${VARS}")
file(READ "${KEY_FILE}" UPDATE_PUBLIC_KEY)
string(STRIP "${UPDATE_PUBLIC_KEY}" UPDATE_PUBLIC_KEY)
configure_file("${IN}" "${OUT}" @ONLY)
