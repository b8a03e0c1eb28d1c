// The one durable writer and the files written through it: nothing is written through a
// planted link, the mode rules hold, and a kept file stays untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/atomic_file.h"
#include "files/selfreplace.h"
#include "tests/support/scratch_dir.h"
#include "workflows/csv_file.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

// Follows links, so a link reports its target's mode. The mask 07777 keeps the setuid, setgid and
// sticky bits too, so a stray one breaks an exact comparison such as 0750.
unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class DurableWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestDir("orvandel-durable");
    // Target of every link the tests plant: if its text is still "keep me\n" afterwards, no write
    // went through the link.
    victim_ = dir_ / "victim";
    std::ofstream(victim_) << "keep me\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Directory order is unspecified, so the names are sorted to compare with a literal list.
  // Comparing the whole listing also exposes a leftover temporary file under any name.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path victim_;
};

TEST_F(DurableWrite, CsvExportReplacesALinkAtItsNameInsteadOfWritingThroughIt) {
  const fs::path path = dir_ / "export-alltron-artikel.csv";
  fs::create_symlink(victim_, path);
  // The name the export once used for its temporary file.
  fs::create_symlink(victim_, dir_ / "export-alltron-artikel.csv.tmp");
  const csvexport::FileResult r = csvexport::WriteRecordsFile(path, {{"a", "b"}});
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(ReadFile(victim_), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path), "a,b\n");
}

TEST_F(DurableWrite, DownloadedExecutableRefusesALinkAndTakesTheProgramsModeWhateverTheUmask) {
  const fs::path target = dir_ / "orvandel";
  std::ofstream(target) << "old build";
  fs::permissions(target, static_cast<fs::perms>(0750));
  // The link has to sit at exactly the name the writer is given, so that name comes from NewPath
  // rather than being spelled out here.
  const std::string fresh = selfreplace::NewPath(target.string());
  fs::create_symlink(victim_, fresh);
  const selfreplace::FileOps ops = selfreplace::SystemFileOps();
  // An Error converts to true when it holds a failure, so this expects the write to be refused.
  EXPECT_TRUE(ops.write_executable(fresh, "#!/bin/sh\n", target.string()));
  EXPECT_EQ(ReadFile(victim_), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(fresh));

  // Removes the link itself, not the victim; left in place, it would make the second write fail
  // like the first.
  fs::remove(fresh);
  // Under this umask a file merely created with 0750 would end up as 0700, so the 0750 expected
  // below must come from the target's mode. The umask is process-wide and is restored before the
  // ASSERT, which may return early.
  const mode_t old_mask = ::umask(077);
  const Error err = ops.write_executable(fresh, "#!/bin/sh\n", target.string());
  ::umask(old_mask);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadFile(fresh), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(fresh), 0750u);
}

TEST_F(DurableWrite, ModesOfNewAndExistingFiles) {
  const fs::path kept = dir_ / "config.json";
  std::ofstream(kept) << "old";
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  // The file exists with 0600, so the 0644 passed here must not widen it.
  ASSERT_FALSE(atomic_file::Replace(kept.string(), "new", 0644));
  EXPECT_EQ(ReadFile(kept), "new");
  EXPECT_EQ(ModeOf(kept), 0600u);

  // Fixes the umask so the result does not depend on the caller's: 0640 & ~022 is still 0640.
  const mode_t old_mask = ::umask(022);
  ASSERT_FALSE(atomic_file::Replace((dir_ / "fresh").string(), "x", 0640));
  ::umask(old_mask);
  EXPECT_EQ(ModeOf(dir_ / "fresh"), 0640u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"config.json", "fresh", "victim"}));
}

TEST_F(DurableWrite, WithoutReplaceAnExistingFileOrLinkStays) {
  atomic_file::Options options;
  options.replace = false;
  options.follow_link = false;
  options.create_mode = 0600;
  const fs::path key = dir_ / "key";
  atomic_file::Outcome made = atomic_file::Write(key.string(), "first", options);
  ASSERT_FALSE(made.error) << made.error.Text();
  EXPECT_FALSE(made.existed);
  EXPECT_EQ(ModeOf(key), 0600u);

  // An existing file is an outcome here, not an error: existed is set and "first" stays.
  const atomic_file::Outcome again = atomic_file::Write(key.string(), "second", options);
  EXPECT_FALSE(again.error);
  EXPECT_TRUE(again.existed);
  EXPECT_EQ(ReadFile(key), "first");

  fs::create_symlink(victim_, dir_ / "linked-key");
  // The link itself counts as the existing entry, so "third" reaches neither it nor the victim.
  const atomic_file::Outcome linked =
      atomic_file::Write((dir_ / "linked-key").string(), "third", options);
  EXPECT_TRUE(linked.existed);
  EXPECT_EQ(ReadFile(victim_), "keep me\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"key", "linked-key", "victim"}));
}

TEST_F(DurableWrite, FailuresNameTheirStepAndLeaveNoTemporaryFile) {
  const atomic_file::Outcome folder =
      atomic_file::Write((dir_ / "missing" / "x").string(), "x", atomic_file::Options{});
  EXPECT_TRUE(folder.error);
  EXPECT_EQ(folder.step, atomic_file::Step::kCreate);
  EXPECT_EQ(folder.code, std::errc::no_such_file_or_directory);

  // A directory occupying the target name also fails at kCreate, and the listing below shows that
  // nothing else was left beside it.
  fs::create_directory(dir_ / "taken");
  const atomic_file::Outcome taken =
      atomic_file::Write((dir_ / "taken").string(), "x", atomic_file::Options{});
  EXPECT_TRUE(taken.error);
  EXPECT_EQ(taken.step, atomic_file::Step::kCreate);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"taken", "victim"}));
}

// A file written piece by piece is put in place whole at Commit, and only then: until then
// the earlier file stays as it was; dropped without Commit, nothing of it remains.
TEST_F(DurableWrite, AGrowingFileReplacesTheOldOneWholeOnlyAtCommit) {
  {
    atomic_file::Growing dropped(victim_.string(), atomic_file::Options{});
    ASSERT_FALSE(dropped.started().error) << dropped.started().error.Text();
    dropped.Append("halb");
  }
  EXPECT_EQ(ReadFile(victim_), "keep me\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"victim"});

  atomic_file::Growing file(victim_.string(), atomic_file::Options{});
  ASSERT_FALSE(file.started().error) << file.started().error.Text();
  file.Append("ArtikelNr\n");
  file.Append("1012345\n");
  EXPECT_EQ(ReadFile(victim_), "keep me\n");
  const atomic_file::Outcome done = file.Commit();
  EXPECT_FALSE(done.error) << done.error.Text();
  EXPECT_EQ(ReadFile(victim_), "ArtikelNr\n1012345\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"victim"});

  atomic_file::Growing nowhere((dir_ / "missing" / "x").string(), atomic_file::Options{});
  EXPECT_TRUE(nowhere.started().error);
  EXPECT_EQ(nowhere.started().code, std::errc::no_such_file_or_directory);
  nowhere.Append("x");
  EXPECT_TRUE(nowhere.Commit().error);
}

}  // namespace
}  // namespace orvandel
