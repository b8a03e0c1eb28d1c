// Paths with umlauts through our wide-character file steps.
#include <gtest/gtest.h>

#include "files/atomic_file.h"
#include "files/selfreplace.h"
#include "windows_test_util.h"

namespace orvandel {
namespace {

using namespace wintest;

TEST(WideCharPaths, FilesNamedWithUmlautsAreCreatedReplacedRenamedHiddenAndDeleted) {
  const fs::path dir = FreshFolder(L"Pfade");
  const fs::path first = dir / L"ä ö ü.txt";
  const fs::path second = dir / L"Größe ÄÖÜ ß.txt";
  const selfreplace::FileOps ops = selfreplace::SystemFileOps();

  // An Error converts to true when something failed, so ASSERT_FALSE here demands success.
  ASSERT_FALSE(ops.write_executable(Utf8(first), "eins", "")) << Utf8(first);
  EXPECT_EQ(Content(first), "eins");
  ASSERT_FALSE(atomic_file::Replace(Utf8(first), "zwei"));
  EXPECT_EQ(Content(first), "zwei");

  ASSERT_FALSE(ops.rename(Utf8(first), Utf8(second)));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(Content(second), "zwei");

  ASSERT_FALSE(ops.hide(Utf8(second)));
  // The comparison is exact: hiding must leave the hidden flag and no other, apart from the
  // archive flag that the helper masks out.
  EXPECT_EQ(Attributes(second), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  ASSERT_FALSE(ops.remove(Utf8(second)));
  EXPECT_FALSE(fs::exists(second));
  // An empty folder also shows that writing and replacing left no temporary file behind.
  EXPECT_TRUE(fs::is_empty(dir));

  // Failures name the path as the user wrote it.
  const Error err = ops.rename(Utf8(first), Utf8(second));
  // By now neither name exists, so the rename must fail, and so must the removal below.
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find(Utf8(first)), std::string::npos) << err.Text();
  EXPECT_TRUE(ops.remove(Utf8(first)));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvandel
