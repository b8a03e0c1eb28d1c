// Single-line prompts with live validation and masking, the yes/no prompt, and the
// selection list. They draw on the current console and read its keys; the views behind
// them (prompt_view.h) render to strings, so they are tested by feeding keys and comparing
// frames.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "term/templates.h"

namespace orvandel::prompt {

/// Error texts of a prompt or list the user left: Ctrl+C and end of input.
inline constexpr std::string_view kInterrupt = "^C";
inline constexpr std::string_view kEndOfInput = "^D";

/// Accepts the input (no error) or rejects it with the message shown after ">>".
using Validator = std::function<Error(std::string_view input)>;

/// A single-line prompt. The line shows a red "x" (rejected) or green "v" (accepted), the
/// label in bold, ":", the input (or one mask character per byte) and a block cursor.
struct LinePrompt {
  std::string label;
  Validator validate;  ///< empty: every input is accepted
  char mask = 0;       ///< 0: input shown as typed
  std::string default_text;
};

/// Runs the prompt until Enter on an accepted input; returns it, or an error "^C" / "^D".
/// After Enter the line is replaced by the label in faint print, ": " and the (masked) input.
Result<std::string> Run(const LinePrompt& prompt);

/// Yes/no prompt: the label followed by " [y/N]"; returns the typed answer (empty for Enter
/// alone) or an error "^C" / "^D".
Result<std::string> Confirm(const std::string& label);

/// Templates of a selection list (notation of templates.h; each renders with the entry's
/// fields, the label template with the field "" holding the label).
struct ListTemplates {
  std::string label;     ///< empty: blue "?", a blank, the label, ":" and a blank
  std::string active;    ///< highlighted row
  std::string inactive;  ///< other rows
  std::string selected;  ///< the line left on screen after the choice
  std::string details;   ///< under the rows, for the highlighted entry; empty: none
  std::string help;      ///< the line above the heading; empty: the default key help
};

/// A full-screen selection list. Keys: up/k previous, down/j next, left/h page up,
/// right/l page down, "/" toggles search mode (only with a searcher), Enter chooses,
/// Ctrl+C and end of input abort. Rows start with a scroll mark ("↑", "↓" or a blank) and
/// a blank. While a search matches nothing "No results" shows and Enter does nothing.
/// Tabs in the details block are laid out as aligned columns (cell width + 8).
struct SelectList {
  std::string label;
  std::vector<templates::Fields> items;
  std::size_t size = 5;  ///< rows visible at once (0 counts as 5)
  ListTemplates templates;
  /// Decides whether item index matches the typed search text; empty: no search mode.
  std::function<bool(std::string_view input, std::size_t index)> searcher;
};

/// Runs the list; returns the chosen item's index in the unfiltered items, or an error
/// "^C" / "^D".
Result<std::size_t> Run(const SelectList& list);

}  // namespace orvandel::prompt
