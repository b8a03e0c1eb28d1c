// Runs the views on the console: raw keys in, frames redrawn in place with ANSI cursor
// movement (up over the previous frame, clear to the end of the screen).
#include "term/prompt.h"

#include <algorithm>
#include <ostream>

#include "base/console.h"
#include "term/keys.h"
#include "term/prompt_view.h"

namespace orvandel::prompt {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Redraws frames over each other. The terminal cursor is hidden while a view runs (the
// views draw their own block cursor), and shown again when the Screen ends, whatever the
// outcome.
class Screen {
 public:
  explicit Screen(std::ostream& out) : out_(out) { out_ << kHideCursor; }
  ~Screen() { out_ << kShowCursor << std::flush; }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Draw(std::string_view frame) {
    if (drawn_) {
      if (lines_up_ > 0) out_ << "\x1b[" << lines_up_ << "A";
      out_ << "\r\x1b[J";
    }
    out_ << frame << std::flush;
    drawn_ = true;
    lines_up_ = static_cast<std::size_t>(std::count(frame.begin(), frame.end(), '\n'));
  }

 private:
  std::ostream& out_;
  bool drawn_ = false;
  std::size_t lines_up_ = 0;  ///< line feeds in the last frame: how far up it starts
};

Error Failure(Outcome outcome) {
  return Error(std::string(outcome == Outcome::Interrupted ? kInterrupt : kEndOfInput));
}

// Runs a view until the user is done (no error) or gives up (the failure); the view holds
// the answer.
template <typename View>
Error RunView(View& view) {
  const console::Console& console = console::Current();
  keys::RawMode raw;
  Screen screen(console.Out());
  screen.Draw(view.Frame());
  for (;;) {
    const Outcome outcome = view.Press(keys::ReadKey(console.In()));
    switch (outcome) {
      case Outcome::Continue:
        screen.Draw(view.Frame());
        break;
      case Outcome::Done:
        screen.Draw(view.Result() + "\n");
        return Error();
      default:
        screen.Draw("");  // the caller reports the failure where the prompt stood
        return Failure(outcome);
    }
  }
}

std::pair<std::string, Error> RunLine(LineView view) {
  if (Error err = RunView(view)) return {std::string(), err};
  return {view.Input(), Error()};
}

}  // namespace

std::pair<std::string, Error> Run(const LinePrompt& prompt) { return RunLine(LineView(prompt)); }

std::pair<std::string, Error> Confirm(const std::string& label) {
  return RunLine(LineView::Confirmation(label));
}

std::pair<std::size_t, Error> Run(const SelectList& list) {
  ListView view(list);
  if (view.TemplateError()) return {0, view.TemplateError()};
  if (Error err = RunView(view)) return {0, err};
  return {view.Chosen(), Error()};
}

}  // namespace orvandel::prompt
