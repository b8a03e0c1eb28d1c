// Start-up time of the real program: from the moment the process is made to the moment the
// main menu has been drawn on its terminal (a pseudo-terminal here), with a complete
// configuration in the working folder. The program pauses one second after its banner by
// design; that pause is measured on its own (the same sleep, timed here) and taken off.
//
//   --program PATH   the program (required)
//   --runs N         measured starts; the median counts (default 10)
//   --floor PATH     also times the first output of this program (one that only loads the
//                    same libraries and prints a line), the floor under the start-up
//   --bare PATH      the same for a program that loads only the C library
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"

namespace orvandel::bench {
namespace {

// The main menu's first frame ends with the details of its first entry, which end with this.
constexpr std::string_view kMenuDrawn = "Zwischenspeicher.";

// A complete configuration: nothing for the assistants to ask. The secrets are written plain;
// the program protects them at its first start, as it does with any hand-written file.
constexpr std::string_view kConfig = R"({
  "Alltron": {
    "Benutzer": "demo@orvandel.ch",
    "Passwort": "alltron-demo"
  },
  "PROFFIX": {
    "Benutzer": "Demo",
    "Datenbank": "DEMODB",
    "Passwort": "9f2c5ed5f3b1b7a4d34d0d35b0a8e6e1c8f1e7c5b3a9d2e4f6a8c0b2d4e6f8a0",
    "Port": "11011",
    "RestApiPasswort": "1b3d5f7a9c0e2a4c6e8a0c2e4a6c8e0a2c4e6a8c0e2a4c6e8a0c2e4a6c8e0a2c",
    "URL": "https://127.0.0.1"
  },
  "Standard": {
    "Artikel": {
      "Ertragskonto": 7000,
      "Steuercode": 101
    },
    "Dokument": {
      "Adresse": 1,
      "Dokumenttyp": "OF",
      "Kondition": 1,
      "Lieferart": "POST"
    }
  }
})";

struct Start {
  double banner_ms = -1;  ///< first output (the banner)
  double menu_ms = -1;    ///< -1: the menu did not show in time
  std::string screen;
};

Start StartOnce(const std::string& program, const std::string& dir) {
  Start result;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  int master = -1;
  const auto t0 = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return result;
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = t0 + std::chrono::seconds(15);
  char buf[4096];
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) break;
    const ssize_t got = read(master, buf, sizeof buf);
    if (got <= 0) break;
    if (result.banner_ms < 0) result.banner_ms = MillisSince(t0);
    result.screen.append(buf, static_cast<std::size_t>(got));
    if (result.screen.find(kMenuDrawn) != std::string::npos) {
      result.menu_ms = MillisSince(t0);
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return result;
}

}  // namespace
}  // namespace orvandel::bench

int main(int argc, char** argv) {
  using namespace orvandel::bench;
  std::string program = Flag(argc, argv, "--program", "");
  if (!program.empty()) program = std::filesystem::absolute(program).string();
  const int runs = std::stoi(Flag(argc, argv, "--runs", "10"));
  if (program.empty()) {
    std::cerr << "usage: startup_bench --program PATH [--runs N]\n";
    return 2;
  }
  char pattern[] = "/tmp/orvandel-bench-start-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  std::ofstream(dir + "/config-alltron.json", std::ios::binary) << kConfig;

  // The first start protects the secrets in the file and warms the caches; it is not counted.
  const Start first = StartOnce(program, dir);
  if (first.menu_ms < 0) {
    std::cerr << "the main menu did not show; the screen was:\n" << first.screen << "\n";
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::vector<double> starts;
  std::vector<double> banners;
  for (int i = 0; i < runs; ++i) {
    const Start s = StartOnce(program, dir);
    if (s.menu_ms < 0) {
      std::cerr << "the main menu did not show\n";
      std::filesystem::remove_all(dir);
      return 1;
    }
    starts.push_back(s.menu_ms);
    banners.push_back(s.banner_ms);
  }
  // The first output of a program that does nothing else, the median of its starts.
  const auto first_output = [&](const std::string& flag) {
    std::vector<double> times;
    std::string path = Flag(argc, argv, flag, "");
    if (path.empty()) return 0.0;
    path = std::filesystem::absolute(path).string();
    for (int i = 0; i < runs; ++i) {
      const Start s = StartOnce(path, dir);
      if (s.banner_ms >= 0) times.push_back(s.banner_ms);
    }
    return Median(times);
  };
  const double floor_ms = first_output("--floor");
  const double bare_ms = first_output("--bare");
  std::filesystem::remove_all(dir);

  // The pause, as the program makes it.
  std::vector<double> pauses;
  for (int i = 0; i < std::min(runs, 3); ++i) {
    const auto t = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    pauses.push_back(MillisSince(t));
  }
  const double start_ms = Median(starts);
  const double pause_ms = Median(pauses);
  ResultLine("startup")
      .Int("runs", runs)
      .Num("start_to_menu_ms", start_ms)
      .Num("pause_ms", pause_ms)
      .Num("beyond_pause_ms", start_ms - pause_ms)
      .Num("start_to_banner_ms", Median(banners))
      .Num("after_pause_ms", start_ms - pause_ms - Median(banners))
      .Num("floor_ms", floor_ms)
      .Num("bare_ms", bare_ms)
      .List("runs_ms", starts)
      .Print();
  return 0;
}
