// Runs the views on the console: raw keys in, frames redrawn in place with ANSI cursor
// movement (up over the previous frame, clear to the end of the screen).
#include "term/prompt.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "base/console.h"
#include "base/screen_layout.h"
#include "term/keys.h"
#include "term/prompt_view.h"

namespace orvandel::prompt {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Redraws frames over each other. The terminal cursor is hidden while a view runs (the
// views draw their own block cursor), and shown again when the Screen ends, whatever the
// outcome. A redraw goes back to the row and column where the first frame started: text
// printed before it on the same line stays. With the terminal's width known, the rows a
// frame took are counted as the terminal wrapped them (the width is read again for every
// redraw, so a resized window works too); without it, by the frame's line feeds.
class Screen {
 public:
  explicit Screen(const console::Console& console)
      : console_(console), out_(console.Out()), before_(console.Line()) {
    out_ << kHideCursor;
  }
  ~Screen() { out_ << kShowCursor << std::flush; }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Draw(std::string_view frame) {
    if (drawn_) Return();
    out_ << frame << std::flush;
    drawn_ = true;
    last_.assign(frame);
  }

 private:
  // Moves the cursor back to where the last frame started and clears from there on.
  void Return() {
    const std::size_t width = console_.Columns();
    std::size_t up = static_cast<std::size_t>(std::count(last_.begin(), last_.end(), '\n'));
    std::size_t column = 0;
    if (width > 0) {
      // Text that filled its row exactly leaves the cursor waiting at the right edge: the
      // frame then began at the left edge of the next row.
      const console::Spot start{0, console::Advance(before_, {}, width).col};
      const std::size_t first_row = start.col >= width ? 1 : 0;
      const std::size_t end_row = console::Advance(last_, start, width).row;
      up = end_row > first_row ? end_row - first_row : 0;
      column = first_row == 0 ? start.col : 0;
    }
    if (up > 0) out_ << "\x1b[" << up << "A";
    out_ << "\r";
    if (column > 0) out_ << "\x1b[" << column << "C";
    out_ << "\x1b[J";
  }

  const console::Console& console_;
  std::ostream& out_;
  std::string before_;  ///< what the line held before the first frame
  bool drawn_ = false;
  std::string last_;  ///< the last frame drawn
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
  Screen screen(console);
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
