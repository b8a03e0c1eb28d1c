/*
 * Checks that a lock path has one holder at a time, within a process and across processes, and
 * becomes free once that holder is destroyed or killed. Outcomes are read from the state of the
 * object Take returns, against a lock file in a fresh directory. The kill test orders its two
 * processes with a pipe and waitpid instead of relying on timing.
 */
#include "files/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace orvandel::files {
namespace {

using State = RunLock::State;

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::FreshTestDir("orvandel-run-lock"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path() const { return (dir_ / "config-alltron.json.lock").string(); }
  std::filesystem::path dir_;
};

TEST_F(RunLockTest, OneHolderAtATimeAndTheNextOneAfterARelease) {
  {
    RunLock first = RunLock::Take(Path());
    EXPECT_EQ(first.state(), State::kHeld) << first.error().Text();
    // Same process, same path: ownership counted per process, as with fcntl record locks, would
    // wrongly let this succeed.
    RunLock second = RunLock::Take(Path());
    EXPECT_EQ(second.state(), State::kTakenByAnother);
    // Handed on, the lock stays held.
    RunLock moved = std::move(first);
    EXPECT_EQ(RunLock::Take(Path()).state(), State::kTakenByAnother);
  }
  EXPECT_EQ(RunLock::Take(Path()).state(), State::kHeld);
}

// A process that holds the lock and is killed leaves it to the next run; the file stays.
TEST_F(RunLockTest, AKilledHolderLeavesNoLockBehind) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RunLock held = RunLock::Take(Path());
    const char state = held.state() == State::kHeld ? 'H' : 'F';
    (void)!write(ready[1], &state, 1);
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes read return 0 instead of
  // blocking forever.
  close(ready[1]);
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  close(ready[0]);
  EXPECT_EQ(state, 'H');
  EXPECT_EQ(RunLock::Take(Path()).state(), State::kTakenByAnother);
  kill(child, SIGKILL);
  int status = 0;
  // SIGKILL takes effect asynchronously; retaking the lock before the child is reaped could still
  // find it held.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(RunLock::Take(Path()).state(), State::kHeld);
  EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST_F(RunLockTest, AFolderThatDoesNotExistFailsWithTheReason) {
  const std::string path = (dir_ / "fehlt" / "x.lock").string();
  RunLock lock = RunLock::Take(path);
  EXPECT_EQ(lock.state(), State::kFailed);
  EXPECT_EQ(lock.error().Text(), path + ": No such file or directory");
}

}  // namespace
}  // namespace orvandel::files
