// A fake PROFFIX REST API on 127.0.0.1 (HTTP or HTTPS, ephemeral port) with its state in
// memory: users with password digests and databases, the REST API key, sessions issued by
// "PRO/Login" and ended by its DELETE, addresses with the filter syntax and paging, document
// types, databases, articles (read, create, update) and documents. It records every request
// and offers faults on demand (delays, dropped connections, forced statuses, an HTML 500).
// Used by the tests, the simulator program and the end-to-end runs.
//
// Endpoints under "/pxapi/v2/":
//   POST   PRO/Login            LoginStruct -> 201, header "pxsessionid"
//   DELETE PRO/Login            -> 204 (401 without a live session)
//   GET    PRO/Datenbank?key=   -> [{"Name","Bezeichnung"}]; wrong key: 401 error object
//   GET    PRO/Info?key=        -> {"Version",...}; wrong key: 401 error object
//   GET    ADR/Adresse          Limit, Offset, Fields, Filter -> array, header "pxmetadata"
//   GET    ADR/Adresse/{nr}     -> object or 404
//   GET    AUF/Dokumenttyp      Fields, Filter, Limit, Offset -> array, header "pxmetadata"
//   GET    LAG/Artikel          Fields, Filter, Limit, Offset -> array in the order of the
//                               numbers, header "pxmetadata" (FilteredCount, TotalCount)
//   GET    LAG/Artikel/{nr}     Fields -> 200 object, 404 error object
//   POST   LAG/Artikel          Artikel -> 201 + Location .../LAG/Artikel/{nr}; 409 when the
//                               number is taken (Type "ALREADY_EXISTS", Fields [ArtikelNr])
//   PUT    LAG/Artikel/{nr}     Artikel (members not sent stay, or are reset: SetPutLeftOut)
//                               -> 204
//   DELETE LAG/Artikel/{nr}     -> 204
//   POST   AUF/Dokument         ProDokument -> 201 + Location .../AUF/Dokument/{nr}
//   GET    AUF/Dokument/{nr}    -> the stored document
// Records are answered as the ERP keeps them, never as the bytes written: prices and the
// weight as numbers, every reference (currency, units, tax codes, revenue account; a
// document's address and type) with its master record's members, and the members the
// server keeps (ErstelltAm, ErstelltVon, GeaendertAm, GeaendertVon; a document's number).
// Every endpoint but the login and the two key reads needs a live session in "pxsessionid"
// (else 401), and a session may use only the modules it logged in with: the first path
// segment (ADR, AUF, LAG, ...) must be among its "Module", else 403 (the document types are
// master data every session reads). A body is accepted only as "Content-Type"
// application/json (else 415). Articles and documents with a member the ERP does not know
// are refused (422 naming the member), so are a reference to a key the master table lacks, a
// price or weight that is no number, an update that blanks "Bezeichnung1" and an update whose
// "ArtikelNr" is not the one in the path; a document needs an existing address, condition and
// delivery method, at least one position, positions of type 1 (article, which must exist) or
// 2 (free, with "Bezeichnung1" and "Menge"). Error answers carry
// {"Type","Message","Fields":[{"Reason","Name","Message"}]}.
// Filter: conditions Field@='text' (contains, case ignored), Field=='text', Field!='text',
// joined by "|" (or) and "," (and); a quote inside a quoted text is doubled ('').
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sim/erp/http_server.h"

namespace orvandel::sim {

class FaultPlan;

/// Credentials of the sample data (plain texts; the ERP keeps their SHA-256 digests).
inline constexpr std::string_view kErpUser = "Demo";
inline constexpr std::string_view kErpPassword = "demo-passwort";
inline constexpr std::string_view kErpApiPassword = "rest-api-demo";
inline constexpr std::string_view kErpDatabase = "DEMODB";

/// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view text);

/// An address of the fake ERP.
struct ErpAddress {
  std::int64_t AdressNr = 0;  ///< 0: the next free number is given
  std::string Name;
  std::string Vorname;
  std::string Strasse;
  std::string PLZ;
  std::string Ort;
  std::string Land = "CH";
  std::string EMail;
};

class FakeErp {
 public:
  struct Setup {
    bool tls = false;
    std::string cert_file;  ///< PEM certificate chain (TLS only)
    std::string key_file;   ///< PEM private key (TLS only)
    bool sample_data = true;
  };
  /// Answers a request before the fake's own routing when it returns a reply.
  using Hook = std::function<std::optional<HttpReply>(const HttpRequest&)>;
  /// Sees every request together with the reply it got (dropped ones included).
  using Observer = std::function<void(const HttpRequest&, const HttpReply&)>;

  explicit FakeErp(Setup setup);
  FakeErp();
  ~FakeErp();
  FakeErp(const FakeErp&) = delete;
  FakeErp& operator=(const FakeErp&) = delete;

  /// Starts serving on 127.0.0.1 (port 0: an ephemeral one); ready when it returns.
  Error Start(int port = 0);
  /// Stops serving; delayed requests are released at once. Safe to call twice.
  void Stop();

  int port() const;
  /// Scheme, host and port: "http://127.0.0.1:PORT" (or https).
  std::string BaseUrl() const;
  /// Scheme and host without the port (the configuration keeps the port apart).
  std::string HostUrl() const;
  /// BaseUrl followed by "/pxapi/v2/" and the endpoint.
  std::string ApiUrl(std::string_view endpoint) const;

  // --- data ------------------------------------------------------------------------------
  /// The sample data: the demo user, three databases, the REST API key, 44 addresses,
  /// the usual document types and a few articles.
  void LoadSampleData();
  /// Adds or replaces a user; an empty database list allows every database.
  void AddUser(const std::string& name, const std::string& password_digest,
               std::vector<std::string> databases = {});
  /// Sets the digest the key reads expect ("key" query value).
  void SetApiKey(const std::string& digest);
  void AddDatabase(const std::string& name, const std::string& bezeichnung);
  void ClearDatabases();
  /// Adds an address; returns its number.
  std::int64_t AddAddress(ErpAddress address);
  void ClearAddresses();
  void AddDocumentType(const std::string& nr, const std::string& bezeichnung);
  void ClearDocumentTypes();
  /// Payment conditions and delivery methods a document may name.
  void AddCondition(std::int64_t nr);
  void AddDeliveryMethod(const std::string& nr);
  /// Stores an article from its JSON object text (its "ArtikelNr" is the key) as the ERP
  /// would keep it after a create; throws std::invalid_argument for one the ERP refuses.
  void PutArticle(const std::string& json_object);
  /// Deletes the stored article, as someone working in the ERP meanwhile would; false when
  /// there is none of that number.
  bool RemoveArticle(std::string_view nr);
  /// The stored article as JSON text, as a read answers it, or nothing.
  std::optional<std::string> Article(std::string_view nr) const;
  std::size_t ArticleCount() const;
  /// Bodies of the documents created, in order.
  std::vector<std::string> Documents() const;
  /// What the ERP holds, for a soak's checks: {"articles":[stored article...],
  /// "documents":[stored document...],"live_sessions":N}.
  std::string StateJson() const;

  // --- sessions --------------------------------------------------------------------------
  /// A session as issued by "PRO/Login"; kept after its end, with live false.
  struct SessionInfo {
    std::string user;
    std::string database;
    std::vector<std::string> modules;
    bool live = false;
  };
  /// Identifiers of the live sessions.
  std::vector<std::string> Sessions() const;
  /// The session ever issued with this identifier, or nothing.
  std::optional<SessionInfo> Session(const std::string& id) const;
  /// The session a request ran in: the one its answer issued (a login), else the one it
  /// carried in "pxsessionid"; nothing when neither names a session of this ERP.
  std::optional<SessionInfo> SessionOf(const HttpRequest& req, const HttpReply& reply) const;
  /// Ends every live session: the next request with one of them is answered 401.
  void ExpireSessions();

  // --- behaviour the public material does not settle ----------------------------------
  /// What an update (PUT) does with the members of the article its body leaves out.
  enum class PutLeftOut {
    kKeep,   ///< they stay as stored (the default)
    kReset,  ///< they are unset, as in a new article; when and by whom it was created stays
  };
  void SetPutLeftOut(PutLeftOut mode);

  // --- faults ----------------------------------------------------------------------------
  /// Each request waits this long before it is answered (released by Stop).
  void SetDelay(std::chrono::milliseconds delay);
  /// Each new connection waits this long before it is served, and as long again before its
  /// TLS handshake: the round trips of setting up a connection across a network.
  void SetConnectDelay(std::chrono::milliseconds delay);
  /// The next count requests are answered by closing the connection.
  void DropConnections(int count);
  /// The next count requests (to endpoint only, when given; e.g. "ADR/Adresse") are answered
  /// with the status and body.
  void ForceStatus(int status, int count, std::string body = {},
                   std::string content_type = "application/json", std::string endpoint = {});
  /// The next count requests to endpoint (e.g. "AUF/Dokument") are carried out, then their
  /// connection is closed without an answer: the client cannot know whether it happened.
  /// With refuse, the ERP restarts meanwhile: from before the close on, new connections are
  /// refused for that long.
  void DropAfterDoing(std::string endpoint, int count, std::chrono::milliseconds refuse = {});
  /// Every answer is followed by closing its connection without announcing it.
  void CloseAfterEachAnswer(bool on);
  /// The next count requests get status 500 with an HTML page.
  void ForceHtml500(int count);
  void SetHook(Hook hook);
  void SetObserver(Observer observer);
  /// Faults drawn per request for a soak (sim/common/faults.h); set before Start.
  void SetFaultPlan(std::shared_ptr<FaultPlan> plan);

  // --- what was received -----------------------------------------------------------------
  std::vector<HttpRequest> Recorded() const;
  void ClearRecorded();
  /// TCP connections accepted since Start.
  int Connections() const;
  /// TLS handshakes completed since Start.
  int TlsHandshakes() const;
  /// Of those, the ones that resumed an earlier session rather than making a new one.
  int ResumedTlsHandshakes() const;

  /// The ERP's data and sessions (defined with the fake).
  struct State;

 private:
  HttpReply Handle(const HttpRequest& req);
  HttpReply Answer(const HttpRequest& req);
  HttpReply AnswerOrDrop(const HttpRequest& req);
  HttpReply Route(const HttpRequest& req);

  Setup setup_;
  HttpServer server_;
  std::unique_ptr<State> state_;
  std::shared_ptr<FaultPlan> faults_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace orvandel::sim
