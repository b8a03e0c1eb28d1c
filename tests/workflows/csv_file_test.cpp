/*
 * Checks that writing CSV records either replaces the target whole or leaves what stood there
 * before. Each test gets a fresh folder, calls WriteRecordsFile and compares the returned message
 * and error, the file's content and the folder's entries. The entries matter as much as the
 * content, since they would show a half-written helper file left beside the target.
 */
#include "workflows/csv_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "tests/support/scratch_dir.h"

namespace orvandel::csvexport {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

class CsvFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::FreshTestDir("orvandel-csv"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(CsvFileTest, ReplacesAnExistingFileWhole) {
  const fs::path path = dir_ / "export-alltron-artikel.csv";
  // The unnamed stream closes at the end of this statement, so the old content is on disk before
  // the replacement. Being longer, it would show through if the file were overwritten without
  // being cut.
  std::ofstream(path) << "old content that is longer than the new one\n";
  // A comma or a quote puts a field in quotes, and inner quotes are doubled: "x" becomes """x""".
  // An empty field stays empty.
  const FileResult r = WriteRecordsFile(path, {{"a", "b,c"}, {"", "\"x\""}});
  EXPECT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(ReadFile(path), "a,\"b,c\"\n,\"\"\"x\"\"\"\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"export-alltron-artikel.csv"});
}

TEST_F(CsvFileTest, AFileThatCannotBeMadeIsReportedAndLeavesNothing) {
  // A folder in the target's place cannot be replaced by the file.
  const fs::path path = dir_ / "export-alltron-artikel.csv";
  fs::create_directories(path / "inside");
  const FileResult r = WriteRecordsFile(path, {{"a"}});
  EXPECT_EQ(r.message, "Cannot create file");
  // The step that failed and the files it failed on.
  EXPECT_TRUE(r.error.Text().starts_with("open export-alltron-artikel.csv: ")) << r.error.Text();
  EXPECT_EQ(Entries(), std::vector<std::string>{"export-alltron-artikel.csv"});

  const FileResult missing = WriteRecordsFile(dir_ / "no-such-folder" / "x.csv", {{"a"}});
  EXPECT_EQ(missing.message, "Cannot create file");
  EXPECT_EQ(missing.error.Text(), "open x.csv: No such file or directory");
}

TEST_F(CsvFileTest, AFailedWriteKeepsTheEarlierFile) {
  const fs::path path = dir_ / "export-alltron-artikel.csv";
  std::ofstream(path) << "good\n";
  // A file size limit makes the writes fail (EFBIG) the way a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, the write returns an error instead of the signal ending the process.
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const FileResult r = WriteRecordsFile(path, {{std::string(10000, 'x')}});
  // The limit holds for the whole process, so it is put back before the checks write anything.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(r.message, "Cannot write to file");
  EXPECT_EQ(r.error.Text(), "write export-alltron-artikel.csv: File too large");
  EXPECT_EQ(ReadFile(path), "good\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"export-alltron-artikel.csv"});
}

}  // namespace
}  // namespace orvandel::csvexport
