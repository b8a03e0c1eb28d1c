// A small program the Windows tests start from a copy in a folder of their own. As the
// self-update does, it replaces its own executable while it runs, with the bytes of
// "neu.bin" beside it, and writes to "bericht.txt" beside it the path the system reported
// for it and the outcome; its exit status is 0 when the replacement succeeded.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/selfreplace.h"

int main() {
  using namespace orvandel;
  const auto [path, err] = selfreplace::ExecutablePath();
  if (err) return 2;
  const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
  // Our paths are UTF-8; the standard streams take them as such through std::u8string.
  auto at = [&folder](const char* name) {
    const std::string p = folder + name;
    return std::filesystem::path(std::u8string(p.begin(), p.end()));
  };
  std::ifstream in(at("neu.bin"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Error replaced = selfreplace::ReplaceExecutable(path, bytes);
  std::ofstream report(at("bericht.txt"), std::ios::binary);
  report << path << "\n" << (replaced ? replaced.Text() : "ok") << "\n";
  return replaced ? 1 : 0;
}
