// The floor of the start-up: a program that loads the same libraries as the real one (libcurl
// with everything it brings, libsodium, libstdc++) and prints one line.
#include <curl/curl.h>
#include <sodium.h>

#include <cstdio>

int main() {
  std::printf("%s %s\n", curl_version(), sodium_version_string());
  return 0;
}
