/*
 * Turns a list request into one page of JSON rows and builds the JSON and error answers around it.
 * ArticleList sorts pointers to the articles by number and hands them to ListReply, which reads
 * Limit, Offset, Filter and Fields before it looks at a row and answers 400 at the first parameter
 * it cannot read. ParseFilter compiles the filter text into groups of conditions, Matches tests a
 * row against them, and SelectFields copies the wanted members. Rows are borrowed through pointers
 * and copied as they enter the page, and no state changes between requests.
 */
#include "sim/erp/erp_lists.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/text.h"

namespace orvandel::sim::erp_lists {

using erp_records::FieldError;
using erp_records::Member;
using erp_records::TextOf;

namespace {

// --- the filter syntax ----------------------------------------------------------------------

struct Condition {
  // Spelled as in the known list, not as the request wrote it.
  std::string field;
  std::string op;
  // The bare text, with enclosing quotes removed and doubled quotes made single.
  std::string value;
};
using Filter = std::vector<std::vector<Condition>>;  // or of ands

// Returns the filter and an error text; the filter is usable when the text is empty. A comma means
// "and" and binds tighter than "|", which means "or": "a==1,b==2|c==3" becomes the groups {a, b}
// and {c}. There are no brackets, and blanks are not skipped, so one before a field name is an
// error.
std::pair<Filter, std::string> ParseFilter(std::string_view text,
                                           const std::vector<std::string>& known) {
  // Starts with one open group, so that filter.back() exists for the first condition.
  Filter filter(1);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
      ++i;
    }
    Condition c;
    c.field = std::string(text.substr(start, i - start));
    if (c.field.empty()) return {{}, "Feldname erwartet an Stelle " + std::to_string(start + 1)};
    const auto it = std::find_if(known.begin(), known.end(), [&](const std::string& k) {
      return text::EqualsIgnoringAsciiCase(k, c.field);
    });
    if (it == known.end()) return {{}, "Unbekanntes Feld im Filter: " + c.field};
    c.field = *it;
    const std::string_view rest = text.substr(i);
    for (const std::string_view op : {"@=", "==", "!="}) {
      if (rest.starts_with(op)) c.op = std::string(op);
    }
    if (c.op.empty()) return {{}, "Operator erwartet nach " + c.field + " (@=, ==, !=)"};
    // Each operator is two characters long; a longer or shorter one would need its own length
    // here.
    i += 2;
    // A quoted value may hold "," and "|", and a doubled quote stands for one: 'a''b,c' reads as
    // a'b,c. Without a leading quote the value runs to the next separator and may be empty.
    if (i < text.size() && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            c.value += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        c.value += text[i++];
      }
      if (!closed) return {{}, "Nicht abgeschlossener Text im Filter"};
    } else {
      while (i < text.size() && text[i] != '|' && text[i] != ',') c.value += text[i++];
    }
    filter.back().push_back(std::move(c));
    if (i == text.size()) break;
    if (text[i] == '|') {
      filter.emplace_back();
    } else if (text[i] != ',') {
      // Reached only after a quoted value, because an unquoted one stops at a separator or at the
      // end of the text.
      return {{}, std::string("Unerwartetes Zeichen im Filter: ") + text[i]};
    }
    ++i;
    // A separator promises another condition, so "a==1," is refused instead of being read as
    // "a==1".
    if (i == text.size()) return {{}, "Bedingung erwartet am Ende des Filters"};
  }
  return {filter, ""};
}

// True when one group holds completely. Values are compared as lowered text: a missing or null
// member counts as "", and a number as its JSON text, so a stored 1189 equals "1189" but not
// "1189.0". A reference is an object, so its conditions run over the JSON text of the whole
// object.
bool Matches(const Json& row, const Filter& filter) {
  for (const auto& group : filter) {
    bool all = true;
    for (const auto& c : group) {
      const Json* member = Member(row, c.field);
      const std::string have = text::ToLower(member ? TextOf(*member) : "");
      const std::string want = text::ToLower(c.value);
      bool ok = false;
      if (c.op == "@=") ok = have.find(want) != std::string::npos;
      if (c.op == "==") ok = have == want;
      if (c.op == "!=") ok = have != want;
      if (!ok) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// Reads "Limit" or "Offset": missing gives fallback, anything but digits an error.
bool NumberParam(const HttpRequest& req, std::string_view key, std::size_t fallback,
                 std::size_t& out) {
  const auto values = req.Query(key);
  if (values.empty()) {
    out = fallback;
    return true;
  }
  const std::string& v = values.back();
  // Nine digits at most keep std::stoul within range even where unsigned long has 32 bits. Signs
  // and blanks fail the digit test.
  if (v.empty() || v.size() > 9 ||
      !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  out = std::stoul(v);
  return true;
}

}  // namespace

std::string Dump(const Json& value) {
  // The replace handler matters because dump throws on invalid UTF-8 by default. Indent -1 keeps
  // the text on one line, which the pxmetadata header needs.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HttpReply JsonReply(int status, const Json& body) {
  HttpReply r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
  r.body = Dump(body);
  return r;
}

HttpReply ErrorReply(int status, const std::string& type, const std::string& message,
                     const std::vector<FieldError>& fields) {
  Json body = Json::object();
  body["Type"] = type;
  body["Message"] = message;
  // Set even without field errors, so the answer then carries an empty array.
  body["Fields"] = Json::array();
  for (const auto& f : fields) {
    Json field = Json::object();
    field["Reason"] = f.reason;
    field["Name"] = f.name;
    field["Message"] = f.message;
    body["Fields"].push_back(field);
  }
  return JsonReply(status, body);
}

// The result keeps the record's order and spelling, whatever the request used. Names the record
// lacks are ignored, and a name given twice yields one member.
Json SelectFields(const Json& row, const std::vector<std::string>& fields) {
  if (fields.empty()) return row;
  Json out = Json::object();
  for (const auto& [key, value] : row.items()) {
    for (const auto& f : fields) {
      if (text::EqualsIgnoringAsciiCase(key, f)) {
        out[key] = value;
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> FieldsParam(const HttpRequest& req) {
  std::vector<std::string> out;
  for (const auto& value : req.Query("Fields")) {
    std::size_t start = 0;
    // With <= a trailing comma leads to one more, empty piece, which is dropped like the one in
    // "A,,B".
    while (start <= value.size()) {
      const auto comma = value.find(',', start);
      const std::string name(text::TrimSpace(value.substr(start, comma - start)));
      if (!name.empty()) out.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

HttpReply ListReply(const HttpRequest& req, const std::vector<const Json*>& rows,
                    const std::vector<std::string>& known, bool total) {
  std::size_t limit = 0;
  std::size_t offset = 0;
  // The row count as default means no limit; an explicit 0 gives an empty page that still reports
  // the counts.
  if (!NumberParam(req, "Limit", rows.size(), limit)) {
    return ErrorReply(400, "VALIDATION", "Ungültiger Wert für Limit.",
                      {{"INVALID_VALUE", "Limit", "Limit muss eine ganze Zahl sein."}});
  }
  if (!NumberParam(req, "Offset", 0, offset)) {
    return ErrorReply(400, "VALIDATION", "Ungültiger Wert für Offset.",
                      {{"INVALID_VALUE", "Offset", "Offset muss eine ganze Zahl sein."}});
  }
  Filter filter;
  // An empty Filter value counts as no filter; of several values the last one applies.
  if (const auto values = req.Query("Filter"); !values.empty() && !values.back().empty()) {
    auto [parsed, problem] = ParseFilter(values.back(), known);
    if (!problem.empty()) {
      return ErrorReply(400, "VALIDATION", "Der Filter ist ungültig.",
                        {{"INVALID_VALUE", "Filter", problem}});
    }
    filter = std::move(parsed);
  }
  const auto fields = FieldsParam(req);
  Json out = Json::array();
  std::size_t matched = 0;
  for (const Json* row : rows) {
    // The test for emptiness must come first: Matches finds no group in an empty filter and would
    // reject the row.
    if (!filter.empty() && !Matches(*row, filter)) continue;
    // The loop runs on after the page is full, since FilteredCount needs the matches beyond it.
    // With 5 matches, Offset 2 and Limit 2, the rows taken are those where matched is 2 and 3, and
    // the count ends at 5.
    if (matched >= offset && out.size() < limit) out.push_back(SelectFields(*row, fields));
    ++matched;
  }
  HttpReply reply = JsonReply(200, out);
  Json meta = Json::object();
  meta["FilteredCount"] = matched;
  if (total) meta["TotalCount"] = rows.size();
  reply.headers.push_back({"pxmetadata", Dump(meta)});
  return reply;
}

HttpReply ListReply(const HttpRequest& req, const std::vector<Json>& rows,
                    const std::vector<std::string>& known) {
  // The pointers refer into rows, which outlives the call that uses them.
  std::vector<const Json*> pointers;
  pointers.reserve(rows.size());
  for (const Json& row : rows) pointers.push_back(&row);
  return ListReply(req, pointers, known);
}

HttpReply ArticleList(const HttpRequest& req,
                      const std::vector<std::pair<std::string, Json>>& articles) {
  // Built once, at the first call. The four stamped members are added by hand because
  // kArticleMembers holds just what a body may write.
  static const std::vector<std::string> known = [] {
    std::vector<std::string> names(erp_records::kArticleMembers.begin(),
                                   erp_records::kArticleMembers.end());
    for (const char* server : {"ErstelltAm", "ErstelltVon", "GeaendertAm", "GeaendertVon"}) {
      names.emplace_back(server);
    }
    return names;
  }();
  std::vector<const std::pair<std::string, Json>*> ordered;
  ordered.reserve(articles.size());
  for (const auto& entry : articles) ordered.push_back(&entry);
  // Compares bytes, not numeric values: "10" comes before "9".
  std::sort(ordered.begin(), ordered.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<const Json*> rows;
  rows.reserve(ordered.size());
  for (const auto* entry : ordered) rows.push_back(&entry->second);
  return ListReply(req, rows, known, true);
}

}  // namespace orvandel::sim::erp_lists
