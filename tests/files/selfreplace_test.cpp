/*
 * Exercises replacing a program's file on disk with new bytes. The fixture gives each test a fresh
 * folder with one target file, and the tests compare folder contents by name and bytes, so a
 * helper file left behind fails them just as wrong content does. Some tests run with the real file
 * operations. Others pass a FileOps table in which chosen steps are swapped for failing ones while
 * the remaining calls go through to the system, which shows what is undone and what is reported.
 */
#include "files/selfreplace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "tests/support/scratch_dir.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

// The helper name is the file name with a dot in front and a suffix behind, with the folder part
// kept as it was. The third line expects a backslash to count as a folder separator too, and a
// bare name stays relative.
TEST(SelfReplaceNames, TheHelperFilesLieBesideTheTarget) {
  EXPECT_EQ(selfreplace::NewPath("/opt/orvandel/orvandel"), "/opt/orvandel/.orvandel.new");
  EXPECT_EQ(selfreplace::OldPath("/opt/orvandel/orvandel"), "/opt/orvandel/.orvandel.old");
  EXPECT_EQ(selfreplace::OldPath("C:\\Tools\\Orvandel.exe"), "C:\\Tools\\.Orvandel.exe.old");
  EXPECT_EQ(selfreplace::NewPath("orvandel"), ".orvandel.new");
}

TEST(SelfReplaceNames, ExecutablePathIsTheRunningProgram) {
  auto [path, err] = selfreplace::ExecutablePath();
  ASSERT_FALSE(err) << err.Text();
  // canonical() resolves the /proc link to the real file, so the returned path must be free of
  // symbolic links as well.
  EXPECT_EQ(fs::path(path), fs::canonical("/proc/self/exe"));
}

class SelfReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestDir("orvandel-selfreplace");
    target_ = (dir_ / "orvandel").string();
    Write(target_, "old build");
    // A file created through ofstream has no execute bits, so 0750 can be told apart from a
    // default mode when a test checks that the mode was carried over.
    fs::permissions(target_, fs::perms(0750));
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every file of the folder with its content.
  std::map<std::string, std::string> Folder() const {
    // The map sorts by name, so the order in which the directory lists its entries does not
    // matter. Dot files are included, and a symbolic link to a file appears under its own name
    // with the content of the file it points at.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  fs::path dir_;
  std::string target_;
};

TEST_F(SelfReplace, NewBytesTakeTheExecutablesNameAndNothingIsLeftBeside) {
  Write(dir_ / ".orvandel.old", "stale file of an earlier update");
  ASSERT_FALSE(selfreplace::ReplaceExecutable(target_, "new build"));
  EXPECT_EQ(Folder(), (std::map<std::string, std::string>{{"orvandel", "new build"}}));
  EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0750));
}

TEST_F(SelfReplace, NewFileTakesTheExecutablesModeWhateverTheCreationMask) {
  // The set-user-ID bit of 04755 is expected to be dropped. The 0755 row shows why the mode cannot
  // merely be passed at creation: under the mask 077 it would come out as 0755 & ~077 = 0700.
  const struct {
    unsigned mode, want;
  } cases[] = {{0750, 0750}, {0700, 0700}, {0755, 0755}, {04755, 0755}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(target_.c_str(), c.mode), 0);
    // The mask belongs to the whole process. It is put back before the assertions, because a
    // failing ASSERT leaves the test at once and later tests would inherit 077.
    const mode_t previous = ::umask(077);
    const Error err = selfreplace::ReplaceExecutable(target_, "new build");
    ::umask(previous);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(c.want)) << std::oct << c.mode;
  }
}

// A link planted under the download's name is not written through: the file it points at
// stays as it was.
TEST_F(SelfReplace, LinkPlantedAsTheNewFileIsNotFollowed) {
  Write(dir_ / "victim", "victim");
  fs::create_symlink(dir_ / "victim", dir_ / ".orvandel.new");
  ASSERT_FALSE(selfreplace::ReplaceExecutable(target_, "new build"));
  // A surviving link would show up here as a third entry, so this also proves that the link itself
  // is gone.
  EXPECT_EQ(Folder(),
            (std::map<std::string, std::string>{{"orvandel", "new build"}, {"victim", "victim"}}));

  // Where it cannot make way, creating the new file fails and nothing is written.
  const selfreplace::FileOps real = selfreplace::SystemFileOps();
  selfreplace::FileOps ops = real;
  ops.remove = [](const std::string&) { return Error("remove failed"); };
  // The first replacement used up the planted link, so it has to be made again.
  fs::create_symlink(dir_ / "victim", dir_ / ".orvandel.new");
  const Error err = selfreplace::ReplaceExecutable(target_, "newer build", ops);
  // The failed removal is not what gets reported. The error comes from the creation step, which
  // refuses a name that already exists even when it is a link.
  EXPECT_EQ(err.Text(), "Datei " + (dir_ / ".orvandel.new").string() +
                            " kann nicht erstellt werden: File exists");
  EXPECT_EQ(Folder()["victim"], "victim");
  // The target still holds the result of the first replacement, not "newer build".
  EXPECT_EQ(Folder()["orvandel"], "new build");
}

TEST(ExecutableFormat, OnlyThisPlatformsExecutablesAreTaken) {
  EXPECT_EQ(selfreplace::ExecutableFormat(), "ELF");
  // Builds a minimal PE layout: "MZ" at the start, the offset 0x40 stored at 0x3c, and the
  // signature at 0x40. Its rejection is therefore due to the format and not to a broken header.
  std::string pe(0x80, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3c] = 0x40;
  // The explicit length 4 keeps the two zero bytes; without it the string would end after "PE".
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  // In the ELF rows \x7f stands in a literal of its own, because the following E is a hex digit
  // and would be read as part of the escape.
  const struct {
    const char* name;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"ELF header",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7) +
           std::string(64, '\0'),
       true},
      {"PE file", pe, false},
      {"MZ alone", "MZ" + std::string(100, '\0'), false},
      {"shell script", "#!/bin/sh\necho neu\n", false},
      {"HTML error page", "<!DOCTYPE html>\n<html></html>", false},
      {"cut ELF magic",
       "\x7f"
       "EL",
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selfreplace::IsPlatformExecutable(c.bytes), c.taken) << c.name;
  }
}

// Each case makes some file steps fail and says what the folder then holds.
TEST_F(SelfReplace, FailedStepsAreRolledBackOrReported) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    // A rename is keyed by the name it starts from, so "rename .orvandel.old" hits just the way
    // back, not the step that moved the executable aside.
    std::set<std::string> failing;  // "write", "rename <from-name>", "remove", "hide"
    std::string error;              // with DIR for the folder
    Files folder;
    bool hidden;
  };
  const Case cases[] = {
      {"new file cannot be written", {"write"}, "write failed", {{"orvandel", "old build"}}, false},
      {"executable cannot be renamed: the download is removed",
       {"rename orvandel"},
       "rename orvandel failed",
       {{"orvandel", "old build"}},
       false},
      {"new file cannot be renamed: old one is put back, the download removed",
       {"rename .orvandel.new"},
       "rename .orvandel.new failed",
       {{"orvandel", "old build"}},
       false},
      {"neither rename works: both failures reported",
       {"rename .orvandel.new", "rename .orvandel.old"},
       "rename .orvandel.new failed; die bisherige Version konnte nicht zurückgeholt werden: "
       "rename .orvandel.old failed",
       {{".orvandel.old", "old build"}},
       false},
      {"old file cannot be deleted: it is hidden",
       {"remove"},
       "",
       {{"orvandel", "new build"}, {".orvandel.old", "old build"}},
       true},
      {"old file can be neither deleted nor hidden: still no error",
       {"remove", "hide"},
       "",
       {{"orvandel", "new build"}, {".orvandel.old", "old build"}},
       false},
  };
  for (const auto& c : cases) {
    // The cases leave different files behind, so the folder is rebuilt before each one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write(target_, "old build");

    const selfreplace::FileOps real = selfreplace::SystemFileOps();
    std::string hidden;
    selfreplace::FileOps ops = real;
    ops.link = nullptr;  // the steps by renaming, as where no second name can be made
    ops.write_executable = [&](const std::string& path, std::string_view bytes,
                               const std::string& like) {
      return c.failing.count("write") ? Error("write failed")
                                      : real.write_executable(path, bytes, like);
    };
    ops.rename = [&](const std::string& from, const std::string& to) {
      const std::string step = "rename " + fs::path(from).filename().string();
      return c.failing.count(step) ? Error(step + " failed") : real.rename(from, to);
    };
    ops.remove = [&](const std::string& path) {
      return c.failing.count("remove") ? Error("remove failed") : real.remove(path);
    };
    ops.hide = [&](const std::string& path) {
      if (c.failing.count("hide")) return Error("hide failed");
      // The path is recorded without calling the real function, so the old file stays visible in
      // the folder and the call can be checked separately.
      hidden = path;
      return Error();
    };

    const Error err = selfreplace::ReplaceExecutable(target_, "new build", ops);
    EXPECT_EQ(err ? err.message() : "", c.error) << c.name;
    EXPECT_EQ(Folder(), c.folder) << c.name;
    EXPECT_EQ(hidden, c.hidden ? (dir_ / ".orvandel.old").string() : "") << c.name;
  }
}

TEST_F(SelfReplace, ErrorsOfTheSystemNameTheFiles) {
  // Neither the folder nor the file exists. The expected message names the executable and reading,
  // so that step has to fail before a new file is attempted.
  const std::string missing = (dir_ / "gone" / "orvandel").string();
  const Error err = selfreplace::ReplaceExecutable(missing, "new build");
  EXPECT_EQ(err.Text(),
            "Datei " + missing + " kann nicht gelesen werden: No such file or directory");
}

}  // namespace
}  // namespace orvandel
