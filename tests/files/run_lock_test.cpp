#include "files/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "files/atomic_file.h"
#include "tests/support/scratch_dir.h"

namespace orvandel::files {
namespace {

namespace fs = std::filesystem;
using State = RunLock::State;

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestDir("orvandel-run-lock");
    fs::create_directories(dir_ / "real" / "sub");
    fs::create_directories(dir_ / "other");
    std::ofstream(Config()) << "{}\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Config() const { return (dir_ / "real" / "config-alltron.json").string(); }
  std::string LockFile() const { return Config() + ".lock"; }
  fs::path dir_;
};

TEST_F(RunLockTest, OneHolderAtATimeAndTheNextOneAfterARelease) {
  {
    RunLock first = RunLock::Take(Config());
    EXPECT_EQ(first.state(), State::kHeld) << first.error().Text();
    RunLock second = RunLock::Take(Config());
    EXPECT_EQ(second.state(), State::kTakenByAnother);
    // Handed on, the lock stays held.
    RunLock moved = std::move(first);
    EXPECT_EQ(RunLock::Take(Config()).state(), State::kTakenByAnother);
    // Reading the configuration (its own descriptor, opened and closed) keeps the lock.
    std::string text;
    std::getline(std::ifstream(Config()), text);
    EXPECT_EQ(text, "{}");
    EXPECT_EQ(RunLock::Take(Config()).state(), State::kTakenByAnother);
  }
  EXPECT_EQ(RunLock::Take(Config()).state(), State::kHeld);
  EXPECT_TRUE(fs::exists(LockFile()));
}

// The same configuration named another way is the same lock, whichever name takes it first.
TEST_F(RunLockTest, AnotherNameOfTheConfigurationIsTheSameLockBothWaysAround) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // makes the other name and gives it
  };
  const Case cases[] = {
      {"hard link",
       [&] {
         fs::create_hard_link(Config(), dir_ / "other" / "kopie.json");
         return (dir_ / "other" / "kopie.json").string();
       }},
      {"symbolic link to the file",
       [&] {
         fs::create_symlink(Config(), dir_ / "other" / "link.json");
         return (dir_ / "other" / "link.json").string();
       }},
      {"symbolic link to the folder",
       [&] {
         fs::create_directory_symlink(dir_ / "real", dir_ / "ordner");
         return (dir_ / "ordner" / "config-alltron.json").string();
       }},
      {"relative symbolic link",
       [&] {
         fs::create_symlink("../real/config-alltron.json", dir_ / "other" / "rel.json");
         return (dir_ / "other" / "rel.json").string();
       }},
      {"..", [&] { return (dir_ / "real" / "sub" / ".." / "config-alltron.json").string(); }},
  };
  for (const Case& c : cases) {
    const std::string other = c.make();
    {
      const RunLock first = RunLock::Take(Config());
      ASSERT_EQ(first.state(), State::kHeld) << c.what << ": " << first.error().Text();
      EXPECT_EQ(RunLock::Take(other).state(), State::kTakenByAnother) << c.what;
    }
    {
      const RunLock first = RunLock::Take(other);
      ASSERT_EQ(first.state(), State::kHeld) << c.what << ": " << first.error().Text();
      EXPECT_EQ(RunLock::Take(Config()).state(), State::kTakenByAnother) << c.what;
      EXPECT_EQ(RunLock::Take(other).state(), State::kTakenByAnother) << c.what;
    }
    EXPECT_EQ(RunLock::Take(other).state(), State::kHeld) << c.what;
  }
}

// What happens to the names while a run holds the lock does not hand it to a second run.
TEST_F(RunLockTest, NamesChangedWhileHeldLeaveTheLockWithTheFirstRun) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string second;  // the name the second run gives
  };
  const std::string renamed = (dir_ / "real" / "neu.json").string();
  const Case cases[] = {
      {"lock file deleted", [&] { fs::remove(LockFile()); }, Config()},
      {"lock file replaced",
       [&] {
         fs::remove(LockFile());
         std::ofstream(LockFile()) << "";
       },
       Config()},
      // As the menu saves it: a new file under the old name.
      {"configuration replaced",
       [&] { ASSERT_FALSE(atomic_file::Write(Config(), "{\"neu\":1}\n", {}).error); }, Config()},
      {"configuration renamed", [&] { fs::rename(Config(), renamed); }, renamed},
  };
  for (const Case& c : cases) {
    {
      const RunLock first = RunLock::Take(Config());
      ASSERT_EQ(first.state(), State::kHeld) << c.what << ": " << first.error().Text();
      c.change();
      EXPECT_EQ(RunLock::Take(c.second).state(), State::kTakenByAnother) << c.what;
    }
    EXPECT_EQ(RunLock::Take(c.second).state(), State::kHeld) << c.what;
    if (fs::exists(renamed)) fs::rename(renamed, Config());
  }
}

TEST_F(RunLockTest, TheLockFileLiesBesideTheFileTheLinksLeadTo) {
  fs::create_symlink(Config(), dir_ / "other" / "link.json");
  fs::create_directory_symlink(dir_ / "real", dir_ / "ordner");
  const std::string real = fs::canonical(dir_).string() + "/real/config-alltron.json.lock";
  EXPECT_EQ(RunLock::LockFileOf((dir_ / "other" / "link.json").string()), real);
  EXPECT_EQ(RunLock::LockFileOf((dir_ / "ordner" / "config-alltron.json").string()), real);
  EXPECT_EQ(RunLock::LockFileOf((dir_ / "real" / "sub" / ".." / "config-alltron.json").string()),
            real);
  // A hard link is a name of its own: its lock file is beside it (the file's lock covers it).
  fs::create_hard_link(Config(), dir_ / "other" / "kopie.json");
  EXPECT_EQ(RunLock::LockFileOf((dir_ / "other" / "kopie.json").string()),
            fs::canonical(dir_).string() + "/other/kopie.json.lock");
}

// A process that holds the lock and is killed leaves it to the next run; the file stays.
TEST_F(RunLockTest, AKilledHolderLeavesNoLockBehind) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunLock held = RunLock::Take(Config());
    const char state = held.state() == State::kHeld ? 'H' : 'F';
    (void)!write(ready[1], &state, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  close(ready[0]);
  EXPECT_EQ(state, 'H');
  EXPECT_EQ(RunLock::Take(Config()).state(), State::kTakenByAnother);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(RunLock::Take(Config()).state(), State::kHeld);
  EXPECT_TRUE(fs::exists(LockFile()));
}

TEST_F(RunLockTest, WhatCannotBeOpenedFailsWithTheReason) {
  const std::string missing = (dir_ / "fehlt" / "config-alltron.json").string();
  RunLock lock = RunLock::Take(missing);
  EXPECT_EQ(lock.state(), State::kFailed);
  EXPECT_EQ(lock.error().Text(), missing + ": No such file or directory");

  // A lock file that cannot be opened; the configuration's own lock is let go again.
  fs::create_directory(LockFile());
  RunLock refused = RunLock::Take(Config());
  EXPECT_EQ(refused.state(), State::kFailed);
  EXPECT_EQ(refused.error().Text(),
            fs::canonical(dir_).string() + "/real/config-alltron.json.lock: Is a directory");
  fs::remove(LockFile());
  EXPECT_EQ(RunLock::Take(Config()).state(), State::kHeld);
}

}  // namespace
}  // namespace orvandel::files
