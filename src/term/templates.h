// The template notation of the selection lists: "{{ .Field }}" inserts a field of the
// entry, "| name" passes the value to a function of the process-wide table (several bars
// chain), "{{ "text" }}" inserts a constant, and a number after a function name is that
// function's first argument ("{{ .Name | truncate 80 }}").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvandel::templates {

/// The fields of one entry by name ("Name", "ArticleId", ...), all as text.
using Fields = std::map<std::string, std::string, std::less<>>;

/// A template function: its arguments (as written) and the piped value give the result.
using Function =
    std::function<std::string(const std::vector<std::string>& args, const std::string& value)>;

/// Adds or replaces a function in the process-wide table. The colour functions green,
/// yellow, blue, cyan, white, red, faint and bold are in the table from the start.
void Register(const std::string& name, Function function);

/// A parsed template, made once and rendered for many entries.
class Template {
 public:
  Template() = default;
  /// Parses the text; a malformed template is an error value, never a crash.
  static std::pair<Template, Error> Parse(std::string_view text);
  /// Renders with the entry's fields; unknown fields and functions render as empty text.
  std::string Render(const Fields& fields) const;

 private:
  struct Piece;
  std::vector<std::function<std::string(const Fields&)>> pieces_;
};

/// Parses and renders in one step (a malformed template renders as its raw text).
std::string Render(std::string_view text, const Fields& fields);

}  // namespace orvandel::templates
