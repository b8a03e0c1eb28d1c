// Crash safety of the files the program writes: a writer is killed (SIGKILL) at random
// moments, hundreds of times, and after every kill each file is either the old or the new
// complete version, and the executable's name always holds a program that runs. The moments
// come from a seed that each test prints; ORVANDEL_CRASH_SEED=<seed> repeats them. A test
// whose kills all missed the writes (before the first or between two) proves nothing and
// fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../configurator/config_fixture.h"
#include "configurator/file.h"
#include "configurator/record.h"
#include "crash_files.h"
#include "files/secret.h"
#include "files/selfreplace.h"

extern char** environ;

namespace orvandel {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 80;
// Kills land anywhere in the first few writes of a run.
constexpr int kMaxDelayUs = 20'000;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the writer, waits until it is about to write, lets it write for delay_us and kills
// it; with delay_us < 0 it runs to its end. Returns false (with a failure) when it could not
// be run or did not get ready. Counts in kills_in_write a kill that landed while a write was
// under way.
bool RunWriter(const std::vector<std::string>& args, int delay_us, int* kills_in_write = nullptr) {
  std::vector<std::string> all = {CRASH_WRITER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    ADD_FAILURE() << "cannot start " << argv[0];
    return false;
  }
  // "ready\n" comes once the writer has read the file and is about to write.
  std::string line;
  char c;
  pollfd p{pipe_fds[0], POLLIN, 0};
  while (line != "ready\n" && ::poll(&p, 1, 60'000) > 0 && ::read(pipe_fds[0], &c, 1) == 1)
    line += c;
  if (line != "ready\n") {
    ::close(pipe_fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "writer did not get ready: " << line;
    return false;
  }
  if (delay_us >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The marks it printed: "w" when a write began, "d" when it was done.
  char last = 0;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) last = buffer[n - 1];
  ::close(pipe_fds[0]);
  if (kills_in_write && WIFSIGNALED(status) && last == 'w') ++*kills_in_write;
  if (delay_us < 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    ADD_FAILURE() << "writer failed with status " << status;
    return false;
  }
  return true;
}

class CrashSafety : public testing::ConfigDirTest {
 protected:
  void SetUp() override {
    testing::ConfigDirTest::SetUp();
    const char* given = std::getenv("ORVANDEL_CRASH_SEED");
    seed_ =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    rng_.seed(seed_);
    RecordProperty("seed", std::to_string(seed_));
    std::printf("crash-safety seed %u (repeat with ORVANDEL_CRASH_SEED=%u)\n", seed_, seed_);
  }
  int Delay() { return std::uniform_int_distribution<int>(0, kMaxDelayUs)(rng_); }

  unsigned seed_ = 0;
  std::mt19937 rng_;
  int kills_in_write_ = 0;
};

// Each setter writes the whole file: killed at any moment, the file is one of the versions
// the setters wrote, one after the other, and is never missing, cut or mixed.
TEST_F(CrashSafety, ConfigurationFileIsAlwaysAWholeVersion) {
  WriteFile(
      R"({"alltron":{"benutzer":"KUNDE","passwort":"P0"},)"
      R"("proffix":{"benutzer":"U0","datenbank":"D0","port":"8999","url":"https://erp.example.ch"},)"
      R"("standard":{"artikel":{"ertragskonto":7000,"steuercode":101},)"
      R"("dokument":{"adresse":"1","dokumenttyp":"OF","kondition":"1","lieferart":"POST"}}})");
  ::chmod("config-alltron.json", 0644);
  long last = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(RunWriter({"config", dir_}, Delay(), &kills_in_write_));
    struct stat st {};
    ASSERT_EQ(::stat("config-alltron.json", &st), 0) << "round " << round;
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    configurator::ResetStore();
    const Error err = configurator::setConfig();
    ASSERT_FALSE(err) << "round " << round << ": " << err.Text() << "\n"
                      << ReadFile("config-alltron.json");
    const configurator::Config config = configurator::GetConfig();
    const long user = crash::ConfigGeneration(config.PROFFIX.Benutzer);
    const long password = crash::ConfigGeneration(configurator::GetAlltronPassword());
    const long database = crash::ConfigGeneration(config.PROFFIX.Datenbank);
    // The setters run in this order: user, password, database.
    ASSERT_TRUE(user >= last && user >= password && password >= database && database >= user - 1)
        << "round " << round << ": " << user << " " << password << " " << database;
    EXPECT_EQ(config.Alltron.Benutzername, "KUNDE");
    EXPECT_EQ(config.PROFFIX.URL, "https://erp.example.ch");
    EXPECT_EQ(config.Standard.Artikel.Steuercode, 101);
    EXPECT_EQ(config.Standard.Dokument.Lieferart, "POST");
    last = user;
  }
  EXPECT_GT(last, 0) << "no kill came after a write";
  EXPECT_GT(kills_in_write_, 0) << "no kill landed during a write (seed " << seed_ << ")";
  configurator::ResetStore();
}

// The CSV export's writer and the atomic file writer: killed at any moment, the file is one
// whole generation, never older than before.
TEST_F(CrashSafety, ReplacedFilesAreAlwaysAWholeVersion) {
  struct Writer {
    const char* mode;
    const char* file;
    std::string (*content)(long);
    long (*generation)(std::string_view);
  };
  const Writer writers[] = {
      {"csv", "export-alltron-artikel.csv", crash::CsvText, crash::CsvGeneration},
      {"atomic", "atomic.txt", crash::Version, crash::Generation},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.mode);
    const std::string path = dir_ + "/" + w.file;
    WriteFile(w.content(0), path);
    long last = 0;
    int in_write = 0;
    for (int round = 0; round < kRounds; ++round) {
      const int before = kills_in_write_;
      ASSERT_TRUE(RunWriter({w.mode, path}, Delay(), &kills_in_write_));
      in_write += kills_in_write_ - before;
      const long g = w.generation(Contents(path));
      ASSERT_GE(g, last) << "round " << round << ": the file is no whole version";
      last = g;
    }
    EXPECT_GT(last, 0) << "no kill came after a write";
    EXPECT_GT(in_write, 0) << "no kill landed during a write (seed " << seed_ << ")";
    ASSERT_TRUE(RunWriter({w.mode, path, "2"}, -1));
    EXPECT_EQ(w.generation(Contents(path)), last + 2);
  }
}

// The running program replaces its own executable: killed at any moment, the executable's
// name holds a complete program that runs, the old one or the new one.
TEST_F(CrashSafety, ExecutableNameAlwaysHoldsAProgramThatRuns) {
  const std::string target = dir_ + "/orvandel";
  WriteFile(crash::Version(0), target);
  ::chmod(target.c_str(), 0755);
  long last = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(RunWriter({"selfreplace", target}, Delay(), &kills_in_write_));
    const long g = crash::Generation(Contents(target));
    ASSERT_GE(g, last) << "round " << round << ": the executable is no whole version";
    last = g;
    FILE* run = ::popen(("'" + target + "' 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    char buffer[256] = {0};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, run);
    const int status = ::pclose(run);
    EXPECT_EQ(std::string(buffer, n), "GEN " + std::to_string(g) + "\n") << "round " << round;
    ASSERT_EQ(status, 0) << "round " << round;
  }
  EXPECT_GT(last, 0) << "no kill came after a write";
  EXPECT_GT(kills_in_write_, 0) << "no kill landed during a write (seed " << seed_ << ")";
  // A run to its end clears what killed runs left beside the executable.
  ASSERT_TRUE(RunWriter({"selfreplace", target, "1"}, -1));
  EXPECT_EQ(crash::Generation(Contents(target)), last + 1);
  EXPECT_FALSE(fs::exists(selfreplace::NewPath(target)));
  EXPECT_FALSE(fs::exists(selfreplace::OldPath(target)));
}

// The steps with a second name for the old executable: failures leave the executable's name
// with the old build, and a file system without hard links falls back to renaming.
TEST_F(CrashSafety, ReplacementWithASecondNameRollsBackFailedSteps) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::set<std::string> failing;  // "link", "rename <from-name>", "remove"
    std::string error;
    Files folder;
  };
  const Case cases[] = {
      {"every step works", {}, "", {{"orvandel", "new build"}}},
      {"no hard links: renamed instead", {"link"}, "", {{"orvandel", "new build"}}},
      {"new file cannot be renamed over the executable: the download is removed",
       {"rename .orvandel.new"},
       "rename .orvandel.new failed",
       {{"orvandel", "old build"}}},
      {"second name cannot be removed: it stays",
       {"remove"},
       "",
       {{"orvandel", "new build"}, {".orvandel.old", "old build"}}},
  };
  const std::string target = dir_ + "/bin/orvandel";
  for (const auto& c : cases) {
    fs::remove_all(dir_ + "/bin");
    fs::create_directories(dir_ + "/bin");
    WriteFile("old build", target);
    const selfreplace::FileOps real = selfreplace::SystemFileOps();
    selfreplace::FileOps ops = real;
    bool target_missing = false;
    ops.link = [&](const std::string& from, const std::string& to) {
      return c.failing.count("link") ? Error("link failed") : real.link(from, to);
    };
    ops.rename = [&](const std::string& from, const std::string& to) {
      const std::string step = "rename " + fs::path(from).filename().string();
      if (c.failing.count(step)) return Error(step + " failed");
      const Error err = real.rename(from, to);
      if (!c.failing.count("link")) target_missing |= !fs::exists(target);
      return err;
    };
    ops.remove = [&](const std::string& path) {
      return c.failing.count("remove") ? Error("remove failed") : real.remove(path);
    };
    const Error err = selfreplace::ReplaceExecutable(target, "new build", ops);
    EXPECT_EQ(err ? err.message() : "", c.error) << c.name;
    Files folder;
    for (const auto& e : fs::directory_iterator(dir_ + "/bin")) {
      folder[e.path().filename().string()] = Contents(e.path());
    }
    EXPECT_EQ(folder, c.folder) << c.name;
    EXPECT_FALSE(target_missing) << c.name;
  }
}

}  // namespace
}  // namespace orvandel
