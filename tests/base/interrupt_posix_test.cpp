/*
 * Raises real SIGINTs in the test process to check Noted, which handles Ctrl+C while it lives, and
 * EndsReading, which lets Ctrl+C break off a waiting read. Signal handlers belong to the whole
 * process, so each test keeps its Noted in a scope and puts back whatever else it changed.
 */
#include "base/interrupt.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvandel::interrupt {
namespace {

constexpr char kNotice[] = "Abbruch mit Ctrl+C.\n";

TEST(Interrupt, TheFirstCtrlCIsNotedAndToldTheSecondEndsTheProgram) {
  testing::internal::CaptureStderr();
  {
    Noted noted(kNotice);
    EXPECT_FALSE(Requested());
    ::raise(SIGINT);
    EXPECT_TRUE(Requested());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Abbruch mit Ctrl+C.\n");
  {
    Noted again(kNotice);
    EXPECT_FALSE(Requested()) << "a new run starts with nothing noted";
  }
  // EXPECT_EXIT runs the block in a child process, so the second signal ends the child and not the
  // test program. The _exit is reached only if that signal did not kill it, and then the check
  // fails.
  EXPECT_EXIT(
      {
        Noted noted(kNotice);
        ::raise(SIGINT);
        ::raise(SIGINT);
        ::_exit(0);
      },
      testing::KilledBySignal(SIGINT), "Abbruch mit Ctrl\\+C\\.");
}

TEST(Interrupt, ACtrlCTheProgramWasStartedToIgnoreStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGINT, &ignore, &before);
  {
    Noted noted(kNotice);
    ::raise(SIGINT);
    EXPECT_FALSE(Requested());
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  ::sigaction(SIGINT, &before, nullptr);
}

TEST(Interrupt, TheHandlerBeforeComesBackAfterTheRun) {
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  { Noted noted(kNotice); }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(Interrupt, TheCodeTheCtrlCInterruptedFindsErrnoAsItLeftIt) {
  // The notice cannot be written (standard error is a pipe nobody reads), so the handler's
  // own write fails and sets errno inside the handler.
  struct sigaction ignore_pipe {};
  // Without this the write to a pipe with no reader would raise SIGPIPE and end the process
  // instead of failing with an errno.
  ignore_pipe.sa_handler = SIG_IGN;
  struct sigaction pipe_before {};
  ::sigaction(SIGPIPE, &ignore_pipe, &pipe_before);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const int saved_stderr = ::dup(STDERR_FILENO);
  ::dup2(ends[1], STDERR_FILENO);
  int seen = 0;
  {
    Noted noted(kNotice);
    // A failed write to such a pipe sets EPIPE, so finding EDOM afterwards shows that the handler
    // restored the value.
    errno = EDOM;
    ::raise(SIGINT);
    seen = errno;
    EXPECT_TRUE(Requested());
  }
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  ::close(ends[1]);
  ::sigaction(SIGPIPE, &pipe_before, nullptr);
  EXPECT_EQ(seen, EDOM);
}

TEST(Interrupt, WhileReadingCtrlCEndsAWaitingReadAndAfterwardsReadsGoOn) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Noted noted(kNotice);
  testing::internal::CaptureStderr();
  ssize_t read_result = 0;
  int read_errno = 0;
  {
    const EndsReading ends_reading;
    // Ctrl+C a moment after the read began to wait for a line nobody types.
    std::thread ctrl_c([self = ::pthread_self()] {
      // The pause lets the main thread get into read. The signal is then sent to that thread, so
      // it is the waiting read that gets interrupted.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::pthread_kill(self, SIGINT);
    });
    char byte = 0;
    read_result = ::read(ends[0], &byte, 1);
    // Saved before the join, which may change errno.
    read_errno = errno;
    ctrl_c.join();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_result, -1);
  EXPECT_EQ(read_errno, EINTR);
  EXPECT_TRUE(Requested());
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  // Noted is still alive here; the end of EndsReading alone has to bring SA_RESTART back.
  EXPECT_NE(after.sa_flags & SA_RESTART, 0) << "reads are started again once reading is over";
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace orvandel::interrupt
