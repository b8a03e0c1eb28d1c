/*
 * Sets up clients of the ERP's REST API and opens and ends the one session they share. NewClient
 * parses the address, fills option defaults and stores everything in a shared State, which the
 * accessors read. Login posts the credentials through createNewPxSessionId and keeps the
 * identifier it returns; each later answer may replace it through updatePxSessionId, and Logout
 * forgets it. The session is a plain string without a lock, whereas the time limit is atomic and a
 * mutex guards the HTTP client.
 */
#include "erprest/client.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/log.h"
#include "erprest/internal.h"

namespace orvandel::erprest {

namespace {

// The ERP session of the process. The client is used from the main thread only.
std::string g_px_session_id;

std::atomic<std::chrono::seconds::rep> g_time_limit{kDefaultRequestTimeLimit.count()};

std::mutex g_http_mutex;
std::shared_ptr<http::Client> g_http;
std::string g_ca_file;

// Check and creation sit under one lock, so two first callers cannot build two HTTP clients. Each
// State holds its own shared pointer, so a client made earlier keeps working with the old one
// after UseCaFile.
std::shared_ptr<http::Client> ProcessHttpClient() {
  std::lock_guard lock(g_http_mutex);
  if (!g_http) g_http = std::make_shared<http::Client>(http::ClientOptions{g_ca_file});
  return g_http;
}

// The log shows whether a session was sent, never the identifier itself.
std::string MaskSession(std::string_view id) { return id.empty() ? std::string() : "********"; }

}  // namespace

namespace internal {

std::string& SessionId() { return g_px_session_id; }

Error EmptyClientError() {
  return Error("kein Client der PROFFIX REST-API: die Adresse der REST-API ist ungültig");
}

std::string MaskedUrl(std::string_view url) { return MaskKeys(url); }

// Copies the text in stretches: "from" marks the first character not yet copied, and each hit
// appends everything through "key=", then asterisks instead of the value. So
// "PRO/Info?key=abc&x=1" becomes "PRO/Info?key=********&x=1".
std::string MaskKeys(std::string_view text) {
  constexpr std::string_view kKey = "key=";
  constexpr std::string_view kValueEnd = "&\"' \t\r\n#";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kKey); at != std::string_view::npos;
       at = text.find(kKey, at + 1)) {
    // Only a whole parameter name counts: in "?monkey=1" the match follows an "n" and is left
    // alone.
    if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&')) continue;
    const std::size_t value = at + kKey.size();
    std::size_t end = text.find_first_of(kValueEnd, value);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(from, value - from));
    out += "********";
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

Error MaskKeys(const Error& err) {
  if (!err) return err;
  Error masked(MaskKeys(err.message()));
  if (err.unanswered()) masked.MarkUnanswered();  // the caller must still know it
  return masked;
}

std::string MaskedSession(std::string_view id) { return MaskSession(id); }

long TimeLimitMs() {
  // A day at most, so that the milliseconds fit a 32-bit long (Windows).
  constexpr std::chrono::seconds::rep kDay = 86'400;
  // 86,400 s gives 86,400,000 ms, below the 32-bit limit of 2,147,483,647. RequestTimeLimit still
  // returns the uncapped value.
  return static_cast<long>(std::min(g_time_limit.load(), kDay) * 1000);
}

}  // namespace internal

Body Body::FromJson(std::string json_text) {
  Body body;
  body.json_ = std::move(json_text);
  body.present_ = true;
  return body;
}

Body Body::FromString(std::string_view text) { return FromJson(json::Quote(text)); }

void LoginStruct::WriteJson(json::Writer& w) const {
  w.BeginObject();
  w.Key("Benutzer");
  w.String(Benutzer);
  w.Key("Passwort");
  w.String(Passwort);
  w.Key("Datenbank");
  w.BeginObject();
  w.Key("Name");
  w.String(Datenbank);
  w.EndObject();
  w.Key("Module");
  if (Module.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& m : Module) w.String(m);
    w.EndArray();
  }
  w.EndObject();
}

// The options are shared, not copied: later changes by the caller to Key, Batchsize, Log,
// Autologout or LoginEndpoint take effect on the next use. Version and APIPrefix are read only
// here, when the base path is built.
Result<Client> NewClient(std::string_view base_url, std::string Benutzer, std::string Passwort,
                         std::string Datenbank, std::vector<std::string> Module,
                         std::shared_ptr<Options> options) {
  auto [url, err] = http::ParseUrl(base_url);
  if (err) return {Client(), err};
  if (!options) options = std::make_shared<Options>();
  Options& o = *options;
  if (o.Version.empty()) o.Version = "v2";
  // The path is joined as plain text, so a custom prefix needs its own slashes: "/pxapi/" + "v2" +
  // "/" gives "/pxapi/v2/".
  if (o.APIPrefix.empty()) o.APIPrefix = "/pxapi/";
  if (o.LoginEndpoint.empty()) o.LoginEndpoint = "PRO/Login";
  if (o.UserAgent.empty()) o.UserAgent = "Kestrelwire 1.7.5";
  if (o.Batchsize == 0) o.Batchsize = 200;

  auto state = std::make_shared<Client::State>();
  state->http = ProcessHttpClient();
  // Only the path is replaced; a query or fragment of the configured address would end up
  // between the base path and the endpoints, so they are dropped with it.
  url.path = o.APIPrefix + o.Version + "/";
  url.raw_query.clear();
  url.force_query = false;
  url.fragment.clear();
  state->restURL = std::move(url);
  state->Benutzer = std::move(Benutzer);
  state->Passwort = std::move(Passwort);
  state->Datenbank = std::move(Datenbank);
  state->Module = std::move(Module);
  state->option = std::move(options);
  Client client;
  client.state_ = std::move(state);
  return {client, Error()};
}

// The accessors return references, so an empty client needs an object that outlives the call; the
// local static is that object.
const http::Url& Client::restURL() const {
  static const http::Url none;
  return state_ ? state_->restURL : none;
}
const std::string& Client::Benutzer() const {
  static const std::string none;
  return state_ ? state_->Benutzer : none;
}
const std::string& Client::Passwort() const {
  static const std::string none;
  return state_ ? state_->Passwort : none;
}
const std::string& Client::Datenbank() const {
  static const std::string none;
  return state_ ? state_->Datenbank : none;
}
const std::vector<std::string>& Client::Module() const {
  static const std::vector<std::string> none;
  return state_ ? state_->Module : none;
}
Options& Client::option() const {
  static Options none;
  return state_ ? *state_->option : none;
}

void SetRequestTimeLimit(std::chrono::seconds limit) {
  g_time_limit = std::max<std::chrono::seconds::rep>(1, limit.count());
}

std::chrono::seconds RequestTimeLimit() { return std::chrono::seconds(g_time_limit.load()); }

std::string GetPxSessionId() { return g_px_session_id; }

void updatePxSessionId(const http::Headers& headers) {
  std::string id = headers.Get("pxsessionid");
  if (!id.empty()) g_px_session_id = std::move(id);
}

void logDebug(const Client& client, std::string_view message) {
  if (client.empty() || !client.option().Log) return;
  log::Line(message);
}

// A stored identifier counts as open without asking the ERP; an expired one shows up as a 401,
// which send handles. A failed login stores an empty identifier, so the next call tries again.
Error Client::Login() const {
  if (!state_) return internal::EmptyClientError();
  if (!g_px_session_id.empty()) return {};
  auto [id, err] = createNewPxSessionId();
  g_px_session_id = std::move(id);
  return err;
}

Result<std::string> Client::createNewPxSessionId() const {
  if (!state_) return {"", internal::EmptyClientError()};
  const std::string base = state_->restURL.String();
  // Checked before the credentials are encoded, so a bad address ends here with nothing sent.
  auto [parsed, perr] = http::ParseUrl(base);
  if (!perr) perr = http::CheckRequestUrl(parsed);
  if (perr) return {"", Errorf("URL in wrong format: {}", perr.message())};

  LoginStruct login{state_->Benutzer, state_->Passwort, state_->Datenbank, state_->Module};
  json::Writer writer;
  login.WriteJson(writer);
  http::Request req;
  req.method = "POST";
  req.url = base + state_->option->LoginEndpoint;
  req.body = writer.Take() + "\n";
  req.has_body = true;
  req.headers.push_back({"Content-Type", "application/json"});
  req.follow_redirects = true;  // the login with its password stays with the ERP's origin
  req.timeout_ms = internal::TimeLimitMs();
  auto [res, err] = state_->http->Do(req);
  if (err) return {"", err};
  const int status = static_cast<int>(res.status);
  if (status == 400 || status == 404 || status == 405 || status == 500) {
    // When Login is the caller no session is open, so an Autologout inside errorFormatterPx sends
    // nothing.
    return {"", errorFormatterPx(*this, status, res.body)};
  }
  return {res.headers.Get("pxsessionid"), Error()};
}

Result<int> Client::Logout() const {
  if (!state_) return {0, internal::EmptyClientError()};
  if (g_px_session_id.empty()) return {0, Error()};
  // Uses request, not send: send would log in first, and on an error status could come back here
  // through errorFormatterPx.
  auto [answer, err] = request("DELETE", state_->option->LoginEndpoint, {}, Body());
  // Must follow the request, which sends the identifier and may store a new one from the answer.
  // It is cleared even when the request failed.
  g_px_session_id.clear();
  return {answer.status, err};
}

namespace testing {

void UseCaFile(const std::string& path) {
  std::lock_guard lock(g_http_mutex);
  g_ca_file = path;
  g_http = std::make_shared<http::Client>(http::ClientOptions{g_ca_file});
}

void ResetSession() { g_px_session_id.clear(); }

}  // namespace testing

}  // namespace orvandel::erprest
