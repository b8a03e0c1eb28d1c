// The list templates: literal text with actions "{{ pipeline }}". A pipeline is commands
// joined by "|"; the first command yields a value (a field ".Name", the entry itself ".",
// a quoted constant, a number, or a function call), each further command is a function
// name with optional arguments that receives the value piped into it.
#include "term/templates.h"

#include <mutex>
#include <optional>
#include <utility>

#include "base/text.h"

namespace orvandel::templates {

namespace {

struct Table {
  std::mutex mutex;
  std::map<std::string, Function, std::less<>> functions;
};

Function Colour(int code) {
  return [code](const std::vector<std::string>&, const std::string& value) {
    return text::Colorize(code, value);
  };
}

Table& Functions() {
  static Table* table = [] {
    auto* t = new Table;  // never destroyed: lists may render during static teardown
    t->functions = {
        {"green", Colour(text::kGreen)}, {"yellow", Colour(text::kYellow)},
        {"blue", Colour(text::kBlue)},   {"cyan", Colour(text::kCyan)},
        {"white", Colour(text::kWhite)}, {"red", Colour(text::kRed)},
        {"bold", Colour(text::kBold)},   {"faint", Colour(text::kFaint)},
    };
    return t;
  }();
  return *table;
}

std::optional<Function> Lookup(std::string_view name) {
  Table& table = Functions();
  std::lock_guard lock(table.mutex);
  const auto it = table.functions.find(name);
  if (it == table.functions.end()) return std::nullopt;
  return it->second;
}

// One word of a command: a field (".Name"; "." alone is the entry's field ""), a
// constant (quoted text or a number, kept as written without quotes) or a function name.
struct Operand {
  enum class Kind { Field, Constant, Name } kind;
  std::string text;

  std::string Value(const Fields& fields) const {
    if (kind == Kind::Constant) return text;
    if (kind == Kind::Name) return {};
    const auto it = fields.find(text);
    return it == fields.end() ? std::string() : it->second;
  }
};

using Command = std::vector<Operand>;

std::string Call(const Command& command, const Fields& fields, const std::string* piped) {
  std::vector<std::string> args;
  for (std::size_t i = 1; i < command.size(); ++i) args.push_back(command[i].Value(fields));
  std::string value;
  if (piped) {
    value = *piped;
  } else if (!args.empty()) {
    // A call at the start of a pipeline ("{{ green .Name }}") takes its last word as the
    // value, as if it had been piped in.
    value = std::move(args.back());
    args.pop_back();
  }
  const auto function = Lookup(command.front().text);
  return function ? (*function)(args, value) : std::string();
}

std::string Evaluate(const std::vector<Command>& pipeline, const Fields& fields) {
  std::string value;
  for (std::size_t i = 0; i < pipeline.size(); ++i) {
    const Command& command = pipeline[i];
    if (command.front().kind == Operand::Kind::Name) {
      value = Call(command, fields, i == 0 ? nullptr : &value);
    } else {
      value = command.front().Value(fields);
    }
  }
  return value;
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the actions of one template; every method reports the first fault it finds.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Reads the action that starts after "{{" at pos_; leaves pos_ after its "}}".
  Error Action(std::vector<Command>& pipeline, bool& comment) {
    SkipSpace();
    comment = false;
    if (text_.substr(pos_).starts_with("/*")) {
      const auto end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) return Fault("unclosed comment");
      pos_ = end + 2;
      SkipSpace();
      if (!text_.substr(pos_).starts_with("}}")) return Fault("comment ends in \"*/}}\"");
      pos_ += 2;
      comment = true;
      return {};
    }
    Command command;
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size()) return Fault("unclosed action");
      const char c = text_[pos_];
      if (c == '}' && text_.substr(pos_).starts_with("}}")) {
        pos_ += 2;
        return Finish(pipeline, command);
      }
      if (c == '|') {
        ++pos_;
        if (Error err = Finish(pipeline, command)) return err;
        command.clear();
        continue;
      }
      Operand operand{Operand::Kind::Constant, {}};
      if (Error err = Word(operand)) return err;
      command.push_back(std::move(operand));
    }
  }

  std::size_t pos_ = 0;

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  Error Fault(std::string_view what) const { return Errorf("template: {} at byte {}", what, pos_); }

  // Closes one command of the pipeline: the first may be a value or a call, the others
  // must be calls, since they receive the piped value.
  Error Finish(std::vector<Command>& pipeline, Command& command) {
    if (command.empty()) return Fault("missing value in pipeline");
    const bool call = command.front().kind == Operand::Kind::Name;
    if (!pipeline.empty() && !call) return Fault("non-function in pipeline");
    if (!call && command.size() > 1) return Fault("arguments given to a non-function");
    for (std::size_t i = 1; i < command.size(); ++i) {
      if (command[i].kind == Operand::Kind::Name) return Fault("function name as argument");
    }
    pipeline.push_back(std::move(command));
    return {};
  }

  Error Word(Operand& operand) {
    const char c = text_[pos_];
    if (c == '.') {
      const std::size_t start = ++pos_;
      while (pos_ < text_.size() && (IsNameChar(text_[pos_]) || text_[pos_] == '.')) ++pos_;
      operand = {Operand::Kind::Field, std::string(text_.substr(start, pos_ - start))};
      return {};
    }
    if (c == '"') return Quoted(operand);
    if (c == '`') {
      const auto end = text_.find('`', pos_ + 1);
      if (end == std::string_view::npos) return Fault("unterminated raw quote");
      operand = {Operand::Kind::Constant, std::string(text_.substr(pos_ + 1, end - pos_ - 1))};
      pos_ = end + 1;
      return {};
    }
    if (IsDigit(c) ||
        ((c == '-' || c == '+') && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
      const std::size_t start = pos_++;
      while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
      operand = {Operand::Kind::Constant, std::string(text_.substr(start, pos_ - start))};
      return EndOfWord();
    }
    if (IsNameStart(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
      operand = {Operand::Kind::Name, std::string(text_.substr(start, pos_ - start))};
      return EndOfWord();
    }
    return Fault(fmt::format("unexpected '{}' in action", c));
  }

  // A word must be followed by a blank, "|" or "}}", so "80x" is not silently "80".
  Error EndOfWord() const {
    if (pos_ >= text_.size() || IsSpace(text_[pos_]) || text_[pos_] == '|' || text_[pos_] == '}') {
      return {};
    }
    return Fault(fmt::format("unexpected '{}' in action", text_[pos_]));
  }

  Error Quoted(Operand& operand) {
    std::string value;
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        operand = {Operand::Kind::Constant, std::move(value)};
        pos_ = i + 1;
        return {};
      }
      if (c == '\n') break;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (++i >= text_.size()) break;
      switch (text_[i]) {
        case 'n':
          value += '\n';
          break;
        case 't':
          value += '\t';
          break;
        case 'r':
          value += '\r';
          break;
        case '\\':
          value += '\\';
          break;
        case '"':
          value += '"';
          break;
        default:
          return Fault("unknown escape in quoted text");
      }
    }
    return Fault("unterminated quoted text");
  }

  std::string_view text_;
};

}  // namespace

void Register(const std::string& name, Function function) {
  Table& table = Functions();
  std::lock_guard lock(table.mutex);
  table.functions[name] = std::move(function);
}

Result<Template> Template::Parse(std::string_view text) {
  Template result;
  Parser parser(text);
  std::size_t& pos = parser.pos_;
  while (pos < text.size()) {
    const auto open = text.find("{{", pos);
    const auto literal_end = open == std::string_view::npos ? text.size() : open;
    if (literal_end > pos) {
      result.pieces_.push_back([literal = std::string(text.substr(pos, literal_end - pos))](
                                   const Fields&) { return literal; });
    }
    if (open == std::string_view::npos) break;
    pos = open + 2;
    std::vector<Command> pipeline;
    bool comment = false;
    if (Error err = parser.Action(pipeline, comment)) return {Template(), err};
    if (comment) continue;
    result.pieces_.push_back([pipeline = std::move(pipeline)](const Fields& fields) {
      return Evaluate(pipeline, fields);
    });
  }
  return {std::move(result), Error()};
}

std::string Template::Render(const Fields& fields) const {
  std::string out;
  for (const auto& piece : pieces_) out += piece(fields);
  return out;
}

std::string Render(std::string_view text, const Fields& fields) {
  auto [parsed, err] = Template::Parse(text);
  if (err) return std::string(text);
  return parsed.Render(fields);
}

}  // namespace orvandel::templates
