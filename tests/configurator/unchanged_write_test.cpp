// The start-up writes the configuration every time; a file that already holds exactly what
// would be written is left alone (no temporary file, no flush), any difference is written.
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "config_fixture.h"
#include "configurator/file.h"
#include "configurator/record.h"

namespace orvandel {
namespace {

using UnchangedWriteTest = testing::ConfigDirTest;

// Sets the file's modification time far into the past and returns it.
time_t Backdate(const char* path) {
  utimbuf times{};
  times.actime = 1000000000;
  times.modtime = 1000000000;
  EXPECT_EQ(::utime(path, &times), 0);
  return times.modtime;
}

time_t ModifiedAt(const char* path) {
  struct stat st {};
  EXPECT_EQ(::stat(path, &st), 0);
  return st.st_mtime;
}

TEST_F(UnchangedWriteTest, SameContentIsNotWrittenAgainAndAChangeIs) {
  const char* file = "config-alltron.json";
  configurator::Set("PROFFIX.Benutzer", std::string("Demo"));
  configurator::Set("Alltron.Passwort", std::string("geheim"));  // sealed when written
  configurator::WriteConfig();
  const std::string written = ReadFile();
  ASSERT_FALSE(written.empty());

  // A start: the file is read and written back unchanged.
  configurator::ResetStore();
  ASSERT_FALSE(configurator::setConfig());
  const time_t old = Backdate(file);
  configurator::WriteConfig();
  EXPECT_EQ(ModifiedAt(file), old);
  EXPECT_EQ(ReadFile(), written);
  EXPECT_EQ(Files(), (std::vector<std::string>{"config-alltron.json", "keys"}));

  // A change reaches the file.
  configurator::Set("PROFFIX.Benutzer", std::string("Anna"));
  configurator::WriteConfig();
  EXPECT_NE(ModifiedAt(file), old);
  EXPECT_NE(ReadFile().find("\"Anna\""), std::string::npos);
  ASSERT_FALSE(configurator::setConfig());
  EXPECT_EQ(configurator::GetConfig().Alltron.Passwort, "geheim");
}

TEST_F(UnchangedWriteTest, HandWrittenFileInAnotherLayoutIsWrittenInTheStoreLayout) {
  WriteFile(R"({"PROFFIX": {"Benutzer": "Demo"}})");
  ASSERT_FALSE(configurator::setConfig());
  configurator::WriteConfig();
  EXPECT_EQ(ReadFile(), "{\n  \"proffix\": {\n    \"benutzer\": \"Demo\"\n  }\n}");
}

}  // namespace
}  // namespace orvandel
