// General client of the PROFFIX REST API: HTTPS, JSON bodies, the ERP session carried in the
// request header "pxsessionid". It knows nothing of articles or documents.
//
// The session identifier is one value for the whole process, shared by every Client: any
// client continues, and can end, the session another client opened. All clients send
// through one HTTP client made with the first Client, so a run of sequential requests
// keeps one connection (and one TLS handshake).
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "net/http.h"

namespace orvandel::erprest {

/// Settings of a client. NewClient fills the defaults into empty (or zero) fields of the
/// caller's record itself.
struct Options {
  std::string Key;            ///< API key sent as "key" by Info and Database when none is given
  std::string Version;        ///< default "v2"
  std::string APIPrefix;      ///< default "/pxapi/"
  std::string LoginEndpoint;  ///< default "PRO/Login"
  std::string UserAgent;      ///< default "Kestrelwire 1.7.5"; kept, no header is made of it
  std::chrono::nanoseconds Timeout{0};  ///< kept, not applied to any request
  bool VerifySSL = false;               ///< kept, not applied: certificates are always verified
  std::int64_t Batchsize = 0;           ///< page size of GetBatch; default 200
  bool Log = false;                     ///< writes the debug lines to the standard log
  bool Autologout = false;              ///< the error report ends the ERP session first
};

/// The time each ERP request may take unless SetRequestTimeLimit says otherwise: a try
/// that has no answer by then ends (a read is tried up to three times, a write once). A
/// write that ran out of time is unanswered: the ERP may still carry it out.
inline constexpr std::chrono::seconds kDefaultRequestTimeLimit{60};
/// Sets the time limit of every ERP request the process sends from now on (at least 1 s).
void SetRequestTimeLimit(std::chrono::seconds limit);
/// The time limit of each ERP request.
std::chrono::seconds RequestTimeLimit();

/// Query values: each key with its values; a std::map keeps the keys in byte order.
using Values = std::map<std::string, std::vector<std::string>>;

/// The form encoding of query values: key=value pairs joined by "&", keys in byte order,
/// values in order, both query-escaped (blank as "+", "," as "%2C").
std::string EncodeValues(const Values& values);

/// Anything that writes itself as one JSON value.
template <typename T>
concept JsonEncodable = requires(const T& value, json::Writer& writer) {
  value.WriteJson(writer);
};

/// A body value: the JSON text of a record, or none (sent as the JSON null).
class Body {
 public:
  /// No body value.
  Body() = default;
  /// The JSON encoding of a record.
  template <JsonEncodable T>
  Body(const T& value) : present_(true) {  // NOLINT(google-explicit-constructor)
    json::Writer writer;
    value.WriteJson(writer);
    json_ = writer.Take();
  }
  /// An already encoded JSON text, sent unchanged.
  static Body FromJson(std::string json_text);
  /// A JSON string value (the key reads send the empty string).
  static Body FromString(std::string_view text);

  bool present() const { return present_; }
  /// The JSON text; "null" when no value is present.
  std::string Json() const { return present_ ? json_ : std::string("null"); }

 private:
  std::string json_;
  bool present_ = false;
};

/// An answer as the request operations return it; the body has been read to its end.
struct Answer {
  std::string body;
  http::Headers headers;
  int status = 0;
};

/// The login request body: all four members always written, in this order.
struct LoginStruct {
  std::string Benutzer;
  std::string Passwort;
  std::string Datenbank;            ///< written as {"Name": ...}
  std::vector<std::string> Module;  ///< written as null when there is no entry
  void WriteJson(json::Writer& writer) const;
};

/// Result of a paged read: one JSON array of all records and their number.
struct Batch {
  std::string json;
  std::int64_t count = 0;
};

/// A client of the REST API. A cheap value: copies share the base address, the options and
/// the HTTP client. A default-made client is empty: every operation on it returns an error at
/// once and sends nothing.
class Client {
 public:
  Client() = default;

  /// True for the empty client (made by default, or returned by a failed NewClient).
  bool empty() const { return state_ == nullptr; }

  /// Opens the ERP session unless one is open; sends nothing when one is.
  Error Login() const;
  /// Ends the open ERP session (DELETE of the login endpoint); status 0 when none was open.
  Result<int> Logout() const;
  /// Posts the login body and returns the answer's "pxsessionid" (empty when missing).
  Result<std::string> createNewPxSessionId() const;

  /// Sends one request; judges no status. Methods: GET PUT POST DELETE OPTIONS.
  Result<Answer> request(std::string_view method, std::string_view endpoint, const Values& query,
                         const Body& body) const;

  /// Reads; success 200. Logs in first; repeats once after 401 with a fresh login.
  Result<Answer> Get(std::string_view endpoint, const Values& query = {}) const;
  /// Creates; success 201.
  Result<Answer> Post(std::string_view endpoint, const Body& body) const;
  /// Overwrites; success 204.
  Result<Answer> Put(std::string_view endpoint, const Body& body) const;
  /// Deletes; success 204.
  Result<Answer> Delete(std::string_view endpoint) const;

  /// "PRO/Info" authenticated by the key alone (empty: the options' Key); no status judged.
  Result<std::string> Info(std::string_view key) const;
  /// "PRO/Datenbank" authenticated by the key alone (empty: the options' Key).
  Result<std::string> Database(std::string_view key) const;

  /// Reads all pages of a list ("Limit"/"Offset", total from "pxmetadata") and joins them
  /// into one JSON array. query may be null; the caller's set is changed in place.
  /// batch_size 0 takes the options' Batchsize.
  Result<Batch> GetBatch(std::string_view endpoint, Values* query, std::int64_t batch_size) const;

  /// The API base address, ending in "/".
  const http::Url& restURL() const;
  const std::string& Benutzer() const;
  const std::string& Passwort() const;
  const std::string& Datenbank() const;
  const std::vector<std::string>& Module() const;
  /// The options record shared with the caller of NewClient.
  Options& option() const;

 private:
  friend Result<Client> NewClient(std::string_view, std::string, std::string, std::string,
                                  std::vector<std::string>, std::shared_ptr<Options>);
  struct State;
  Result<Answer> send(std::string_view method, std::string_view endpoint, const Values& query,
                      const Body& body, int success) const;
  std::shared_ptr<const State> state_;
};

/// Parses the base address, fills the option defaults into *options (a fresh record when
/// null) and replaces the address's path by APIPrefix + Version + "/". A parse failure gives
/// the empty client and the parser's error.
Result<Client> NewClient(std::string_view base_url, std::string Benutzer, std::string Passwort,
                         std::string Datenbank, std::vector<std::string> Module,
                         std::shared_ptr<Options> options = nullptr);

/// The process-wide ERP session identifier; empty when no session is open.
std::string GetPxSessionId();
/// A non-empty "pxsessionid" in the headers replaces the session identifier.
void updatePxSessionId(const http::Headers& headers);
/// Writes one standard log line when the client's Log option is set.
void logDebug(const Client& client, std::string_view message);

/// "FilteredCount" of the "pxmetadata" header; 0 when missing or not decodable.
std::int64_t GetFiltererCount(const http::Headers& headers);
/// Turns an ERP error answer into one error value (three forms); with Autologout set and a
/// status other than 404 the session is ended first.
Error errorFormatterPx(const Client& client, int status, std::string_view body);
/// The messages of an ERP error answer as a person reads them: its message and what each of
/// its fields says, joined by blanks; empty when the body is not in that shape or says nothing.
std::string ErrorMessages(std::string_view body);
/// Last path segment of the "Location" header ("." when missing or empty).
std::string ConvertLocationToID(const http::Headers& headers);

/// Hooks for tests only.
namespace testing {
/// Makes the process-wide HTTP client anew, trusting only the given CA file (empty: the
/// system's trust store). Clients made afterwards use it.
void UseCaFile(const std::string& path);
/// Forgets the session identifier without sending anything.
void ResetSession();
}  // namespace testing

}  // namespace orvandel::erprest
