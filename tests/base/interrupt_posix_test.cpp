#include "base/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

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

}  // namespace
}  // namespace orvandel::interrupt
