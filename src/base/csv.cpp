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

void AppendRecord(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (!NeedsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (const char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

}  // namespace orvandel::csv
