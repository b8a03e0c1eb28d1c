/*
 * Starts a fake ERP over HTTP and HTTPS, a fake shop and a fake update server in one process and
 * makes them misbehave as the options ask. ParseOptions checks the fault texts but keeps them as
 * text; Run passes them to Simulator::Start, which parses them again into Fault records before
 * StartPeers sets up the peers. A peer gets its faults and observer before its port opens, and the
 * observers report requests from the peers' threads to one shared Reporter. In a soak, the HTTP
 * ERP and the shop share one FaultPlan, and the seed also decides the preloaded articles, the
 * changed pages and the changes to the ERP's list.
 */
#include "tools/simulator/simulator.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "base/json_writer.h"
#include "base/text.h"
#include "configurator/file.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "files/private_file.h"
#include "sim/common/faults.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"
#include "sim/update/fake_update_server.h"
#include "tools/simulator/tls_cert.h"

#ifndef ORVANDEL_DEMO_UPDATE_DIR
// Folder served when --update-dir is not given; the build can define it, and this is the fallback
// if it does not.
#define ORVANDEL_DEMO_UPDATE_DIR ""
#endif

namespace orvandel::simulator {

namespace fs = std::filesystem;

namespace {

// Count handed to the ERP's counted faults, so that in practice they last as long as the simulator
// runs.
constexpr int kForever = INT_MAX;

// A fault text cut at its colons: "status:500:AUF/Dokument" becomes kind "status" with args "500"
// and "AUF/Dokument".
struct Fault {
  std::string kind;
  std::vector<std::string> args;
};

// Empty parts are kept, so "a::b" gives "a", "" and "b", and the result has at least one part even
// for empty text. ParseFault relies on both: it reads parts[0] unchecked and can tell an empty
// argument from one left out.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = text.find(sep, start);
    // In the last round pos is npos, so the length is far too large and substr stops at the end of
    // the text.
    parts.push_back(text.substr(start, pos - start));
    if (pos == std::string::npos) return parts;
    start = pos + 1;
  }
}

// Takes plain digits, without sign or blanks, and gives nullopt for anything else or for a value
// outside low to high, both ends included.
std::optional<int> ParseInt(const std::string& text, int low, int high) {
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
  // Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Faults per peer: kind, the number of arguments it takes, and whether its second argument
// is a shop path (which must be absolute). "status" and "delay" take a number first.
struct FaultSpec {
  const char* kind;
  std::size_t min_args;
  std::size_t max_args;
  // Needs min_args of at least 2 in the same entry, because ParseFault then reads the second
  // argument without checking that it is there.
  bool path_arg = false;
};
// The two numbers are the fewest and the most arguments: {"status", 1, 2} takes "status:500" and
// "status:500:AUF/Dokument" but not "status". "down" has no effect in ApplyErpFaults; StartPeers
// looks for it and leaves the peer out.
constexpr FaultSpec kErpFaults[] = {
    {"down", 0, 0},   {"drop", 0, 0},        {"html500", 0, 0},           {"expire", 0, 0},
    {"status", 1, 2}, {"drop-answer", 1, 1}, {"close-after-answer", 0, 0}};
// "status" takes an optional count of requests after the path; article faults take a number.
constexpr FaultSpec kShopFaults[] = {
    {"down", 0, 0},          {"empty-cart", 0, 0},     {"status", 2, 3, true},
    {"delay", 2, 2, true},   {"wrong-password", 0, 0}, {"token-moved", 0, 0},
    {"no-price", 1, 1},      {"renamed-class", 1, 1},  {"extra-wrapper", 1, 1},
    {"extra-fact", 1, 1},    {"row-removed", 1, 1},    {"label-renamed", 1, 1},
    {"desc-renamed", 1, 1},  {"desc-empty", 1, 1},     {"price-in-words", 1, 1},
    {"other-article", 1, 1}, {"throttle", 2, 3, true}};

// Turns a fault's name into the page the shop shows. Both --shop-fault and the drawn changes of a
// soak look names up here, and a name without an entry is passed over silently, so a new page
// change needs an entry here as well as in the lists that name it.
const std::pair<const char*, sim::PageVariant> kPageVariants[] = {
    {"no-price", sim::PageVariant::kNoPrice},
    {"renamed-class", sim::PageVariant::kRenamedClass},
    {"extra-wrapper", sim::PageVariant::kExtraWrapper},
    {"extra-fact", sim::PageVariant::kExtraFact},
    {"row-removed", sim::PageVariant::kRowRemoved},
    {"label-renamed", sim::PageVariant::kLabelRenamed},
    {"desc-renamed", sim::PageVariant::kDescRenamed},
    {"desc-empty", sim::PageVariant::kDescEmpty},
    {"price-in-words", sim::PageVariant::kPriceInWords},
    {"other-article", sim::PageVariant::kOtherArticle}};
// The changes a soak draws for its changed pages: each a way a shop's page changes.
constexpr const char* kPageChanges[] = {"extra-fact",    "row-removed",   "label-renamed",
                                        "desc-renamed",  "desc-empty",    "price-in-words",
                                        "other-article", "renamed-class", "no-price"};

// The pages a soak shows changed: soak.pages articles of the catalogue, each with a change,
// drawn from the seed (a stream of its own, so the other draws of a seed stay as they were).
std::vector<std::pair<std::string, std::string>> DrawChangedPages(
    const std::vector<sim::ShopArticle>& catalogue, const sim::SoakSettings& soak) {
  std::vector<std::pair<std::string, std::string>> changed;
  if (catalogue.empty()) return changed;
  std::mt19937_64 draw(soak.seed ^ 0xc4a9e5ULL);
  std::set<std::size_t> taken;
  // Caps the count at the size of the catalogue; with more pages than articles the loop below
  // would look for unused articles without end.
  const std::size_t count = std::min(soak.pages, catalogue.size());
  while (changed.size() < count) {
    const std::size_t at = draw() % catalogue.size();
    // An article drawn twice is drawn again before a change is chosen, so it appears at most once
    // in the result.
    if (!taken.insert(at).second) continue;
    // The change is picked by its position, so adding to kPageChanges or reordering it alters what
    // an existing seed shows.
    changed.emplace_back(catalogue[at].id, kPageChanges[draw() % std::size(kPageChanges)]);
  }
  return changed;
}

// These faults take no arguments, so "tampered:1" is refused.
constexpr FaultSpec kUpdateFaults[] = {{"down", 0, 0},
                                       {"missing-signature", 0, 0},
                                       {"tampered", 0, 0},
                                       {"html-version", 0, 0},
                                       {"version-line-break", 0, 0}};

// Checks a fault text against one peer's table, whose length N is deduced from the array. Kinds
// are unique within a table, so once the kind matches, a failed check breaks out to the error
// instead of trying further entries. The code that applies the faults dereferences its numbers
// without checking them again and depends on the ranges tested here.
template <std::size_t N>
Result<Fault> ParseFault(const std::string& text, const FaultSpec (&specs)[N],
                         const std::string& option) {
  std::vector<std::string> parts = Split(text, ':');
  Fault fault{parts[0], {parts.begin() + 1, parts.end()}};
  for (const FaultSpec& spec : specs) {
    if (fault.kind != spec.kind) continue;
    // For the shop "status:500" fails here, as it needs a path too, while the ERP's table accepts
    // the same text.
    if (fault.args.size() < spec.min_args || fault.args.size() > spec.max_args) break;
    if (fault.kind == "status" && !ParseInt(fault.args[0], 100, 599)) break;
    if (fault.kind == "delay" && !ParseInt(fault.args[0], 0, 600000)) break;
    if (fault.kind == "throttle" && !ParseInt(fault.args[0], 0, 86400)) break;
    // Refuses a trailing colon such as "status:500:", which would otherwise pass as a path or
    // endpoint that is empty.
    if (fault.args.size() >= 2 && fault.args[1].empty()) break;
    // A third argument is the number of requests the fault lasts, so zero is refused.
    if (fault.args.size() == 3 && !ParseInt(fault.args[2], 1, 1000000)) break;
    // Catches "no-price:" and "drop-answer:", whose single argument is text and has no number
    // check to reject it when empty.
    if (spec.min_args == 1 && spec.max_args == 1 && fault.args[0].empty()) break;
    if (spec.path_arg && !fault.args[1].starts_with("/")) break;
    return {fault, Error()};
  }
  // The error carries the option's name for the command line. Start passes an empty name because
  // it uses just the value.
  return {fault, Errorf("Unbekannter Fehlerfall für {}: {}", option, text)};
}

bool Has(const std::vector<Fault>& faults, std::string_view kind) {
  for (const auto& f : faults) {
    if (f.kind == kind) return true;
  }
  return false;
}

// Hides the values of key parameters in the console log: "a=1&key=xyz" becomes "a=1&key=***". The
// record file does not go through here and keeps the query as it was sent.
std::string Redacted(const std::string& query) {
  std::string out;
  for (const std::string& item : Split(query, '&')) {
    if (!out.empty()) out += '&';
    if (item.starts_with("key=") || item.starts_with("Key=")) {
      // The first four characters are copied from the request, so the log still shows whether
      // "key=" or "Key=" was sent.
      out += item.substr(0, 4) + "***";
    } else {
      out += item;
    }
  }
  return out;
}

// The log on the console and the record file; peers report from their own threads.
class Reporter {
 public:
  // Keeps references, so both streams have to outlive the Reporter and with it the Simulator.
  Reporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // With an empty path record_ stays closed, and Report then writes just the log line. An existing
  // file is continued, not replaced.
  Error OpenRecord(const std::string& path) {
    if (path.empty()) return Error();
    // The record holds what the program sent, passwords included: owner-only.
    if (!fs::exists(path)) {
      if (Error err = private_file::CreateNew(path, "")) return err;
    }
    // Opening the stream would itself create a missing file, with the process's default
    // permissions, so CreateNew has to come first.
    record_.open(path, std::ios::binary | std::ios::app);
    if (!record_) return Errorf("Aufzeichnung {} kann nicht geöffnet werden", path);
    return Error();
  }

  /// A line of its own in the log, with the time.
  void Note(const std::string& text) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::lock_guard lock(mutex_);
    out_ << fmt::format("{:%H:%M:%S}", fmt::localtime(now)) << " " << text << std::endl;
  }

  // Called from the peers' observers. One lock covers both the log line and the record line, so
  // lines of different peers do not mix and both outputs list the requests in the same order.
  void Report(const Recorded& r) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::string time = fmt::format("{:%H:%M:%S}", fmt::localtime(now));
    std::lock_guard lock(mutex_);
    out_ << LogLine(r, time) << std::endl;
    if (record_.is_open()) {
      record_ << RecordLine(r) << '\n';
      // Flushed per request, so the file can be read while the simulator runs and does not lose
      // buffered lines if it is killed.
      record_.flush();
      // A failed stream stays failed and ignores later writes. The flag keeps the message from
      // being repeated for the requests that follow, while the console log goes on.
      if (!record_ && !record_failed_) {
        record_failed_ = true;
        err_ << "Aufzeichnung kann nicht geschrieben werden." << std::endl;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  std::ofstream record_;
  bool record_failed_ = false;
};

// Two hex digits per byte, taken from the low eight bits of one draw: RandomHex(8) gives 16
// characters.
std::string RandomHex(std::size_t bytes) {
  std::random_device rd;
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", rd() & 0xff);
  return out;
}

// A private folder for the certificate made at start; removed at the end.
class TempDir {
 public:
  Error Make() {
    std::error_code ec;
    path_ = fs::temp_directory_path(ec) / ("orvandel-sim-" + RandomHex(8));
    // create_directory returns false without setting ec when the folder exists already, so a name
    // that is taken counts as a failure too.
    if (ec || !fs::create_directory(path_, ec) || ec) {
      return Errorf("Temporärer Ordner kann nicht angelegt werden: {}", path_.string());
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);
    return Error();
  }
  // path_ is empty if Make was not called, as when --tls-cert is given. The form with ec reports a
  // failed removal there instead of throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// A missing file and an empty one both give an empty string; Describe shows either as no update.
std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs once for each ERP instance before its port opens, so the HTTP and the HTTPS ERP count their
// faults separately. The faults must have passed ParseFault, as their arguments are used
// unchecked.
void ApplyErpFaults(sim::FakeErp& erp, const std::vector<Fault>& faults, int latency_ms) {
  if (latency_ms > 0) erp.SetDelay(std::chrono::milliseconds(latency_ms));
  for (const Fault& f : faults) {
    if (f.kind == "drop") {
      erp.DropConnections(kForever);
    } else if (f.kind == "html500") {
      erp.ForceHtml500(kForever);
    } else if (f.kind == "status") {
      const int status = *ParseInt(f.args[0], 100, 599);
      // Builds a JSON error body; for status 500 the message reads "Vom Simulator erzwungener
      // Status 500."
      const std::string body =
          R"({"Type":"SIMULATOR","Message":"Vom Simulator erzwungener Status )" +
          std::to_string(status) + R"(.","Fields":[]})";
      erp.ForceStatus(status, kForever, body, "application/json",
                      f.args.size() > 1 ? f.args[1] : std::string());
    } else if (f.kind == "drop-answer") {
      erp.DropAfterDoing(f.args[0], kForever);
    } else if (f.kind == "close-after-answer") {
      erp.CloseAfterEachAnswer(true);
    } else if (f.kind == "expire") {
      // Every third request that carries a session finds it expired, so the program has to
      // log in again and repeat the request.
      auto counter = std::make_shared<std::atomic<int>>(0);
      // The counter is shared because the hook outlives this function. Returning nullopt leaves
      // the request to the ERP's normal handling, which then meets the expired session.
      erp.SetHook([&erp, counter](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
        // The header test comes first, so requests without a session, such as a login, do not
        // advance the counter. Sessions expire at the 3rd, 6th, 9th counted request and so on.
        if (req.Header("pxsessionid") && ++*counter % 3 == 0) erp.ExpireSessions();
        return std::nullopt;
      });
    }
  }
}

// Several faults may be given and are applied in the order of the command line. "down" matches
// nothing here, since StartPeers does not create the shop at all in that case.
void ApplyShopFaults(sim::FakeShop& shop, const std::vector<Fault>& faults) {
  for (const Fault& f : faults) {
    if (f.kind == "empty-cart") {
      shop.SetCart({});
    } else if (f.kind == "status" || f.kind == "delay") {
      // One record serves both kinds: "status:503:/anmelden" fills status, "delay:3000:/warenkorb"
      // fills delay_ms. The wide range on the next line suits either, because ParseFault has
      // already held a status to 100 to 599.
      sim::PageFault fault;
      (f.kind == "status" ? fault.status : fault.delay_ms) = *ParseInt(f.args[0], 0, 600000);
      // Reached by "status" alone, as "delay" takes no third argument. Without a count, times
      // keeps the default of PageFault.
      if (f.args.size() == 3) fault.times = *ParseInt(f.args[2], 1, 1000000);
      shop.SetFault(f.args[1], fault);
    } else if (f.kind == "throttle") {
      // Too many requests: 429 with the pause in seconds.
      sim::PageFault fault;
      fault.status = 429;
      // The seconds are passed on as the text that was typed; ParseFault has checked that they are
      // a number.
      fault.retry_after = f.args[0];
      if (f.args.size() == 3) fault.times = *ParseInt(f.args[2], 1, 1000000);
      shop.SetFault(f.args[1], fault);
    } else if (f.kind == "wrong-password") {
      // The user stays the one the demo configuration logs in with, so it is the password that no
      // longer matches.
      shop.SetAccount(text::ToUpper(sim::FakeShop::kDemoUser), "ein-anderes-passwort");
    } else if (f.kind == "token-moved") {
      shop.SetLoginPage(sim::shop_pages::LoginPageTokenMoved);
    }
    // Page faults are found by name in the table, and their argument is the article number. The
    // kinds handled above have no entry there, so the loop does nothing for them.
    for (const auto& [kind, variant] : kPageVariants) {
      if (f.kind == kind) shop.SetPageVariant(f.args[0], variant);
    }
  }
}

Recorded FromErp(const char* peer, const sim::FakeErp& erp, const sim::HttpRequest& req,
                 const sim::HttpReply& reply) {
  // Status 0 marks a connection dropped without an answer; LogLine prints it as "abgebrochen".
  Recorded r{peer, req.method, req.path, req.query, {}, req.body, reply.drop ? 0 : reply.status};
  for (const auto& h : req.headers) r.headers.emplace_back(h.name, h.value);
  // modules stays unset if the request belongs to no session, which RecordLine writes as null.
  if (const auto session = erp.SessionOf(req, reply)) r.modules = session->modules;
  r.live_sessions = static_cast<int>(erp.Sessions().size());
  return r;
}

// The ERP's articles at the start of a soak: the share "existing" of the catalogue, chosen by
// the seed, with the name, prices and weight they had before the shop changed them. With
// "own", a third of them hold the shop's values already, and the reseller's own articles
// follow: numbers of their own and numbers that are only the start of a shop number, a
// quarter of them with a blank in front.
void PreloadExisting(sim::FakeErp& erp, const std::vector<sim::ShopArticle>& catalogue,
                     const sim::SoakSettings& soak) {
  // This stream picks the articles of the "existing" share, with one draw per catalogue article,
  // and the second one decides everything about "own". Because of the split, turning "own" on does
  // not shift which articles a seed picks.
  std::mt19937_64 draw(soak.seed);
  std::mt19937_64 mix(soak.seed ^ 0x5eed0ffULL);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::set<std::string> shop_numbers;
  for (const sim::ShopArticle& a : catalogue) shop_numbers.insert(a.id);
  for (const sim::ShopArticle& a : catalogue) {
    // The draw lies from 0 up to but not including 1, so a share of 0 skips the whole catalogue
    // and a share of 1 skips nothing.
    if (uniform(draw) >= soak.existing) continue;
    // An article the demo data holds under the number without the blank stays the only one
    // of its number: two articles by one number leave open which line is whose.
    if (soak.own > 0 && erp.Article(a.id)) continue;
    if (soak.own > 0 && uniform(mix) < 1.0 / 3) {
      // Prices and weight go into the JSON without quotes and so have to be valid numbers as text;
      // just the name is quoted and escaped. The doubled braces are fmt's way of writing a single
      // one.
      erp.PutArticle(fmt::format(
          R"({{"ArtikelNr":" {}","Bezeichnung1":{},"Verkaufspreis1":{},"Einkaufspreis":{},)"
          R"("Gewicht":{}}})",
          a.id, json::Quote(a.name), a.uvp, a.price, a.weight_kg));
      continue;
    }
    // The number as the shop's page gives it, as the program stores it.
    erp.PutArticle(
        fmt::format(R"({{"ArtikelNr":" {}","Bezeichnung1":"Früherer Name {}","Verkaufspreis1":1.5,)"
                    R"("Einkaufspreis":1.25,"Gewicht":9.5}})",
                    a.id, a.id));
  }
  if (soak.churn) {
    // One of the shop's articles under both spellings, out of date under both.
    for (const sim::ShopArticle& a : catalogue) {
      // Takes the first article the ERP holds under neither spelling. If the share above has
      // stored the whole catalogue, none is left and no pair is made.
      if (erp.Article(a.id) || erp.Article(" " + a.id)) continue;
      for (const char* blank : {" ", ""}) {
        erp.PutArticle(fmt::format(
            R"({{"ArtikelNr":"{}{}","Bezeichnung1":"Früherer Name {}","Verkaufspreis1":1.5,)"
            R"("Einkaufspreis":1.25,"Gewicht":9.5}})",
            blank, a.id, a.id));
      }
      break;
    }
  }
  std::set<std::string> own_numbers;
  // The index alone decides the kind of number: i = 1, 4, 7 and so on take the start of a shop
  // number, the others are "EIG-0001", "EIG-0002" by position. Skipped numbers are not made up
  // for, so fewer than soak.own articles may result.
  for (std::size_t i = 0; i < soak.own; ++i) {
    std::string number = fmt::format("EIG-{:04}", i + 1);
    if (i % 3 == 1 && !catalogue.empty()) {
      // The start of a shop number that is no shop number itself.
      const std::string& id = catalogue[mix() % catalogue.size()].id;
      // Cuts one character for an even i and two for an odd one: from "1012345", i = 4 makes
      // "101234" and i = 1 makes "10123". Shop numbers therefore need at least three characters
      // for something to remain.
      number = id.substr(0, id.size() - 1 - i % 2);
      if (shop_numbers.contains(number)) continue;
    }
    // Two cuts can give the same number, and the second is dropped, so no number is stored twice
    // here, with or without the blank.
    if (!own_numbers.insert(number).second) continue;
    const bool blank = i % 4 == 3;
    erp.PutArticle(fmt::format(
        R"({{"ArtikelNr":"{}{}","Bezeichnung1":"Eigenes Produkt {}","Verkaufspreis1":20,)"
        R"("Einkaufspreis":10,"Gewicht":0.5}})",
        blank ? " " : "", number, i + 1));
  }
}

// What the ERP's list went through during a soak run with churn (see sim::SoakSettings).
struct Churn {
  // Guards the members below: ChurnOnce fills them while an ERP request is handled, and the state
  // route reads them in another request.
  std::mutex mutex;
  // Limits the changes to one round per run.
  bool done = false;
  std::vector<std::string> deleted, renamed, added;
};

// When the first article is read on its own (the program has read the list), someone at the
// ERP deletes one of the shop's articles, renames one of the reseller's own and creates one,
// chosen by the seed.
void ChurnOnce(sim::FakeErp& erp, const sim::HttpRequest& req, Churn& churn,
               const sim::SoakSettings& soak, const std::set<std::string>& shop_numbers) {
  // This prefix is 22 characters long, the same 22 that are cut from the path further down to get
  // the article number. Both have to change together.
  if (req.method != "GET" || !req.path.starts_with("/pxapi/v2/LAG/Artikel/")) return;
  // Held to the end of the function, so another article request that arrives meanwhile waits here
  // until the changes are complete.
  std::lock_guard lock(churn.mutex);
  if (churn.done) return;
  // Set before the state is read, so if the state cannot be parsed the run goes on without changes
  // instead of trying again at the next request.
  churn.done = true;
  const auto state = nlohmann::json::parse(erp.StateJson(), nullptr, false);
  if (!state.is_object()) return;
  std::vector<std::string> shop, own;
  std::map<std::string, int> spellings;
  for (const auto& a : state.at("articles")) {
    // Counts by trimmed number: " 1012345" and "1012345" together give 2 for "1012345", which the
    // next loop uses to leave such pairs alone.
    ++spellings[std::string(text::TrimSpace(a.value("ArtikelNr", "")))];
  }
  for (const auto& a : state.at("articles")) {
    const std::string nr = a.value("ArtikelNr", "");
    const std::string key(text::TrimSpace(nr));
    if (spellings[key] > 1) continue;  // both spellings stay, to be read both
    (shop_numbers.contains(key) ? shop : own).push_back(nr);
  }
  std::mt19937_64 draw(soak.seed ^ 0xc4u);
  // A number the program asks for now stays as it is: it may be the one it is writing.
  const std::string asked = sim::PercentDecode(req.path.substr(22), false);
  // Draws one number from the list after taking out the one being asked for. An empty result means
  // that nothing was left to choose, and the callers then skip their change.
  const auto pick = [&](std::vector<std::string>& from) -> std::string {
    std::erase(from, asked);
    if (from.empty()) return {};
    return from[draw() % from.size()];
  };
  // Recorded as deleted just when the ERP really removed it, so the reported list matches what
  // happened.
  if (const std::string nr = pick(shop); !nr.empty() && erp.RemoveArticle(nr)) {
    churn.deleted.push_back(nr);
  }
  if (const std::string nr = pick(own); !nr.empty()) {
    // PutArticle also creates articles, so without this check one that vanished since the state
    // was read would come back as a new one.
    if (erp.Article(nr)) {
      erp.PutArticle(
          fmt::format(R"({{"ArtikelNr":{},"Bezeichnung1":"Umbenannt"}})", json::Quote(nr)));
      churn.renamed.push_back(nr);
    }
  }
  // Does not depend on the two draws: the new article appears even if nothing could be deleted or
  // renamed.
  erp.PutArticle(R"({"ArtikelNr":"NEU-0001","Bezeichnung1":"Neu angelegt"})");
  churn.added.push_back("NEU-0001");
}

// The test-only route of a soak, which the program never calls: what the ERP holds, the
// faults injected so far and the shop's articles.
sim::FakeErp::Hook StateRoute(sim::FakeErp& erp, const sim::FaultPlan& faults,
                              std::vector<sim::ShopArticle> catalogue,
                              std::vector<std::pair<std::string, std::string>> changed) {
  // Shared because the mutex makes Churn impossible to copy, while a hook has to be copyable;
  // copies of the hook then work on the same record.
  auto churn = std::make_shared<Churn>();
  std::set<std::string> shop_numbers;
  for (const sim::ShopArticle& a : catalogue) shop_numbers.insert(a.id);
  // The ERP and the fault plan are captured by reference and have to outlive the hook;
  // Simulator::Impl owns both. The lists are copied, since they are locals of StartPeers.
  return [&erp, &faults, catalogue, churn, shop_numbers,
          changed](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    // Comes before the ERP answers the request, so the first single article read is answered from
    // the changed list.
    if (faults.settings().churn) ChurnOnce(erp, req, *churn, faults.settings(), shop_numbers);
    if (req.path != "/sim/zustand") return std::nullopt;
    json::Writer w;
    w.BeginObject();
    {
      std::lock_guard lock(churn->mutex);
      w.Key("churn");
      w.BeginObject();
      // The type written out in the first pair fixes the type of the whole list, so the later
      // entries can be plain braces. Its references avoid copying the vectors.
      for (const auto& [key, numbers] :
           {std::pair<const char*, const std::vector<std::string>&>{"deleted", churn->deleted},
            {"renamed", churn->renamed},
            {"added", churn->added}}) {
        w.Key(key);
        w.BeginArray();
        for (const auto& nr : numbers) w.String(nr);
        w.EndArray();
      }
      w.EndObject();
    }
    w.Key("erp");
    // Inserted as it is, without quoting, because StateJson already returns JSON text.
    w.Raw(erp.StateJson());
    w.Key("faults");
    w.BeginObject();
    for (const auto& [kind, count] : faults.Counts()) {
      w.Key(kind);
      w.Int(count);
    }
    w.EndObject();
    w.Key("shop");
    w.BeginArray();
    for (const sim::ShopArticle& a : catalogue) {
      w.BeginObject();
      // Prices and weight are written as strings exactly as the catalogue has them, so no number
      // formatting can alter them for a comparison.
      for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"id", a.id},
                                       {"name", a.name},
                                       {"uvp", a.uvp},
                                       {"price", a.price},
                                       {"weight", a.weight_kg}}) {
        w.Key(key);
        w.String(value);
      }
      w.EndObject();
    }
    w.EndArray();
    // The pages shown changed: the article's number and how its page changed.
    w.Key("changed_pages");
    w.BeginObject();
    // The article numbers can serve as keys because DrawChangedPages returns an article at most
    // once.
    for (const auto& [id, kind] : changed) {
      w.Key(id);
      w.String(kind);
    }
    w.EndObject();
    w.EndObject();
    return sim::HttpReply{200, {{"Content-Type", "application/json; charset=utf-8"}}, w.Take()};
  };
}

}  // namespace

// Reads "--name value" and "--name=value". The first error ends the parsing and comes back with
// the options read so far. Fault options add up when repeated; for the others the last one given
// counts.
Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first "=" only, so "--soak=seed=7,erp=0.1" gives the name "--soak" and the
    // value "seed=7,erp=0.1".
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Parsing goes on after the help option, so a mistake later on the command line is still
    // reported and main shows that error first.
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    // The value is fetched before the name is looked up. An unknown option at the very end is
    // therefore reported as lacking a value, not as unknown.
    if (!value) {
      if (i + 1 >= args.size()) return {o, Errorf("{} braucht einen Wert", name)};
      value = args[++i];
    }
    const std::string& v = *value;
    // Leaves the target unchanged on a bad value. Port 0 is allowed and asks for a free port.
    auto port = [&](int& target) -> Error {
      const auto p = ParseInt(v, 0, 65535);
      if (!p) return Errorf("{}: ungültiger Port {}", name, v);
      target = *p;
      return Error();
    };
    Error err;
    if (name == "--erp-port") {
      err = port(o.erp_port);
    } else if (name == "--erp-tls-port") {
      err = port(o.erp_tls_port);
    } else if (name == "--shop-port") {
      err = port(o.shop_port);
    } else if (name == "--update-port") {
      err = port(o.update_port);
    } else if (name == "--latency-ms") {
      const auto ms = ParseInt(v, 0, 600000);
      if (!ms) return {o, Errorf("{}: ungültige Dauer {}", name, v)};
      o.latency_ms = *ms;
    } else if (name == "--shop-rate") {
      const auto rate = ParseInt(v, 1, 100000);
      if (!rate) return {o, Errorf("{}: ungültige Anzahl {}", name, v)};
      o.shop_rate = *rate;
    } else if (name == "--erp-fault") {
      // Parsed here just for its error. The text itself is kept, because Start parses it again and
      // Describe prints it as typed.
      err = ParseFault(v, kErpFaults, name).error;
      o.erp_faults.push_back(v);
    } else if (name == "--shop-fault") {
      err = ParseFault(v, kShopFaults, name).error;
      o.shop_faults.push_back(v);
    } else if (name == "--update-fault") {
      err = ParseFault(v, kUpdateFaults, name).error;
      o.update_faults.push_back(v);
    } else if (name == "--record") {
      o.record_file = v;
    } else if (name == "--update-dir") {
      o.update_dir = v;
    } else if (name == "--tls-cert") {
      o.tls_cert_file = v;
    } else if (name == "--tls-key") {
      o.tls_key_file = v;
    } else if (name == "--write-demo-config") {
      o.write_demo_config = v;
    } else if (name == "--soak") {
      // Checked now and kept as text; StartPeers parses it again without looking at the error.
      err = sim::ParseSoakSettings(v).error;
      o.soak = v;
    } else {
      return {o, Errorf("Unbekannte Option {}", name)};
    }
    if (err) return {o, err};
  }
  // True if exactly one of the two is given. Neither is fine, as a certificate is then made at
  // start.
  if (o.tls_cert_file.empty() != o.tls_key_file.empty()) {
    return {o, Error("--tls-cert und --tls-key gehören zusammen")};
  }
  // Both install a hook on the HTTP ERP with SetHook: "expire" its request counter, the soak its
  // state route. Comparing the whole text is enough, since "expire" takes no arguments.
  if (!o.soak.empty() &&
      std::find(o.erp_faults.begin(), o.erp_faults.end(), "expire") != o.erp_faults.end()) {
    return {o, Error("--soak und --erp-fault expire gehen nicht zusammen")};
  }
  return {o, Error()};
}

// The text is an fmt format string: the placeholders are filled in order by the ports at the end,
// and a literal brace in the text would have to be doubled.
std::string Usage() {
  return fmt::format(
      "Aufruf: orvandel-sim [Optionen]\n"
      "Simuliert PROFFIX REST-API, Alltron-Shop und Update-Server auf 127.0.0.1.\n"
      "\n"
      "  --erp-port N          ERP über HTTP (Vorgabe {}; 0: ein freier Port)\n"
      "  --erp-tls-port N      ERP über HTTPS (Vorgabe {})\n"
      "  --shop-port N         Alltron-Shop (Vorgabe {}; das Demo-Programm erwartet {})\n"
      "  --update-port N       Update-Server (Vorgabe {}; das Demo-Programm erwartet {})\n"
      "  --latency-ms N        jede Anfrage wartet N ms\n"
      "  --shop-rate R         der Shop liefert höchstens R Artikelseiten je Sekunde und\n"
      "                        weist die übrigen mit 429 und Retry-After ab\n"
      "  --erp-fault F         down | drop | html500 | expire | status:CODE[:ENDPUNKT] |\n"
      "                        drop-answer:ENDPUNKT | close-after-answer\n"
      "                        (z.B. status:500:AUF/Dokument, status:401:PRO/Login;\n"
      "                        drop-answer:AUF/Dokument führt aus und antwortet nicht)\n"
      "  --shop-fault F        down | empty-cart | status:CODE:PFAD[:ANZAHL] | delay:MS:PFAD |\n"
      "                        wrong-password | token-moved | no-price:NR | renamed-class:NR |\n"
      "                        extra-wrapper:NR | extra-fact:NR | row-removed:NR |\n"
      "                        label-renamed:NR | desc-renamed:NR | desc-empty:NR |\n"
      "                        price-in-words:NR | other-article:NR\n"
      "                        (die Seite von NR geändert: eine Zeile der technischen Daten\n"
      "                        mehr, das Gewicht fehlt oder heisst anders, die Kurzbeschreibung\n"
      "                        heisst anders oder ist leer, der Preis in Worten, die Seite des\n"
      "                        nächsten Artikels) |\n"
      "                        throttle:SEKUNDEN:PFAD[:ANZAHL] (429 mit Retry-After)\n"
      "                        (z.B. status:500:/anmelden, delay:3000:/warenkorb,\n"
      "                        status:503:/artikel/1012345/*:1; PFAD mit /* am Ende gilt für\n"
      "                        alles darunter; SIGUSR1 hebt die Fehlerfälle des Shops auf)\n"
      "  --update-fault F      down | missing-signature | tampered | html-version |\n"
      "                        version-line-break\n"
      "  --record DATEI        jede Anfrage als JSON-Zeile anhängen (nur für den Besitzer lesbar)\n"
      "  --update-dir ORDNER   Inhalt des Update-Ordners (Vorgabe: das signierte Demo-Update\n"
      "                        des Build-Ordners)\n"
      "  --tls-cert DATEI --tls-key DATEI\n"
      "                        Zertifikat für HTTPS (Vorgabe: beim Start erzeugt)\n"
      "  --soak seed=N,erp=R,shop=R,slow-ms=N,refuse-ms=N,existing=R,catalogue=N,own=N,pages=N,\n"
      "         churn=0|1,throttle=R,uneven-ms=N\n"
      "                        Dauertest: Fehler je Anfrage aus dem Startwert N gezogen, mit\n"
      "                        den Anteilen R (0 bis 1) beim ERP (abgebrochen vor oder nach\n"
      "                        dem Ausführen, Neustart mit abgewiesenen Verbindungen, 500,\n"
      "                        503, Antwort slow-ms zu spät) und bei den Artikelseiten und\n"
      "                        Suchen des Shops (500, 503; throttle: 429 oder 503 mit\n"
      "                        Retry-After in Sekunden oder als Datum; uneven-ms: Seiten\n"
      "                        brauchen ungleich lang, im Median N ms); der Shop führt\n"
      "                        catalogue Artikel, das ERP hat den Anteil existing davon\n"
      "                        veraltet; pages Artikelseiten zeigt der Shop geändert (wie\n"
      "                        --shop-fault); churn: die Artikelliste des ERP ändert sich\n"
      "                        während des Laufs; GET /sim/zustand beim ERP über HTTP zeigt\n"
      "                        den Stand\n"
      "  --write-demo-config ORDNER\n"
      "                        schreibt ORDNER/config-alltron.json mit den Demo-Zugängen\n"
      "                        (ERP über HTTP auf --erp-port) und endet\n"
      "\n"
      "Fehlerfälle lassen sich wiederholen (--erp-fault drop --erp-fault expire).\n",
      kErpPort, kErpTlsPort, kShopPort, kShopPort, kUpdatePort, kUpdatePort);
}

// Builds one JSON object on a single line for the record file. The "session" member depends on the
// peer: the shop lists its logged-in users, the ERP the modules of the request's session and the
// number of open sessions, and the update server has none.
std::string RecordLine(const Recorded& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("peer");
  w.String(r.peer);
  w.Key("method");
  w.String(r.method);
  w.Key("path");
  w.String(r.path);
  w.Key("query");
  w.String(r.query);
  w.Key("headers");
  w.BeginArray();
  // Headers are written as pairs in an array, not as an object, so their order and repeated names
  // survive.
  for (const auto& [name, value] : r.headers) {
    w.BeginArray();
    w.String(name);
    w.String(value);
    w.EndArray();
  }
  w.EndArray();
  w.Key("body");
  w.String(r.body);
  w.Key("status");
  w.Int(r.status);
  const auto texts = [&w](const std::vector<std::string>& list) {
    w.BeginArray();
    for (const auto& t : list) w.String(t);
    w.EndArray();
  };
  if (r.logged_in) {
    w.Key("session");
    w.BeginObject();
    w.Key("logged_in");
    texts(*r.logged_in);
    w.EndObject();
  } else if (r.peer.starts_with("erp")) {
    w.Key("session");
    w.BeginObject();
    w.Key("modules");
    // Null means the request had no session; an empty array means a session that holds no modules.
    if (r.modules) {
      texts(*r.modules);
    } else {
      w.Null();
    }
    w.Key("live");
    w.Int(r.live_sessions);
    w.EndObject();
  }
  w.EndObject();
  return w.Take();
}

// Builds the console line. The peer is padded to seven characters, the length of "erp-tls", so the
// methods line up in a column.
std::string LogLine(const Recorded& r, const std::string& time_of_day) {
  std::string target = r.path;
  if (!r.query.empty()) target += "?" + Redacted(r.query);
  const std::string status = r.status == 0 ? std::string("abgebrochen") : std::to_string(r.status);
  return fmt::format("{} {:<7} {} {} -> {}", time_of_day, r.peer, r.method, target, status);
}

// Switches the working directory of the whole process for a while, so it must not run beside
// threads that use relative paths; main calls it before any peer exists. An existing configuration
// is refused, not overwritten.
Error WriteDemoConfig(const std::string& dir, int erp_port) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Errorf("Ordner {} kann nicht angelegt werden: {}", dir, ec.message());
  // Made absolute before the switch of directory: a relative "demo" looked up from inside the new
  // folder would mean "demo/demo".
  const fs::path file = fs::absolute(dir, ec) / std::string(configurator::kConfigFileName);
  if (fs::exists(file)) return Errorf("{} gibt es schon; sie bleibt, wie sie ist", file.string());
  // The store writes into the working directory, as the program does.
  const fs::path previous = fs::current_path(ec);
  fs::current_path(dir, ec);
  if (ec) return Errorf("In den Ordner {} kann nicht gewechselt werden: {}", dir, ec.message());
  configurator::ResetStore();
  // The shop password is sealed for the shop the demo program is built for.
  configurator::SetShopAddress(ORVANDEL_DEMO_SHOP_BASE_URL);
  // As the assistant would store them: user names in upper case, ERP passwords as digests.
  configurator::Set("PROFFIX.URL", std::string("http://127.0.0.1"));
  configurator::Set("PROFFIX.Port", std::to_string(erp_port));
  configurator::Set("PROFFIX.Datenbank", text::ToUpper(sim::kErpDatabase));
  configurator::Set("PROFFIX.Benutzer", text::ToUpper(sim::kErpUser));
  configurator::Set("PROFFIX.Passwort", configurator::CreateSHA256Hash(sim::kErpPassword));
  configurator::Set("PROFFIX.RestApiPasswort",
                    configurator::CreateSHA256Hash(sim::kErpApiPassword));
  configurator::Set("Alltron.Benutzer", text::ToUpper(sim::FakeShop::kDemoUser));
  // Handed over as plain text, unlike the ERP passwords above, and after SetShopAddress because
  // the sealing depends on the address.
  configurator::Set("Alltron.Passwort", std::string(sim::FakeShop::kDemoPassword));
  configurator::ConfigDefault();  // fills the document and article defaults and writes
  configurator::ResetStore();
  // No result of the writing is looked at, so the file itself is the proof. That works because the
  // function has already returned if the file was there before.
  const bool written = fs::exists(file);
  fs::current_path(previous, ec);
  if (!written) return Errorf("{} konnte nicht geschrieben werden", file.string());
  return Error();
}

// The order of the members matters, as they are destroyed from the last to the first: the peers go
// before the certificate folder and before the reporter, which their observers refer to.
struct Simulator::Impl {
  Impl(std::ostream& out, std::ostream& err) : reporter(out, err) {}

  Reporter reporter;
  Options options;
  // The parsed form of the fault texts in options.
  std::vector<Fault> erp_faults, shop_faults, update_faults;
  std::string demo_user = text::ToUpper(sim::kErpUser);
  std::string update_dir;
  // The certificate given or the one made at start; kept so that Describe can name it.
  std::string cert_file;
  TempDir temp;
  // ERP over plain HTTP and over HTTPS: two instances, each with its own sample data.
  std::unique_ptr<sim::FakeErp> erp, erp_tls;
  std::unique_ptr<sim::FakeShop> shop;
  std::unique_ptr<sim::FakeUpdateServer> update;
  std::shared_ptr<sim::FaultPlan> faults;  ///< with --soak
};

Simulator::Simulator(std::ostream& out, std::ostream& err)
    : impl_(std::make_unique<Impl>(out, err)) {}

// After a normal Run this is the second Stop, so the peers have to bear being stopped twice.
Simulator::~Simulator() { Stop(); }

// The port functions give 0 while there is no such peer: before Start, or with its fault "down".
// Stop keeps the peers, so the ports can still be asked for afterwards.
int Simulator::erp_port() const { return impl_->erp ? impl_->erp->port() : 0; }
int Simulator::erp_tls_port() const { return impl_->erp_tls ? impl_->erp_tls->port() : 0; }
int Simulator::shop_port() const { return impl_->shop ? impl_->shop->Port() : 0; }
int Simulator::update_port() const { return impl_->update ? impl_->update->Port() : 0; }

// Expects options that ParseOptions has accepted, since errors in the fault texts are not looked
// at here. The parsed faults are appended, so a second call on the same object would apply them
// twice.
Error Simulator::Start(const Options& options) {
  Impl& m = *impl_;
  m.options = options;
  for (const auto& f : options.erp_faults)
    m.erp_faults.push_back(ParseFault(f, kErpFaults, "").value);
  for (const auto& f : options.shop_faults) {
    m.shop_faults.push_back(ParseFault(f, kShopFaults, "").value);
  }
  for (const auto& f : options.update_faults) {
    m.update_faults.push_back(ParseFault(f, kUpdateFaults, "").value);
  }
  // Opened before the peers start, so that the first request is already recorded.
  if (Error e = m.reporter.OpenRecord(options.record_file)) return e;
  Error failed = StartPeers();
  // StartPeers returns at the first peer that fails, so those started before it are stopped here.
  if (failed) Stop();
  return failed;
}

// Starts the ERP over HTTP, then over HTTPS, then the shop and the update server. Start comes last
// in the setup of a peer, so no request can reach one whose data, faults or observer are still
// missing.
Error Simulator::StartPeers() {
  Impl& m = *impl_;
  const Options& options = m.options;
  Reporter& reporter = m.reporter;
  sim::SoakSettings soak;
  if (!options.soak.empty()) {
    soak = sim::ParseSoakSettings(options.soak).value;
    m.faults = std::make_shared<sim::FaultPlan>(soak);
  }
  // One catalogue for the shop, for the articles preloaded into the ERP and for the state route,
  // so that their article numbers agree.
  const std::vector<sim::ShopArticle> catalogue =
      soak.catalogue > 0 ? sim::LargeCatalogue(soak.catalogue) : sim::SampleCatalogue();
  // Drawn once and used twice: the state route reports these changes and the shop shows them.
  const std::vector<std::pair<std::string, std::string>> changed_pages =
      m.faults ? DrawChangedPages(catalogue, soak)
               : std::vector<std::pair<std::string, std::string>>{};
  if (!Has(m.erp_faults, "down")) {
    // Both instances: the demo user, the faults and the request log, then the port.
    auto start_erp = [&](std::unique_ptr<sim::FakeErp>& erp, const char* peer, int port,
                         const char* scheme) -> Error {
      // The program stores user names in upper case; the ERP knows the demo user by that name.
      erp->AddUser(m.demo_user, sim::Sha256Hex(sim::kErpPassword));
      ApplyErpFaults(*erp, m.erp_faults, options.latency_ms);
      // A soak disturbs the ERP over HTTP, the one its program talks to.
      if (m.faults && std::string_view(peer) == "erp") {
        // Comes before the port opens, so the program finds these articles in the first list it
        // reads.
        PreloadExisting(*erp, catalogue, soak);
        erp->SetFaultPlan(m.faults);
        erp->SetHook(StateRoute(*erp, *m.faults, catalogue, changed_pages));
      }
      // Captures the fake itself rather than the parameter erp, which is a reference that ends
      // with this call while the observer lives on.
      erp->SetObserver([&reporter, peer, fake = erp.get()](const sim::HttpRequest& req,
                                                           const sim::HttpReply& reply) {
        reporter.Report(FromErp(peer, *fake, req, reply));
      });
      if (Error e = erp->Start(port)) {
        // Drops the peer that did not start, so the port functions and Describe do not take it for
        // a running one.
        erp.reset();
        return Errorf("ERP ({}) auf Port {}: {}", scheme, port, e.Text());
      }
      return Error();
    };
    m.erp = std::make_unique<sim::FakeErp>();
    if (Error e = start_erp(m.erp, "erp", options.erp_port, "HTTP")) return e;
    m.cert_file = options.tls_cert_file;
    std::string key_file = options.tls_key_file;
    // An empty certificate path means an empty key path too, as ParseOptions refuses one without
    // the other. The pair has to be on disk before the HTTPS instance gets its paths.
    if (m.cert_file.empty()) {
      if (Error e = m.temp.Make()) return e;
      m.cert_file = (m.temp.path() / "erp-cert.pem").string();
      key_file = (m.temp.path() / "erp-key.pem").string();
      if (Error e = MakeSelfSignedCertificate(m.cert_file, key_file)) return e;
    }
    sim::FakeErp::Setup setup;
    setup.tls = true;
    setup.cert_file = m.cert_file;
    setup.key_file = key_file;
    m.erp_tls = std::make_unique<sim::FakeErp>(setup);
    if (Error e = start_erp(m.erp_tls, "erp-tls", options.erp_tls_port, "HTTPS")) return e;
  }

  if (!Has(m.shop_faults, "down")) {
    m.shop = std::make_unique<sim::FakeShop>(catalogue);
    m.shop->SetCart(sim::SampleCart());
    if (m.faults) m.shop->SetFaultPlan(m.faults);
    // The program stores the shop user in upper case as well.
    m.shop->SetAccount(text::ToUpper(sim::FakeShop::kDemoUser), sim::FakeShop::kDemoPassword);
    m.shop->SetLatency(options.latency_ms);
    m.shop->SetPageRate(options.shop_rate);
    // Has to follow the sample cart and the demo account set above, because "empty-cart" and
    // "wrong-password" overwrite them.
    ApplyShopFaults(*m.shop, m.shop_faults);
    // Empty without a soak. The changes are kept as names, so the variant is looked up as for
    // --shop-fault.
    for (const auto& [id, kind] : changed_pages) {
      for (const auto& [name, variant] : kPageVariants) {
        if (kind == name) m.shop->SetPageVariant(id, variant);
      }
    }
    m.shop->SetObserver([&reporter, shop = m.shop.get()](const sim::ShopRequest& req, int status) {
      Recorded r{"shop", req.method, req.path, req.query, req.headers, req.body, status};
      // Read when the request is reported, so the record shows who was logged in at that point.
      r.logged_in = shop->LoggedInUsers();
      reporter.Report(r);
    });
    if (Error e = m.shop->Start(options.shop_port)) {
      m.shop.reset();
      return Errorf("Shop auf Port {}: {}", options.shop_port, e.Text());
    }
  }

  m.update_dir =
      options.update_dir.empty() ? std::string(ORVANDEL_DEMO_UPDATE_DIR) : options.update_dir;
  if (!Has(m.update_faults, "down")) {
    m.update = std::make_unique<sim::FakeUpdateServer>();
    sim::UpdateFaults faults;
    // The fault names are matched one by one here, so a new entry in kUpdateFaults has no effect
    // until it gets a line of its own.
    faults.missing_signature = Has(m.update_faults, "missing-signature");
    faults.tampered_body = Has(m.update_faults, "tampered");
    faults.html_version = Has(m.update_faults, "html-version");
    faults.version_line_break = Has(m.update_faults, "version-line-break");
    m.update->SetFaults(faults);
    m.update->SetLatency(options.latency_ms);
    m.update->ServeDirectory(m.update_dir);
    m.update->SetObserver([&reporter](const sim::UpdateRequest& req, int status) {
      // The body is recorded as empty, and without users or modules RecordLine leaves out the
      // "session" member.
      reporter.Report({"update", req.method, req.path, req.query, req.headers, "", status});
    });
    if (Error e = m.update->Start(options.update_port)) {
      m.update.reset();
      return Errorf("Update-Server auf Port {}: {}", options.update_port, e.Text());
    }
  }
  return Error();
}

// Stops the peers in the reverse of their starting order and skips those that were not created, so
// it also works after a start that failed halfway. The certificate folder stays until the
// Simulator is destroyed.
void Simulator::Stop() {
  Impl& m = *impl_;
  if (m.update) m.update->Stop();
  if (m.shop) m.shop->Stop();
  if (m.erp_tls) m.erp_tls->Stop();
  if (m.erp) m.erp->Stop();
}

// Meant for after a successful Start. The HTTPS ERP is used without a check of its own because
// StartPeers creates both instances or reports an error.
void Simulator::Describe(std::ostream& out) const {
  const Impl& m = *impl_;
  out << "Orvandel-Simulator\n";
  if (m.erp) {
    out << "  PROFFIX REST-API (HTTP)   " << m.erp->ApiUrl("") << "\n";
    out << "  PROFFIX REST-API (HTTPS)  " << m.erp_tls->ApiUrl("")
        << "  (Zertifikat: " << m.cert_file << ")\n";
  } else {
    out << "  PROFFIX REST-API          nicht gestartet (--erp-fault down)\n";
  }
  if (m.shop) {
    out << "  Alltron-Shop              " << m.shop->BaseUrl() << "\n";
  } else {
    out << "  Alltron-Shop              nicht gestartet (--shop-fault down)\n";
  }
  if (m.update) {
    // Read from the folder, not asked of the server, so the version shown is the real one even
    // with a fault such as "html-version".
    const std::string version = ReadSmallFile(fs::path(m.update_dir) / "version.txt");
    out << "  Update-Server             " << m.update->BaseUrl();
    if (version.empty()) {
      out << "  (kein Update bereitgestellt in " << m.update_dir << ")\n";
    } else {
      out << "  (Version " << text::TrimSpace(version) << ")\n";
    }
  } else {
    out << "  Update-Server             nicht gestartet (--update-fault down)\n";
  }
  out << "Demo-Zugänge:\n"
      << "  PROFFIX: Benutzer " << m.demo_user << ", Passwort " << sim::kErpPassword
      << ", Datenbank " << sim::kErpDatabase << ", REST-API-Passwort " << sim::kErpApiPassword
      << "\n"
      << "  Alltron: Benutzer " << sim::FakeShop::kDemoUser << ", Passwort "
      << sim::FakeShop::kDemoPassword << "\n";
  if (m.options.latency_ms > 0) {
    out << "Latenz je Anfrage: " << m.options.latency_ms << " ms\n";
  }
  if (m.options.shop_rate > 0) {
    out << "Shop: höchstens " << m.options.shop_rate << " Artikelseiten je Sekunde\n";
  }
  for (const auto* list :
       {&m.options.erp_faults, &m.options.shop_faults, &m.options.update_faults}) {
    for (const auto& f : *list) out << "Fehlerfall: " << f << "\n";
  }
  // Written after the ports are open, and endl flushes it, so a script that reads the output can
  // wait for this line.
  out << "Bereit. Beenden mit Ctrl+C." << std::endl;
}

// Called from Run's loop and not from the signal handler, because it takes the reporter's lock and
// writes to a stream, which a handler must not do. Without a shop it does nothing.
void Simulator::ClearShopFaults() {
  if (!impl_->shop) return;
  impl_->shop->ClearFaults();
  impl_->reporter.Note("Fehlerfälle des Shops aufgehoben.");
}

// Runs until the stop flag is set and returns 0, or returns 1 if a peer could not be started. The
// flags are the whole link to the signal handlers, which do no more than set them.
int Run(const Options& options, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err,
        std::atomic<bool>* clear_shop_faults) {
  Simulator simulator(out, err);
  if (Error e = simulator.Start(options)) {
    err << "orvandel-sim: " << e.Text() << std::endl;
    return 1;
  }
  simulator.Describe(out);
  while (!stop.load()) {
    // exchange reads and clears the flag in one step, so a signal arriving in between is not lost.
    // Several signals within one 100 ms round count as one. A null pointer turns the feature off.
    if (clear_shop_faults && clear_shop_faults->exchange(false)) simulator.ClearShopFaults();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Called here, although the destructor would do it too, so that the closing message appears once
  // the peers have stopped.
  simulator.Stop();
  out << "Simulator beendet." << std::endl;
  return 0;
}

}  // namespace orvandel::simulator
