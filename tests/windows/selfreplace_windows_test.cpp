// The replacement of a running program: a copy of a small test program replaces its own
// file while it runs, as the self-update does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "files/selfreplace.h"
#include "windows_test_util.h"

namespace orvandel {
namespace {

using namespace wintest;

// Starts the program and waits for its exit status (-1 when it could not be started).
long RunToEnd(const fs::path& program) {
  std::wstring command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      program.parent_path().c_str(), &si, &pi)) {
    return -1;
  }
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(status);
}

TEST(ReplacingTheRunningProgram, LeavesTheNewBuildInPlaceAndTheOldOneHiddenOrGone) {
  const fs::path dir = FreshFolder(L"Update");
  const fs::path program = dir / L"Orvandel.exe";
  const fs::path old_file = dir / L".Orvandel.exe.old";
  fs::copy_file(ORVANDEL_TEST_CHILD, program);
  const std::string old_build = Content(program);
  const std::string new_build = old_build + "neue Version";
  Write(dir / L"neu.bin", new_build);

  ASSERT_EQ(RunToEnd(program), 0) << Content(dir / L"bericht.txt");
  std::istringstream report(Content(dir / L"bericht.txt"));
  std::string reported_path, outcome;
  std::getline(report, reported_path);
  std::getline(report, outcome);
  EXPECT_EQ(outcome, "ok");
  // The path the program was given (GetModuleFileNameW) holds the folder's umlauts.
  EXPECT_TRUE(
      fs::equivalent(fs::path(std::u8string(reported_path.begin(), reported_path.end())), program))
      << reported_path;

  EXPECT_EQ(Content(program), new_build);
  EXPECT_FALSE(fs::exists(dir / L".Orvandel.exe.new"));
  // Windows does not delete the file of a running program: it stays, hidden alone.
  if (fs::exists(old_file)) {
    EXPECT_EQ(Attributes(old_file), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Content(old_file), old_build);
  }

  // The next update clears the hidden file first; with nothing running it is then deleted.
  ASSERT_FALSE(selfreplace::ReplaceExecutable(Utf8(program), "dritte Version"));
  EXPECT_EQ(Content(program), "dritte Version");
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_FALSE(fs::exists(dir / L".Orvandel.exe.new"));
  fs::remove_all(dir);
}

TEST(ReplacingTheRunningProgram, ExecutablePathIsThisProgram) {
  auto [path, err] = selfreplace::ExecutablePath();
  ASSERT_FALSE(err) << err.Text();
  wchar_t own[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
  EXPECT_EQ(fs::path(std::u8string(path.begin(), path.end())), fs::path(own));
}

}  // namespace
}  // namespace orvandel
