// Column layout of the details pane: elastic tab stops, each cell padded with blanks to the
// widest cell of its column block plus 8, which is how the pane's "Name:\t\t..." lines line
// up ("Artikelnr:\t\tA1" above "Name:\t\tThinkPad" puts both values in column 27).
#include <algorithm>

#include "base/utf8.h"
#include "term/prompt_view.h"

namespace orvandel::prompt {

namespace {

constexpr std::size_t kPadding = 8;

struct Cell {
  std::string_view text;
  std::size_t width;  ///< in characters
};

class Aligner {
 public:
  explicit Aligner(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
      const auto end = text.find('\n', start);
      lines_.push_back(Cells(text.substr(
          start, end == std::string_view::npos ? std::string_view::npos : end - start)));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  std::string Run() {
    Format(0, lines_.size());
    return std::move(out_);
  }

 private:
  static std::vector<Cell> Cells(std::string_view line) {
    std::vector<Cell> cells;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      const auto text =
          line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      cells.push_back({text, utf8::Count(text)});
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    return cells;
  }

  // A line takes part in column c when it has a tab-terminated cell there; its last cell
  // only ends the line.
  bool HasCell(std::size_t line, std::size_t column) const {
    return column + 1 < lines_[line].size();
  }

  // Lays out lines [line0, line1), whose columns left of widths_.size() are known: each
  // block of lines sharing the next column gets that column's width, recursively.
  void Format(std::size_t line0, std::size_t line1) {
    const std::size_t column = widths_.size();
    for (std::size_t line = line0; line < line1; ++line) {
      if (!HasCell(line, column)) continue;
      WriteLines(line0, line);
      line0 = line;
      std::size_t width = 0;
      for (; line < line1 && HasCell(line, column); ++line) {
        width = std::max(width, lines_[line][column].width + kPadding);
      }
      widths_.push_back(width);
      Format(line0, line);
      widths_.pop_back();
      line0 = line;
    }
    WriteLines(line0, line1);
  }

  void WriteLines(std::size_t line0, std::size_t line1) {
    for (std::size_t i = line0; i < line1; ++i) {
      const auto& cells = lines_[i];
      for (std::size_t j = 0; j < cells.size(); ++j) {
        out_ += cells[j].text;
        if (j < widths_.size()) out_.append(widths_[j] - cells[j].width, ' ');
      }
      if (i + 1 < lines_.size()) out_ += '\n';
    }
  }

  std::vector<std::vector<Cell>> lines_;
  std::vector<std::size_t> widths_;
  std::string out_;
};

}  // namespace

std::string AlignColumns(std::string_view text) { return Aligner(text).Run(); }

}  // namespace orvandel::prompt
