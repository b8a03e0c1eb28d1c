// orvandel-sim: see simulator.h. Ctrl+C or SIGTERM stops every peer cleanly.
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/simulator/simulator.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_clear_shop_faults{false};

extern "C" void OnSignal(int) { g_stop.store(true); }
extern "C" void OnClearFaults(int) { g_clear_shop_faults.store(true); }

}  // namespace

int main(int argc, char** argv) {
  using namespace orvandel::simulator;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto [options, err] = ParseOptions(args);
  if (err) {
    std::cerr << "orvandel-sim: " << err.Text() << "\n\n" << Usage();
    return 2;
  }
  if (options.help) {
    std::cout << Usage();
    return 0;
  }
  if (!options.write_demo_config.empty()) {
    if (orvandel::Error e = WriteDemoConfig(options.write_demo_config, options.erp_port)) {
      std::cerr << "orvandel-sim: " << e.Text() << "\n";
      return 1;
    }
    std::cout << "Demo-Konfiguration geschrieben: " << options.write_demo_config
              << "/config-alltron.json\n";
    return 0;
  }
  // Started in the background by a script, the simulator finds Ctrl+C ignored and keeps it
  // so: Ctrl+C in the program of the same terminal is not meant for it (the script stops it
  // with SIGTERM).
  if (std::signal(SIGINT, OnSignal) == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGUSR1, OnClearFaults);
  return Run(options, g_stop, std::cout, std::cerr, &g_clear_shop_faults);
}
