// "config-alltron.json" as a user might leave it after editing by hand: reading it, the
// record, the section checks and writing it back never crash, and what would be written is
// again a JSON object.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "configurator/checks.h"
#include "configurator/file.h"
#include "configurator/record.h"
#include "configurator/store.h"
#include "files/secret.h"
#include "fuzz_support.h"

using namespace orvandel;
namespace cfg = orvandel::configurator;

namespace {

char dir[] = "/tmp/orvandel-fuzz-config-XXXXXX";

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The working folder and the key file of this run are private to it: nothing of the
  // user's (home folder, key file) is read or written.
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
  std::atexit(RemoveFolder);
  secret::SetKeyFileForTesting(std::string(dir) + "/secret.key");
  fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(std::string(cfg::kConfigFileName), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  cfg::ResetStore();
  const Error err = cfg::setConfig();
  const cfg::Config config = cfg::GetConfig();
  (void)cfg::CheckProffixConfig();
  (void)cfg::CheckAlltronConfig();
  (void)cfg::CheckDokumentConfig();
  (void)cfg::CheckArtikelConfig();
  (void)cfg::GetSection("PROFFIX");
  (void)cfg::GetRestApiPassword();
  (void)cfg::GetAlltronPassword();
  (void)cfg::GetString("Standard.Dokument.Adresse");

  const std::string rendered = cfg::store::Render(cfg::store::ForWriting());
  try {
    fuzz::Check(nlohmann::json::parse(rendered).is_object(), "the file is written as an object");
  } catch (const nlohmann::json::exception&) {
    fuzz::Check(false, "the file is written as valid JSON");
  }
  (void)err;
  (void)config;
  return 0;
}
