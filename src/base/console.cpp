#include "base/console.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace orvandel::console {

namespace {
Console& StandardConsole() {
  static Console standard(std::cin, std::cout, std::cerr, IsTerminal(0));
  return standard;
}
Console* current = nullptr;
std::function<void()>& RestoreHook() {
  static std::function<void()> hook;
  return hook;
}
std::function<void(int)>& ExitHandler() {
  static std::function<void(int)> handler;
  return handler;
}
}  // namespace

Console::Console(std::istream& in, std::ostream& out, std::ostream& err, bool interactive)
    : in_(&in), out_(&out), err_(&err), interactive_(interactive) {}

Console& Current() { return current ? *current : StandardConsole(); }

ScopedConsole::ScopedConsole(std::istream& in, std::ostream& out, std::ostream& err)
    : previous_(current), own_(in, out, err, false) {
  current = &own_;
}

ScopedConsole::~ScopedConsole() { current = previous_; }

void SetRestoreHook(std::function<void()> hook) { RestoreHook() = std::move(hook); }

void SetExitHandler(std::function<void(int)> handler) { ExitHandler() = std::move(handler); }

void Exit(int status) {
  Current().Out().flush();
  Current().Err().flush();
  if (RestoreHook()) RestoreHook()();
  if (ExitHandler()) ExitHandler()(status);
  std::exit(status);
}

}  // namespace orvandel::console
