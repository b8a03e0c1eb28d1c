// An independent reader of CSV records as RFC 4180 defines them, to check the writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::fuzz {

using Record = std::vector<std::string>;

// A strict reader: fields separated by commas, records ended by LF or CRLF; a quoted field
// holds anything, with quotes doubled; an unquoted field holds no quote, CR or LF. An empty
// line is one record with one empty field. Nothing is returned for text that breaks a rule.
inline std::optional<std::vector<Record>> ReadRfc4180(std::string_view text) {
  std::vector<Record> records;
  std::size_t i = 0;
  while (i < text.size()) {
    Record record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) return std::nullopt;  // quote never closed
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"') return std::nullopt;  // a quote inside an unquoted field
          field += text[i++];
        }
      }
      record.push_back(std::move(field));
      if (i >= text.size()) return std::nullopt;  // the last record lacks its line end
      if (text[i] == ',') {
        ++i;
        continue;
      }
      if (text[i] == '\r') {
        if (i + 1 >= text.size() || text[i + 1] != '\n') return std::nullopt;
        ++i;
      }
      if (text[i] != '\n') return std::nullopt;  // something after a closing quote
      ++i;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace orvandel::fuzz
