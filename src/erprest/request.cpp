/*
 * Carries requests to the ERP and interprets what comes back. The public verbs go through send,
 * which logs in, calls request, repeats once after a 401 and turns an unexpected status into an
 * error through errorFormatterPx. Info and Database call request directly and so need no login.
 * GetBatch builds on Get and joins pages until the total from the answer header is reached. Each
 * answer passes through updatePxSessionId, so the shared session can change with any request.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/log.h"
#include "erprest/client.h"
#include "erprest/decode.h"
#include "erprest/internal.h"

namespace orvandel::erprest {

namespace {

// Compared exactly, so "get" in lower case is refused.
constexpr std::array<std::string_view, 5> kMethods = {"GET", "PUT", "POST", "DELETE", "OPTIONS"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The elements of a page, exactly as they were written: the text between the outer brackets.
std::string_view ArrayInner(std::string_view page) {
  page = Trim(page);
  // Keeps the subtraction below from wrapping round on a text too short to hold both brackets.
  if (page.size() < 2) return {};
  return Trim(page.substr(1, page.size() - 2));
}

// Decodes a page; it must be a JSON array. Gives its number of elements.
Result<std::int64_t> CountPage(std::string_view body) {
  // Parsed only to validate and count; the parsed value is then dropped. ArrayInner cuts off the
  // outer characters unchecked and relies on this having accepted the page as an array.
  auto [value, err] = decode::Parse(body);
  if (err) return {0, err};
  if (!value.is_array()) {
    return {0, Error("json: cannot unmarshal " + decode::TypeName(value) +
                     " into value of type []interface {}")};
  }
  return {static_cast<std::int64_t>(value.size()), Error()};
}

}  // namespace

// {"Limit": ["200"], "Filter": ["a,b"]} gives "Filter=a%2Cb&Limit=200". A key with an empty list
// adds nothing, not even its name.
std::string EncodeValues(const Values& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    const std::string k = http::QueryEscape(key);
    for (const auto& v : list) {
      if (!out.empty()) out += '&';
      out += k;
      out += '=';
      out += http::QueryEscape(v);
    }
  }
  return out;
}

Result<Answer> Client::request(std::string_view method, std::string_view endpoint,
                               const Values& query, const Body& body) const {
  if (!state_) return {Answer{}, internal::EmptyClientError()};
  std::string url = state_->restURL.String();
  url += endpoint;
  if (const std::string q = EncodeValues(query); !q.empty()) {
    url += '?';
    url += q;
  }
  // A copy, because updatePxSessionId may replace the shared value; the header and both log lines
  // thus refer to the same session.
  const std::string sent_session = internal::SessionId();
  logDebug(*this,
           fmt::format("Request Url: {}, Method: {}, PxSession-ID: {}", internal::MaskedUrl(url),
                       method, internal::MaskedSession(sent_session)));

  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    return {Answer{}, Errorf("Method is not recognised: {}", method)};
  }

  auto [parsed, perr] = http::ParseUrl(url);
  if (!perr) perr = http::CheckRequestUrl(parsed);
  // The parser's message may quote the address, and for Info and Database that address contains
  // the API key.
  if (perr) return {Answer{}, internal::MaskKeys(perr)};

  http::Request req;
  req.method = std::string(method);
  req.url = url;
  req.body = body.Json() + "\n";
  req.has_body = true;
  req.headers.push_back({"Content-Type", "application/json"});
  req.headers.push_back({"pxsessionid", sent_session});
  // Redirects are followed; the session header and the body stay with the ERP's origin.
  req.follow_redirects = true;
  req.timeout_ms = internal::TimeLimitMs();

  auto [res, err] = state_->http->Do(req);
  if (err) return {Answer{}, internal::MaskKeys(err)};
  logDebug(*this, fmt::format("Response Url: {}, Method: {}, PxSession-ID: {} Status: {}",
                              internal::MaskedUrl(url), method,
                              internal::MaskedSession(sent_session), res.status));
  // Has to run before the next statement moves the headers away.
  updatePxSessionId(res.headers);
  return {Answer{std::move(res.body), std::move(res.headers), static_cast<int>(res.status)},
          Error()};
}

// A status other than the expected one sets the error but leaves the answer in the result, so a
// caller can still read its status and body.
Result<Answer> Client::send(std::string_view method, std::string_view endpoint, const Values& query,
                            const Body& body, int success) const {
  if (!state_) return {Answer{}, internal::EmptyClientError()};
  // A login that got no answer did not carry this request: it was not sent, so its error
  // is not one of a request that may have been carried out.
  if (Error err = Login()) return {Answer{}, Error(err.message())};
  auto result = request(method, endpoint, query, body);
  if (method == "POST") logDebug(*this, "Sent data in POST-Request: " + body.Json());
  if (method == "PUT") logDebug(*this, "Sent data in PUT-Request: " + body.Json());
  if (result.error) return result;
  const int status = result.value.status;
  if (status == 401) {
    // The session expired or was never valid: one fresh login, one repeat, taken as it comes.
    internal::SessionId().clear();
    (void)Login();
    // If the fresh login failed, this goes out with an empty session. The status is not judged
    // here, so a result without an error may still carry a status other than the expected one.
    return request(method, endpoint, query, body);
  }
  if (status == success) return result;
  result.error = errorFormatterPx(*this, status, result.value.body);
  return result;
}

Result<Answer> Client::Get(std::string_view endpoint, const Values& query) const {
  return send("GET", endpoint, query, Body(), 200);
}

Result<Answer> Client::Post(std::string_view endpoint, const Body& body) const {
  return send("POST", endpoint, {}, body, 201);
}

Result<Answer> Client::Put(std::string_view endpoint, const Body& body) const {
  return send("PUT", endpoint, {}, body, 204);
}

Result<Answer> Client::Delete(std::string_view endpoint) const {
  return send("DELETE", endpoint, {}, Body(), 204);
}

Result<std::string> Client::Info(std::string_view key) const {
  if (!state_) return {"", internal::EmptyClientError()};
  // An explicit key wins over the one in the options.
  const std::string k = key.empty() ? state_->option->Key : std::string(key);
  auto [answer, err] = request("GET", "PRO/Info", {{"key", {k}}}, Body::FromString(""));
  return {std::move(answer.body), err};
}

Result<std::string> Client::Database(std::string_view key) const {
  if (!state_) return {"", internal::EmptyClientError()};
  const std::string k = key.empty() ? state_->option->Key : std::string(key);
  auto [answer, err] = request("GET", "PRO/Datenbank", {{"key", {k}}}, Body::FromString(""));
  return {std::move(answer.body), err};
}

// With 450 records and a page size of 200, the reads use no offset, then 200, then 400, and return
// 200, 200 and 50 elements. When the caller passes a query, it is left holding the last Limit and
// Offset used.
Result<Batch> Client::GetBatch(std::string_view endpoint, Values* query,
                               std::int64_t batch_size) const {
  if (!state_) return {Batch{}, internal::EmptyClientError()};
  if (batch_size == 0) batch_size = state_->option->Batchsize;
  Values own;
  Values& q = query ? *query : own;
  q["Limit"] = {std::to_string(batch_size)};

  auto [first, err] = Get(endpoint, q);
  if (err) return {Batch{}, err};
  // Get can return another status without an error after its repeat following a 401; the batch is
  // then empty.
  if (first.status != 200) return {Batch{}, Error()};
  // A missing or unreadable total is 0, which makes the first page the whole result.
  const std::int64_t total = GetFiltererCount(first.headers);
  auto [count, derr] = CountPage(first.body);
  if (derr) return {Batch{}, derr};
  // An empty first page ends the read too: the total may shrink while the pages are read.
  if (count >= total || count == 0) return {Batch{std::move(first.body), count}, Error()};

  // Pages are joined as arrays: the elements of each page are kept byte for byte and put
  // into one array, so string values that happen to contain "][" stay intact.
  std::string joined(ArrayInner(first.body));
  while (count < total) {
    q["Limit"] = {std::to_string(batch_size)};
    q["Offset"] = {std::to_string(count)};
    auto [page, perr] = Get(endpoint, q);
    if (perr) return {Batch{}, perr};
    auto [n, nerr] = CountPage(page.body);
    if (nerr) return {Batch{}, nerr};
    // The total may shrink while the pages are read: an empty page ends the read.
    if (n == 0) break;
    const std::string_view inner = ArrayInner(page.body);
    if (!joined.empty()) joined += ',';
    joined += inner;
    // Advances by the elements received, not by the page size: if the ERP returns 100 where 200
    // were asked for, the next offset is 100 and no record is skipped.
    count += n;
  }
  return {Batch{"[" + joined + "]", count}, Error()};
}

std::int64_t GetFiltererCount(const http::Headers& headers) {
  if (!headers.Has("pxmetadata")) return 0;
  auto [value, err] = decode::Parse(headers.Get("pxmetadata"));
  if (err || !value.is_object()) return 0;
  std::int64_t count = 0;
  // Among names differing only in case the last one wins, but one value that is no integer makes
  // the whole result 0. A null counts as 0.
  for (const auto& [key, member] : value.items()) {
    if (!text::EqualsIgnoringAsciiCase(key, "FilteredCount")) continue;
    std::int64_t n = 0;
    if (decode::ReadInt(member, "PxMetadata.FilteredCount", n)) return 0;
    count = n;
  }
  return count;
}

namespace {

struct ErrorField {
  std::string Reason;
  std::string Name;
  std::string Message;
};

struct ErrorStruct {
  std::string Type;
  std::string Message;
  std::vector<ErrorField> Fields;
};

// On an error the output may already be partly filled; ErrorMessages relies on that.
Error DecodeErrorStruct(std::string_view text, ErrorStruct& out) {
  auto [value, err] = decode::Parse(text);
  if (err) return err;
  // Static, so the table is built once and the lambda for "Fields" below can use it without a
  // capture.
  static const std::vector<decode::Field<ErrorField>> field_fields = {
      {"Reason",
       [](const decode::Json& v, ErrorField& f) {
         return decode::ReadString(v, "ErrorField.Reason", f.Reason);
       }},
      {"Name", [](const decode::Json& v,
                  ErrorField& f) { return decode::ReadString(v, "ErrorField.Name", f.Name); }},
      {"Message",
       [](const decode::Json& v, ErrorField& f) {
         return decode::ReadString(v, "ErrorField.Message", f.Message);
       }},
  };
  static const std::vector<decode::Field<ErrorStruct>> fields = {
      {"Type", [](const decode::Json& v,
                  ErrorStruct& e) { return decode::ReadString(v, "ErrorStruct.Type", e.Type); }},
      {"Message",
       [](const decode::Json& v, ErrorStruct& e) {
         return decode::ReadString(v, "ErrorStruct.Message", e.Message);
       }},
      {"Fields",
       [](const decode::Json& v, ErrorStruct& e) {
         // ReadList treats null as an error because it is no array; here it means no fields.
         if (v.is_null()) return Error();
         auto [list, lerr] = decode::ReadList(v, "ErrorField", field_fields);
         // Stored before the error is returned, so the readable entries are kept.
         e.Fields = std::move(list);
         return lerr;
       }},
  };
  return decode::ReadObject(value, "ErrorStruct", fields, out);
}

}  // namespace

Error errorFormatterPx(const Client& client, int status, std::string_view body) {
  // The session is ended before the body is decoded, so this happens whatever the body holds.
  // Logout goes through request, which never calls this function, so there is no recursion.
  if (!client.empty() && client.option().Autologout && status != 404) {
    auto [logout_status, lerr] = client.Logout();
    logDebug(client, fmt::format("Logout after Error with Status: {}", logout_status));
    if (lerr) log::Line("Error on Auto-Logout: " + lerr.Text());
  }
  ErrorStruct e;
  // One member of the wrong type is enough for this form: {"Type":5} is reported as the raw body
  // after "ERROR: ".
  if (DecodeErrorStruct(body, e)) return Error("ERROR: " + std::string(body));
  if (e.Fields.empty()) {
    return Errorf("Status: {}, Type: {}, Message: {}", status, e.Type, e.Message);
  }
  // Fields named "Ort" and "PLZ" give "[Ort PLZ]"; their reasons and messages are not part of this
  // text.
  std::string names = "[";
  for (std::size_t i = 0; i < e.Fields.size(); ++i) {
    if (i > 0) names += ' ';
    names += e.Fields[i].Name;
  }
  names += ']';
  return Errorf("Status: {}, Type: {}, Message: {}, Fields: {}", status, e.Type, e.Message, names);
}

std::string ErrorMessages(std::string_view body) {
  // A member of the wrong type is left out; the others are read all the same.
  ErrorStruct e;
  (void)DecodeErrorStruct(body, e);
  std::string text = e.Message;
  for (const ErrorField& field : e.Fields) {
    // Empty messages are skipped, so no double blanks arise: "A" with field messages "", "B" gives
    // "A B".
    if (!field.Message.empty()) text += (text.empty() ? "" : " ") + field.Message;
  }
  return text;
}

std::string ConvertLocationToID(const http::Headers& headers) {
  // Kept in a local string because the view below points into it until the result is copied.
  const std::string value = headers.Get("Location");
  std::string_view location = value;
  if (location.empty()) return ".";
  while (location.size() > 1 && location.back() == '/') location.remove_suffix(1);
  // A value made only of slashes has been shortened to one; without this check the cut below would
  // return an empty text. Otherwise "/PRO/Adresse/42/" gives "42", and a value without a slash is
  // returned whole.
  if (location == "/") return "/";
  const auto slash = location.rfind('/');
  if (slash != std::string_view::npos) location = location.substr(slash + 1);
  return std::string(location);
}

}  // namespace orvandel::erprest
