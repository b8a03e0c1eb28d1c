// The line prompt, the yes/no prompt and the selection list as views: keys change their
// state, Frame() draws it. Scrolling follows the cursor: the window moves only when the
// highlight leaves it, and then just far enough to show it again.
#include "term/prompt_view.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace orvandel::prompt {

namespace {

using text::Colorize;

std::string Bold(std::string_view s) { return Colorize(text::kBold, s); }
std::string Faint(std::string_view s) { return Colorize(text::kFaint, s); }

// Removes the last UTF-8 character (continuation bytes and their lead byte together).
void DropLastCharacter(std::string& s) {
  // On an empty string, size() - 1 below would wrap around.
  if (s.empty()) return;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte: "Zoë" ends in C3 AB, so cut
  // goes from 3 to 2 and "Zo" remains. The test for 0 keeps the index in range even when no lead
  // byte is found.
  std::size_t cut = s.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.erase(cut);
}

// Parses one of the list's templates, keeping the first fault.
templates::Template ParseInto(std::string_view source, Error& first_error) {
  auto [parsed, err] = templates::Template::Parse(source);
  // A failed Parse yields an empty template, so the caller can go on parsing the others after a
  // fault.
  if (err && !first_error) first_error = err;
  // A structured binding is not moved implicitly on return; without std::move the template would
  // be copied.
  return std::move(parsed);
}

std::string DefaultHelp(bool searchable) {
  std::string help = Faint("Use the arrow keys to navigate:") + " " + Faint("↓") + " " +
                     Faint("↑") + " " + Faint("→") + " " + Faint("←");
  if (searchable) help += " " + Faint("and") + " " + Faint("/") + " " + Faint("toggles search");
  return help;
}

}  // namespace

// ---- line prompt ----

LineView::LineView(LinePrompt prompt) : prompt_(std::move(prompt)) {
  // Reads prompt_ because the parameter has been moved from. The default counts as typed text:
  // Backspace shortens it and Enter validates it.
  input_ = prompt_.default_text;
}

// The view does not interpret the answer; it stays as typed text in Input().
LineView LineView::Confirmation(std::string label) {
  LinePrompt prompt;
  prompt.label = std::move(label);
  LineView view(std::move(prompt));
  view.confirm_ = true;
  return view;
}

Outcome LineView::Press(const keys::Key& key) {
  show_message_ = false;  // the message stays only until the next key
  switch (key.kind) {
    case keys::Kind::Char:
      input_ += key.text;
      return Outcome::Continue;
    case keys::Kind::Backspace:
      DropLastCharacter(input_);
      return Outcome::Continue;
    case keys::Kind::Enter:
      if (prompt_.validate) {
        if (Error err = prompt_.validate(input_)) {
          message_ = err.message();
          show_message_ = true;
          return Outcome::Continue;
        }
      }
      return Outcome::Done;
    case keys::Kind::Interrupt:
      return Outcome::Interrupted;
    case keys::Kind::EndOfInput:
      // Ctrl+D ends input only on an empty line; the stream's end always does.
      if (!key.text.empty() && !input_.empty()) return Outcome::Continue;
      return Outcome::EndOfInput;
    default:
      return Outcome::Continue;  // the cursor stays at the end; other keys do nothing
  }
}

std::string LineView::Frame() const {
  std::string shown = prompt_.mask ? std::string(input_.size(), prompt_.mask) : input_;
  std::string line;
  if (confirm_) {
    line =
        Bold(Colorize(text::kBlue, "?")) + " " + Bold(prompt_.label) + " " + Faint("[y/N]") + " ";
  } else {
    // Validation runs on every draw so that the icon follows the typing; a validator should
    // therefore be quick and free of side effects.
    const bool accepted = !prompt_.validate || !prompt_.validate(input_);
    const std::string icon = accepted ? Colorize(text::kGreen, "v") : Colorize(text::kRed, "x");
    line = Bold(icon) + " " + Bold(prompt_.label) + Bold(":") + " ";
  }
  line += shown;
  line += kBlockCursor;
  if (show_message_) {
    line += "\n" + Colorize(text::kRed, ">>") + " " + Colorize(text::kRed, message_);
  }
  return line;
}

std::string LineView::Result() const {
  // The mask applies here too, so a masked input does not become readable once the prompt ends.
  std::string shown = prompt_.mask ? std::string(input_.size(), prompt_.mask) : input_;
  return Faint(prompt_.label) + Faint(":") + " " + shown;
}

// ---- selection list ----

ListView::ListView(const SelectList& list) : list_(&list) {
  const ListTemplates& t = list.templates;
  // The "." in the heading reads the field with the empty name, which Frame() fills with the
  // list's label.
  label_ = ParseInto(t.label.empty() ? "{{ \"?\" | blue }} {{ . }}: " : t.label, error_);
  active_ =
      ParseInto(t.active.empty() ? "{{ \"▸\" | bold }} {{ .Name | bold }}" : t.active, error_);
  inactive_ = ParseInto(t.inactive.empty() ? "  {{ .Name }}" : t.inactive, error_);
  selected_ = ParseInto(t.selected.empty() ? "{{ \"v\" | green }} {{ .Name | faint }}" : t.selected,
                        error_);
  details_ = ParseInto(t.details, error_);
  if (t.help.empty()) {
    help_ = ParseInto(DefaultHelp(static_cast<bool>(list.searcher)), error_);
  } else {
    help_ = ParseInto(t.help, error_);
  }
  Search();
}

void ListView::Search() {
  scope_.clear();
  for (std::size_t i = 0; i < list_->items.size(); ++i) {
    // An empty search_ skips the searcher call, which a list without a searcher relies on; Press()
    // lets search_ grow only in search mode, and that mode needs a searcher.
    if (search_.empty() || list_->searcher(search_, i)) scope_.push_back(i);
  }
  // The old positions may lie beyond the new scope_, so both go back to the top.
  cursor_ = 0;
  start_ = 0;
}

void ListView::Next() {
  if (cursor_ + 1 >= scope_.size()) return;
  ++cursor_;
  // With five rows and start_ 0, moving from 4 to 5 gives 0 + 5 <= 5, so start_ becomes 5 - 5 + 1
  // = 1.
  if (start_ + Size() <= cursor_) start_ = cursor_ - Size() + 1;
}

void ListView::Previous() {
  if (cursor_ == 0) return;
  --cursor_;
  if (start_ > cursor_) start_ = cursor_;
}

void ListView::PageUp() {
  start_ = start_ > Size() ? start_ - Size() : 0;
  // The highlight is never above the window, so the minimum puts it on the first row of the new
  // page.
  cursor_ = std::min(cursor_, start_);
}

void ListView::PageDown() {
  const std::size_t size = Size();
  if (scope_.size() <= size) {
    start_ = 0;
  } else {
    // The last page stays full: with 12 entries and five rows, start_ goes 0, 5, 7. The highlight
    // follows to 5 and 7, and a third press takes it to 11.
    start_ = std::min(start_ + size, scope_.size() - size);
  }
  if (scope_.empty()) return;
  // At the top of the last page already: jump to the last entry.
  if (start_ == cursor_) {
    cursor_ = scope_.size() - 1;
  } else if (start_ > cursor_) {
    cursor_ = start_;
  }
}

Outcome ListView::Press(const keys::Key& key) {
  switch (key.kind) {
    case keys::Kind::Enter:
      // Chosen() and Result() index scope_ without a check, so Done must not be returned while no
      // row shows.
      return scope_.empty() ? Outcome::Continue : Outcome::Done;
    case keys::Kind::Interrupt:
      return Outcome::Interrupted;
    // Unlike in the line prompt, Ctrl+D ends the list even while a search text is present.
    case keys::Kind::EndOfInput:
      return Outcome::EndOfInput;
    case keys::Kind::Up:
      Previous();
      break;
    case keys::Kind::Down:
      Next();
      break;
    case keys::Kind::Left:
      PageUp();
      break;
    case keys::Kind::Right:
      PageDown();
      break;
    case keys::Kind::Backspace:
      if (search_mode_ && !search_.empty()) {
        DropLastCharacter(search_);
        Search();
      }
      break;
    case keys::Kind::Char:
      if (key.text == "/") {
        if (!list_->searcher) break;
        search_mode_ = !search_mode_;
        // Leaving search mode drops the filter; if nothing was typed, the highlight keeps its
        // place because Search() is not run.
        if (!search_mode_ && !search_.empty()) {
          search_.clear();
          Search();
        }
      } else if (search_mode_) {
        // In search mode h, j, k and l are search text, while the arrow keys still move the
        // highlight.
        search_ += key.text;
        Search();
      } else if (key.text == "k") {
        Previous();
      } else if (key.text == "j") {
        Next();
      } else if (key.text == "h") {
        PageUp();
      } else if (key.text == "l") {
        PageDown();
      }
      break;
    default:
      break;
  }
  return Outcome::Continue;
}

std::string ListView::Frame() const {
  std::string frame;
  if (search_mode_) {
    frame += "Search: " + search_ + std::string(kBlockCursor) + "\n";
  } else {
    frame += help_.Render({}) + "\n";
  }
  frame += label_.Render({{"", list_->label}}) + "\n";
  const std::size_t end = std::min(start_ + Size(), scope_.size());
  for (std::size_t i = start_; i < end; ++i) {
    std::string mark = " ";
    // The arrows mark hidden entries: with nine entries, five rows and start_ 2, row 2 gets "↑"
    // and row 6 gets "↓". A window of one row shows "↑" when entries are hidden on both sides.
    if (i == start_ && start_ > 0) {
      mark = "↑";
    } else if (i + 1 == end && end < scope_.size()) {
      mark = "↓";
    }
    // Here i is a position in scope_, which has to be mapped to an index into the unfiltered
    // items.
    const templates::Fields& fields = list_->items[scope_[i]];
    frame += mark + " " + (i == cursor_ ? active_ : inactive_).Render(fields) + "\n";
  }
  if (scope_.empty()) {
    frame += "\nNo results\n";
  } else if (!list_->templates.details.empty()) {
    frame += AlignColumns(details_.Render(list_->items[Chosen()])) + "\n";
  }
  return frame;
}

// Requires a visible row, which holds after Press() has returned Done.
std::string ListView::Result() const { return selected_.Render(list_->items[Chosen()]); }

}  // namespace orvandel::prompt
