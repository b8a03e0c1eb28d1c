// The views behind the prompts and the selection list: state that keys change, rendered
// to strings. prompt::Run and prompt::Confirm only read keys and redraw these frames, so
// the tests drive the views key by key and compare frames without a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "term/keys.h"
#include "term/prompt.h"
#include "term/templates.h"

namespace orvandel::prompt {

/// The block cursor drawn after typed text.
inline constexpr std::string_view kBlockCursor = "\u2588";

/// Lays out tab-terminated cells as aligned columns with blanks: a column block is a run of
/// consecutive lines that have a cell in that column; each of its cells is padded to the
/// block's widest cell (in characters) plus 8; the last cell of a line is not aligned. Line
/// feeds are kept as they are ("Artikelnr:\t\tA1\nName:\t\tThinkPad" prints "Artikelnr:",
/// 16 blanks, "A1", then "Name:", 21 blanks, "ThinkPad").
std::string AlignColumns(std::string_view text);

/// What a key did to a view.
enum class Outcome { Continue, Done, Interrupted, EndOfInput };

/// A running line prompt or yes/no prompt.
class LineView {
 public:
  /// A line prompt with its label, validator, mask and default text.
  explicit LineView(LinePrompt prompt);
  /// The yes/no prompt: no validation, the label followed by " [y/N]".
  static LineView Confirmation(std::string label);

  /// Applies one key: typing, Backspace (one whole character), Enter (Done when the input
  /// is accepted, else the validation message shows until the next key), Ctrl+C, end of
  /// input (Ctrl+D only while the input is empty).
  Outcome Press(const keys::Key& key);
  /// The prompt line and, after a rejected Enter, the message line; no final line feed.
  std::string Frame() const;
  /// The line that replaces the prompt after the input was accepted (no line feed).
  std::string Result() const;
  /// The typed text.
  const std::string& Input() const { return input_; }

 private:
  LinePrompt prompt_;
  bool confirm_ = false;
  std::string input_;
  std::string message_;  ///< validation message shown under the line, empty: none
  bool show_message_ = false;
};

/// A running selection list.
class ListView {
 public:
  /// Parses the list's templates; the list must outlive the view.
  explicit ListView(const SelectList& list);

  /// A malformed template of the list (the list is not shown then).
  const Error& TemplateError() const { return error_; }
  /// Applies one key (see SelectList); Done after Enter on a visible row.
  Outcome Press(const keys::Key& key);
  /// The help or search line, the heading, the rows, then the details or "No results";
  /// every line ends with a line feed.
  std::string Frame() const;
  /// The line left on screen after the choice (no line feed).
  std::string Result() const;
  /// Index of the highlighted entry in the unfiltered items (valid while a row shows).
  std::size_t Chosen() const { return scope_[cursor_]; }

 private:
  void Next();
  void Previous();
  void PageUp();
  void PageDown();
  void Search();
  std::size_t Size() const { return list_->size == 0 ? 5 : list_->size; }

  const SelectList* list_;
  Error error_;
  templates::Template label_, active_, inactive_, selected_, details_, help_;
  std::vector<std::size_t> scope_;  ///< indices of the entries the search leaves
  std::size_t cursor_ = 0;          ///< highlighted position in scope_
  std::size_t start_ = 0;           ///< first visible position in scope_
  bool search_mode_ = false;
  std::string search_;
};

}  // namespace orvandel::prompt
