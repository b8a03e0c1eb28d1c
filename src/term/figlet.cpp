// FLF fonts and the FIGlet layout. The renderer follows the figlet program's own
// procedure (how far each character moves left, then the smushing rules per overlapping
// pair), so that banners come out byte for byte as figlet prints them.
#include "term/figlet.h"

#include <algorithm>
#include <charconv>

namespace orvandel::figlet {

namespace {

constexpr int kMaxHeight = 256;

// The characters every FLF font holds in order after the comment: ASCII 32 to 126, then
// the German letters Ä Ö Ü ä ö ü ß.
constexpr long kGerman[] = {196, 214, 220, 228, 246, 252, 223};

class Lines {
 public:
  explicit Lines(std::string_view data) : data_(data) {}
  bool Next(std::string_view& line) {
    if (pos_ >= data_.size()) return false;
    const auto end = data_.find('\n', pos_);
    line = data_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? data_.size() : end + 1;
    return true;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One row of a character: trailing white space goes, then the end mark (the row's last
// character) with all its repetitions, which is how the last row's "@@" ends too.
std::string CharacterRow(std::string_view line) {
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  if (!line.empty()) {
    const char mark = line.back();
    while (!line.empty() && line.back() == mark) line.remove_suffix(1);
  }
  return std::string(line);
}

// Reads the integers of the header; stops at the first word that is not one.
std::vector<long> Numbers(std::string_view s) {
  std::vector<long> numbers;
  std::size_t pos = 0;
  for (;;) {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
    if (pos >= s.size()) break;
    long value = 0;
    const auto [end, ec] = std::from_chars(s.data() + pos, s.data() + s.size(), value);
    if (ec != std::errc() || (end != s.data() + s.size() && !IsSpace(*end))) break;
    numbers.push_back(value);
    pos = static_cast<std::size_t>(end - s.data());
  }
  return numbers;
}

// The leading number of a code tag line, in C notation (decimal, 0x hex, 0 octal, sign).
bool CodeTag(std::string_view line, long& code) {
  std::size_t pos = 0;
  while (pos < line.size() && IsSpace(line[pos])) ++pos;
  bool negative = false;
  if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) negative = line[pos++] == '-';
  int base = 10;
  if (line.substr(pos).starts_with("0x") || line.substr(pos).starts_with("0X")) {
    base = 16;
    pos += 2;
  } else if (line.substr(pos).starts_with("0") && line.size() > pos + 1 && line[pos + 1] >= '0' &&
             line[pos + 1] <= '7') {
    base = 8;
  }
  unsigned long value = 0;
  const auto result = std::from_chars(line.data() + pos, line.data() + line.size(), value, base);
  if (result.ec != std::errc() || value > 0x7FFFFFFFUL) return false;
  code = negative ? -static_cast<long>(value) : static_cast<long>(value);
  return true;
}

Error ReadCharacter(Lines& lines, const Font& font, long code, std::vector<std::string>& rows) {
  rows.clear();
  for (int row = 0; row < font.height; ++row) {
    std::string_view line;
    if (!lines.Next(line)) return Errorf("figlet font: character {} is cut short", code);
    rows.push_back(CharacterRow(line));
    if (rows.back().size() != rows.front().size()) {
      return Errorf("figlet font: character {} has rows of different widths", code);
    }
  }
  return {};
}

// The state of one line being rendered: the output rows and the widths of the last two
// characters (a character narrower than two columns is never overlapped).
class Renderer {
 public:
  explicit Renderer(const Font& font)
      : font_(font),
        rows_(static_cast<std::size_t>(font.height)),
        mode_(font.full_layout),
        right_to_left_(font.print_direction == 1) {}

  void Add(const std::vector<std::string>& glyph) {
    previous_width_ = current_width_;
    current_width_ = glyph.front().size();
    const std::size_t amount = SmushAmount(glyph);
    const std::size_t line_length = rows_.front().size();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      std::string& out = rows_[row];
      const std::string& in = glyph[row];
      if (right_to_left_) {
        std::string line = in;
        for (std::size_t k = 0; k < amount; ++k) {
          Put(line, current_width_ - amount + k,
              Smush(At(line, current_width_ - amount + k), At(out, k)));
        }
        if (amount < out.size()) line += out.substr(amount);
        out = std::move(line);
      } else {
        for (std::size_t k = 0; k < amount; ++k) {
          // Before the first character the line is empty; figlet then folds the leading
          // columns into column 0, which drops blank columns common to all rows.
          const std::size_t column = line_length + k >= amount ? line_length + k - amount : 0;
          Put(out, column, Smush(At(out, column), At(in, k)));
        }
        if (amount < in.size()) out += in.substr(amount);
      }
    }
  }

  std::vector<std::string> Rows() const {
    if (rows_.front().empty()) return {};  // nothing visible: figlet prints no line at all
    std::vector<std::string> rows = rows_;
    for (auto& row : rows) {
      for (char& c : row) {
        if (c == font_.hardblank) c = ' ';
      }
    }
    return rows;
  }

 private:
  static char At(const std::string& s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

  // Writes a smushed character; a NUL ends the row there, as it would a C string.
  static void Put(std::string& s, std::size_t i, char c) {
    if (i >= s.size()) return;
    if (c == '\0') {
      s.resize(i);
    } else {
      s[i] = c;
    }
  }

  static bool OneOf(std::string_view set, char c) {
    return c == '\0' || set.find(c) != std::string_view::npos;
  }

  // How many columns the glyph moves into the line: up to the first touching pair of
  // visible characters in any row, one more where that pair smushes.
  std::size_t SmushAmount(const std::vector<std::string>& glyph) const {
    if ((mode_ & (kSmushing | kFitting)) == 0) return 0;
    long max_smush = static_cast<long>(current_width_);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      const std::string& out = rows_[row];
      const std::string& in = glyph[row];
      char left = 0;
      char right = 0;
      long amount = 0;
      if (right_to_left_) {
        max_smush = std::min(max_smush, static_cast<long>(out.size()));
        long char_edge = static_cast<long>(in.size());
        left = At(in, static_cast<std::size_t>(char_edge));
        while (char_edge > 0 && (left == '\0' || left == ' ')) {
          left = At(in, static_cast<std::size_t>(--char_edge));
        }
        long line_edge = 0;
        while ((right = At(out, static_cast<std::size_t>(line_edge))) == ' ') ++line_edge;
        amount = line_edge + static_cast<long>(current_width_) - 1 - char_edge;
      } else {
        long line_edge = static_cast<long>(out.size());
        left = At(out, static_cast<std::size_t>(line_edge));
        while (line_edge > 0 && (left == '\0' || left == ' ')) {
          left = At(out, static_cast<std::size_t>(--line_edge));
        }
        long char_edge = 0;
        while ((right = At(in, static_cast<std::size_t>(char_edge))) == ' ') ++char_edge;
        amount = char_edge + static_cast<long>(rows_.front().size()) - 1 - line_edge;
      }
      if (left == '\0' || left == ' ') {
        ++amount;
      } else if (right != '\0' && Smush(left, right) != '\0') {
        ++amount;
      }
      max_smush = std::min(max_smush, amount);
    }
    return max_smush < 0 ? 0 : static_cast<std::size_t>(max_smush);
  }

  // The character two overlapping characters become, or NUL when they may not overlap.
  char Smush(char left, char right) const {
    const char hard = font_.hardblank;
    if (left == ' ') return right;
    if (right == ' ') return left;
    if (previous_width_ < 2 || current_width_ < 2) return '\0';
    if ((mode_ & kSmushing) == 0) return '\0';  // fitting only
    if ((mode_ & 63) == 0) {
      // Universal smushing: the visible character wins, else the later one of the text.
      if (left == hard) return right;
      if (right == hard) return left;
      return right_to_left_ ? left : right;
    }
    if ((mode_ & kHardblank) && left == hard && right == hard) return left;
    if (left == hard || right == hard) return '\0';
    if ((mode_ & kEqual) && left == right) return left;
    if (mode_ & kLowLine) {
      if (left == '_' && OneOf("|/\\[]{}()<>", right)) return right;
      if (right == '_' && OneOf("|/\\[]{}()<>", left)) return left;
    }
    if (mode_ & kHierarchy) {
      static constexpr std::string_view kClasses[][2] = {{"|", "/\\[]{}()<>"},
                                                         {"/\\", "[]{}()<>"},
                                                         {"[]", "{}()<>"},
                                                         {"{}", "()<>"},
                                                         {"()", "<>"}};
      for (const auto& c : kClasses) {
        if (OneOf(c[0], left) && OneOf(c[1], right)) return right;
        if (OneOf(c[0], right) && OneOf(c[1], left)) return left;
      }
    }
    if (mode_ & kPair) {
      for (std::string_view pair : {"[]", "{}", "()"}) {
        if ((left == pair[0] && right == pair[1]) || (left == pair[1] && right == pair[0])) {
          return '|';
        }
      }
    }
    if (mode_ & kBigX) {
      if (left == '/' && right == '\\') return '|';
      if (left == '\\' && right == '/') return 'Y';
      if (left == '>' && right == '<') return 'X';
    }
    return '\0';
  }

  const Font& font_;
  std::vector<std::string> rows_;
  int mode_;
  bool right_to_left_;
  std::size_t previous_width_ = 0;
  std::size_t current_width_ = 0;
};

}  // namespace

Result<Font> ParseFont(std::string_view data) {
  Font font;
  Lines lines(data);
  std::string_view header;
  if (!lines.Next(header) || !header.starts_with("flf2a") || header.size() < 6) {
    return {Font(), Error("figlet font: not an FLF file")};
  }
  font.hardblank = header[5];
  const std::vector<long> n = Numbers(header.substr(6));
  if (n.size() < 5) return {Font(), Error("figlet font: header incomplete")};
  if (n[0] < 1 || n[0] > kMaxHeight) return {Font(), Error("figlet font: bad height")};
  if (n[1] < 1 || n[1] > n[0]) return {Font(), Error("figlet font: bad baseline")};
  if (n[3] < -1 || n[3] > 63) return {Font(), Error("figlet font: bad old layout")};
  if (n[4] < 0) return {Font(), Error("figlet font: bad comment line count")};
  font.height = static_cast<int>(n[0]);
  font.baseline = static_cast<int>(n[1]);
  font.max_length = static_cast<int>(n[2]);
  font.old_layout = static_cast<int>(n[3]);
  if (n.size() > 5) {
    if (n[5] != 0 && n[5] != 1) return {Font(), Error("figlet font: bad print direction")};
    font.print_direction = static_cast<int>(n[5]);
  }
  if (n.size() > 6) {
    if (n[6] < 0 || n[6] > 32767) return {Font(), Error("figlet font: bad full layout")};
    font.full_layout = static_cast<int>(n[6]);
  } else if (font.old_layout == 0) {
    font.full_layout = kFitting;
  } else if (font.old_layout > 0) {
    font.full_layout = (font.old_layout & 31) | kSmushing;
  }
  for (long i = 0; i < n[4]; ++i) {
    std::string_view line;
    if (!lines.Next(line)) return {Font(), Error("figlet font: comment is cut short")};
    if (line.ends_with('\r')) line.remove_suffix(1);
    font.comment.emplace_back(line);
  }
  std::vector<std::string> rows;
  for (long code = ' '; code <= '~'; ++code) {
    if (Error err = ReadCharacter(lines, font, code, rows)) return {Font(), err};
    font.characters[code] = rows;
  }
  // The German letters and the code-tagged characters are optional; a font may end at
  // any character boundary after ASCII, and a line that is not a code tag ends the list.
  Lines probe = lines;
  std::string_view line;
  for (long code : kGerman) {
    if (!probe.Next(line)) return {std::move(font), Error()};
    if (Error err = ReadCharacter(lines, font, code, rows)) return {Font(), err};
    font.characters[code] = rows;
    probe = lines;
  }
  while (lines.Next(line)) {
    long code = 0;
    if (!CodeTag(line, code)) break;
    if (Error err = ReadCharacter(lines, font, code, rows)) return {Font(), err};
    font.characters[code] = rows;
  }
  return {std::move(font), Error()};
}

std::vector<std::string> Render(const Font& font, std::string_view text) {
  if (font.height < 1) return {};
  Renderer renderer(font);
  const std::vector<std::string> missing(static_cast<std::size_t>(font.height));
  for (char c : text) {
    if (c == '\t') c = ' ';
    const auto code = static_cast<unsigned char>(c);
    if (code < ' ' || code == 127) continue;
    auto it = font.characters.find(code);
    if (it == font.characters.end()) it = font.characters.find(0);
    renderer.Add(it == font.characters.end() ? missing : it->second);
  }
  return renderer.Rows();
}

std::vector<std::string> RenderBanner(std::string_view text) {
  static const Result<Font> standard = ParseFont(StandardFontData());
  std::vector<std::string> rows = Render(standard.value, text);
  for (auto& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  while (static_cast<int>(rows.size()) > standard.value.baseline && rows.back().empty()) {
    rows.pop_back();
  }
  return rows;
}

}  // namespace orvandel::figlet
