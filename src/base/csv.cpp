#include "base/csv.h"

#include "base/text.h"
#include "base/utf8.h"

namespace orvandel::csv {

bool NeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  // A lone "\." would end a PostgreSQL COPY block; quoting keeps it a plain value.
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  char32_t first;
  utf8::Decode(field, 0, first);
  return text::IsUnicodeSpace(first);
}

namespace {

void AppendQuoted(std::string& out, std::string_view prefix, std::string_view f) {
  out += '"';
  out += prefix;
  for (const char c : f) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendField(std::string& out, std::string_view f) {
  if (NeedsQuotes(f)) {
    AppendQuoted(out, "", f);
  } else {
    out += f;
  }
}

// A sign, digits, and a point with more digits: a number as a spreadsheet reads one.
bool SignedNumber(std::string_view f) {
  std::size_t i = f.empty() || (f[0] != '-' && f[0] != '+') ? 0 : 1;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == f.size();
}

}  // namespace

void AppendRecord(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    AppendField(out, fields[i]);
  }
  out += '\n';
}

bool RunsAsFormula(std::string_view field) {
  return !field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos;
}

void AppendRecordAsText(std::string& out, const std::vector<std::string>& fields,
                        const std::vector<bool>& values) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    const bool value = i < values.size() && values[i] && SignedNumber(f);
    if (RunsAsFormula(f) && !value) {
      AppendQuoted(out, "'", f);
    } else {
      AppendField(out, f);
    }
  }
  out += '\n';
}

}  // namespace orvandel::csv
