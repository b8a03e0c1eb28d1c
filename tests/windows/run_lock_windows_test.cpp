// The run lock of a configuration on Windows: the lock belongs to the file, not to a name, and
// the locked file stays open to readers, editors and the menu's replacement of it.
#include <gtest/gtest.h>

#include "files/atomic_file.h"
#include "files/run_lock.h"
#include "windows_test_util.h"

namespace orvandel {
namespace {

using namespace wintest;
using State = files::RunLock::State;

TEST(WindowsRunLock, TheLockedConfigurationStaysReadableAndEveryNameOfItIsOneLock) {
  const fs::path dir = FreshFolder(L"Sperre");
  const fs::path config = dir / L"config-alltron.json";
  Write(config, "{\"alt\":1}\n");
  fs::create_directories(dir / L"andere");
  const fs::path link = dir / L"andere" / L"kopie.json";
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), config.c_str(), nullptr));
  {
    const files::RunLock held = files::RunLock::Take(Utf8(config));
    ASSERT_EQ(held.state(), State::kHeld) << held.error().Text();
    EXPECT_EQ(files::RunLock::Take(Utf8(config)).state(), State::kTakenByAnother);
    EXPECT_EQ(files::RunLock::Take(Utf8(link)).state(), State::kTakenByAnother);
    EXPECT_EQ(files::RunLock::Take(Utf8(dir / L"andere" / L".." / L"config-alltron.json")).state(),
              State::kTakenByAnother);

    // Read and written in place as an editor does, while the run holds it.
    EXPECT_EQ(Content(config), "{\"alt\":1}\n");
    HANDLE editor = CreateFileW(config.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(editor, INVALID_HANDLE_VALUE) << GetLastError();
    char bytes[64] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(editor, bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ(std::string(bytes, got), "{\"alt\":1}\n");
    CloseHandle(editor);

    // The lock file cannot be taken away while the run holds it.
    const fs::path lock_file = dir / L"config-alltron.json.lock";
    EXPECT_TRUE(fs::exists(lock_file));
    EXPECT_FALSE(DeleteFileW(lock_file.c_str()));
    EXPECT_TRUE(fs::exists(lock_file));

    // The menu saves the configuration while the run works; the lock stays with the run.
    const atomic_file::Outcome saved = atomic_file::Write(Utf8(config), "{\"neu\":1}\n", {});
    ASSERT_FALSE(saved.error) << saved.error.Text();
    EXPECT_EQ(Content(config), "{\"neu\":1}\n");
    EXPECT_EQ(files::RunLock::Take(Utf8(config)).state(), State::kTakenByAnother);
    EXPECT_EQ(files::RunLock::Take(Utf8(link)).state(), State::kTakenByAnother);
  }
  EXPECT_EQ(files::RunLock::Take(Utf8(link)).state(), State::kHeld);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvandel
