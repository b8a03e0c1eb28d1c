/*
 * Checks the simulator from its command line up to its running peers. ParseOptions turns arguments
 * into Options, Start opens the ERP, shop and update peers from them, and real HTTP clients then
 * send requests whose effects are read back from the answers, the JSON record, the log stream or
 * the ERP's state route. The fixtures build on a temporary configuration directory that is also
 * the working directory, so relative paths land there. Ports are given as 0 and asked from the
 * simulator after Start. Clients have to be gone before the simulator is.
 */
#include "tools/simulator/simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "configurator/checks.h"
#include "configurator/file.h"
#include "configurator/prompts.h"
#include "configurator/record.h"
#include "net/http.h"
#include "tests/configurator/config_fixture.h"
#include "tools/simulator/tls_cert.h"

namespace orvandel::simulator {
namespace {

// Options are accepted both as "--name value" and as "--name=value", and the first argument list
// mixes the two on purpose. Each value differs (ports 0 to 3, latency 250), so a value stored in
// the wrong field shows up.
TEST(SimulatorOptions, ParsesEveryOptionAndRefusesBadOnes) {
  auto [o, err] = ParseOptions({"--erp-port", "0", "--erp-tls-port=1", "--shop-port", "2",
                                "--update-port=3", "--latency-ms", "250", "--erp-fault=expire",
                                "--erp-fault", "status:500:AUF/Dokument", "--shop-fault",
                                "status:503:/anmelden", "--update-fault=tampered", "--record",
                                "r.jsonl", "--update-dir=u", "--write-demo-config", "demo"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(o.erp_port, 0);
  EXPECT_EQ(o.erp_tls_port, 1);
  EXPECT_EQ(o.shop_port, 2);
  EXPECT_EQ(o.update_port, 3);
  EXPECT_EQ(o.latency_ms, 250);
  // A fault option may be repeated: the values collect in the order given, separately for each
  // peer, and keep their text unchanged.
  EXPECT_EQ(o.erp_faults, (std::vector<std::string>{"expire", "status:500:AUF/Dokument"}));
  EXPECT_EQ(o.shop_faults, std::vector<std::string>{"status:503:/anmelden"});
  EXPECT_EQ(o.update_faults, std::vector<std::string>{"tampered"});
  EXPECT_EQ(o.record_file, "r.jsonl");
  EXPECT_EQ(o.update_dir, "u");
  EXPECT_EQ(o.write_demo_config, "demo");

  // The faults that show what the program refuses to write.
  const std::vector<std::string> good = {"--shop-fault=wrong-password",
                                         "--shop-fault=token-moved",
                                         "--shop-fault=no-price:1012345",
                                         "--shop-fault=renamed-class:1012345",
                                         "--shop-fault=extra-wrapper:1012345",
                                         "--shop-fault=extra-fact:1012345",
                                         "--shop-fault=status:503:/artikel/1012345/*:1",
                                         "--erp-fault=drop-answer:AUF/Dokument",
                                         "--erp-fault=close-after-answer",
                                         "--soak=seed=5,erp=0.02,catalogue=300"};
  // Seven of these entries are shop faults and two are ERP faults. The soak settings are kept as
  // one string in Options, not split into fields.
  auto [faulty, fault_err] = ParseOptions(good);
  EXPECT_FALSE(fault_err) << fault_err.Text();
  EXPECT_EQ(faulty.shop_faults.size(), 7u);
  EXPECT_EQ(faulty.erp_faults.size(), 2u);
  EXPECT_EQ(faulty.soak, "seed=5,erp=0.02,catalogue=300");

  // No arguments at all are valid. The four default ports differ from each other, so all peers can
  // run side by side on one machine.
  auto [defaults, none] = ParseOptions({});
  ASSERT_FALSE(none);
  EXPECT_EQ(defaults.erp_port, 18080);
  EXPECT_EQ(defaults.erp_tls_port, 18443);
  EXPECT_EQ(defaults.shop_port, 18081);
  EXPECT_EQ(defaults.update_port, 18082);

  // Each entry breaks one rule: 65536 is one above the highest port, an option lacks its value, a
  // fault name is unknown or belongs to another peer ("expire" is for the ERP, not the update
  // server), a shop path lacks its leading slash, a repeat count is 0 or no number, an argument is
  // absent or superfluous, a certificate comes without its key, or a soak is combined with a
  // single fault. A share of erp=2 is refused, while the tests below use erp=1.
  const std::vector<std::vector<std::string>> bad = {
      {"--erp-port", "65536"},
      {"--shop-port", "x"},
      {"--latency-ms", "-1"},
      {"--record"},
      {"--unknown", "1"},
      {"--erp-fault", "melt"},
      {"--erp-fault", "status:abc"},
      {"--erp-fault", "status:500:a:b"},
      {"--shop-fault", "status:500"},
      {"--shop-fault", "status:500:anmelden"},
      {"--shop-fault", "delay:x:/a"},
      {"--update-fault", "expire"},
      {"--tls-cert", "c.pem"},
      {"--shop-fault", "status:503:/artikel/1/*:0"},
      {"--shop-fault", "status:503:/artikel/1/*:x"},
      {"--shop-fault", "status:503:/a:1:2"},
      {"--shop-fault", "no-price"},
      {"--shop-fault", "no-price:"},
      {"--shop-fault", "wrong-password:1"},
      {"--erp-fault", "drop-answer"},
      {"--erp-fault", "close-after-answer:1"},
      {"--soak", "erp=2"},
      {"--soak", "seed=1", "--erp-fault", "expire"},
  };
  for (const auto& args : bad) {
    // The entry {"--record"} has a single element, so args[1] may be read only after the size
    // check.
    EXPECT_TRUE(ParseOptions(args).error) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST(SimulatorRecord, OneJsonLineAndOneLogLinePerRequest) {
  const Recorded r{"erp",
                   "GET",
                   "/pxapi/v2/PRO/Datenbank",
                   "key=abc123&x=1",
                   {{"pxsessionid", ""}, {"Content-Type", "application/json"}},
                   "\"\"\n<>",
                   200};
  // The whole line is compared, so the order of the keys is fixed too. With no modules set, the
  // ERP session shows null and not an empty list.
  EXPECT_EQ(RecordLine(r),
            R"({"peer":"erp","method":"GET","path":"/pxapi/v2/PRO/Datenbank",)"
            R"("query":"key=abc123\u0026x=1","headers":[["pxsessionid",""],)"
            R"(["Content-Type","application/json"]],"body":"\"\"\n\u003c\u003e","status":200,)"
            R"("session":{"modules":null,"live":0}})");
  // The session state: which modules the ERP session holds, who is logged in at the shop.
  Recorded in_session = r;
  // A copy is changed because r itself is needed again for the log line below.
  in_session.modules = std::vector<std::string>{"LAG"};
  in_session.live_sessions = 1;
  EXPECT_NE(RecordLine(in_session).find(R"("status":200,"session":{"modules":["LAG"],"live":1}})"),
            std::string::npos);
  // The shape of "session" depends on the peer: the ERP has modules and a live count, the shop has
  // the list of logged-in users.
  Recorded shop{"shop", "GET", "/", "", {}, "", 200};
  shop.logged_in = std::vector<std::string>{"KUNDE@FIRMA.CH"};
  EXPECT_EQ(RecordLine(shop),
            R"({"peer":"shop","method":"GET","path":"/","query":"","headers":[],"body":"",)"
            R"("status":200,"session":{"logged_in":["KUNDE@FIRMA.CH"]}})");
  // The update peer has no sessions, so its line ends after the status without a "session" key.
  const Recorded update{"update", "GET", "/orvandel/version.txt", "", {}, "", 200};
  EXPECT_EQ(RecordLine(update),
            R"({"peer":"update","method":"GET","path":"/orvandel/version.txt","query":"",)"
            R"("headers":[],"body":"","status":200})");
  // The REST API key is a password digest: the log shows that it was sent, not its value.
  EXPECT_EQ(LogLine(r, "09:05:03"),
            "09:05:03 erp     GET /pxapi/v2/PRO/Datenbank?key=***&x=1 -> 200");
  // Status 0 stands for a request that got no answer, and the log prints a word in place of the
  // number. The peer name is padded to seven characters, the length of "erp-tls", so that the
  // methods line up.
  Recorded dropped{"shop", "POST", "/anmelden", "", {}, "", 0};
  EXPECT_EQ(LogLine(dropped, "23:59:59"), "23:59:59 shop    POST /anmelden -> abgebrochen");
}

class DemoConfigTest : public testing::ConfigDirTest {};

TEST_F(DemoConfigTest, WritesTheDemoAccountsWithProtectedSecretsOnce) {
  const Error written = WriteDemoConfig("demo", 18080);
  ASSERT_FALSE(written) << written.Text();
  const std::string raw = ReadFile("demo/config-alltron.json");
  // The file is searched as raw text, since reading it through the configurator would not show
  // whether a secret lies in it in plain form.
  EXPECT_EQ(raw.find("alltron-demo"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("demo-passwort"), std::string::npos) << raw;
  // Writing into "demo" must leave the working directory as it was: the relative paths in this
  // test are resolved against it.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir_));

  // setConfig reads from the working directory, so the change of folder has to come first.
  // Resetting the store makes sure that the values checked below come from the file and not from
  // what WriteDemoConfig left in memory.
  std::filesystem::current_path("demo");
  configurator::ResetStore();
  ASSERT_FALSE(configurator::setConfig());
  const configurator::Config c = configurator::GetConfig();
  EXPECT_EQ(c.PROFFIX.URL, "http://127.0.0.1");
  EXPECT_EQ(c.PROFFIX.Port, "18080");
  EXPECT_EQ(c.PROFFIX.Datenbank, "DEMODB");
  EXPECT_EQ(c.PROFFIX.Benutzer, "DEMO");
  // The two ERP passwords are held as SHA-256 digests, whereas the shop password below comes back
  // as plain text.
  EXPECT_EQ(c.PROFFIX.Passwort, configurator::CreateSHA256Hash("demo-passwort"));
  EXPECT_EQ(c.PROFFIX.RestApiPasswort, configurator::CreateSHA256Hash("rest-api-demo"));
  EXPECT_EQ(c.Alltron.Benutzername, "DEMO@ORVANDEL.CH");
  EXPECT_EQ(c.Alltron.Passwort, "alltron-demo");
  for (auto check : {configurator::CheckProffixConfig, configurator::CheckAlltronConfig,
                     configurator::CheckDokumentConfig, configurator::CheckArtikelConfig}) {
    EXPECT_FALSE(check());
  }
  // Going back is needed before the next call: from inside "demo", the same relative name would
  // mean demo/demo, where no configuration exists yet.
  std::filesystem::current_path(dir_);

  // A configuration that exists is left as it is.
  EXPECT_TRUE(WriteDemoConfig("demo", 19999));
  // Comparing the whole file shows that nothing of the refused call, such as port 19999, got in.
  EXPECT_EQ(ReadFile("demo/config-alltron.json"), raw);
}

class SimulatorTest : public testing::ConfigDirTest {
 protected:
  // Joins status and body into one string, for example "200 9.9.9", so one comparison covers both.
  // With a three-digit status, substr(0, 4) is the status with its blank and substr(4) is the
  // body. An answer such as 404 is not an error here; only a failed transfer is.
  std::string Get(http::Client& client, const std::string& url) {
    http::Request request;
    request.url = url;
    auto [res, err] = client.Do(request);
    EXPECT_FALSE(err) << url << ": " << err.Text();
    return std::to_string(res.status) + " " + res.body;
  }

  /// The simulator's options for a soak with the given settings, every port chosen freely.
  Options SoakOptions(const std::string& settings) {
    auto [options, err] =
        ParseOptions({"--erp-port", "0", "--erp-tls-port", "0", "--shop-port", "0", "--update-port",
                      "0", "--update-dir", dir_, "--soak", settings});
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and work
    // only in functions returning void.
    EXPECT_FALSE(err) << err.Text();
    return options;
  }

  // Reads the record file back, one JSON object per line in the order written. A line that is not
  // valid JSON makes parse throw, which fails the test. The test calls it after Stop.
  std::vector<nlohmann::json> Record() {
    std::vector<nlohmann::json> lines;
    std::ifstream in(dir_ + "/record.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
};

TEST_F(SimulatorTest, ServesEveryPeerAndRecordsEachRequest) {
  ASSERT_FALSE(MakeSelfSignedCertificate(dir_ + "/cert.pem", dir_ + "/key.pem"));
  std::filesystem::create_directory(dir_ + "/update");
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // the simulator starts.
  std::ofstream(dir_ + "/update/version.txt") << "9.9.9";
  // "record.jsonl" is relative while Record() opens it under dir_: both name the same file only as
  // long as dir_ is the working directory.
  auto [options, err] =
      ParseOptions({"--erp-port", "0", "--erp-tls-port", "0", "--shop-port", "0", "--update-port",
                    "0", "--record", "record.jsonl", "--update-dir", dir_ + "/update", "--tls-cert",
                    dir_ + "/cert.pem", "--tls-key", dir_ + "/key.pem"});
  ASSERT_FALSE(err);
  std::ostringstream out, errors;
  Simulator simulator(out, errors);
  ASSERT_FALSE(simulator.Start(options));
  std::ostringstream description;
  simulator.Describe(description);
  EXPECT_NE(description.str().find("(Version 9.9.9)"), std::string::npos) << description.str();
  EXPECT_NE(description.str().find("Benutzer DEMO, Passwort demo-passwort"), std::string::npos);

  // The clients go before the simulator stops: a kept-alive connection holds a server thread.
  auto plain = std::make_unique<http::Client>();
  const std::string erp = "http://127.0.0.1:" + std::to_string(simulator.erp_port());
  http::Request login;
  login.method = "POST";
  login.url = erp + "/pxapi/v2/PRO/Login";
  // The login carries the digest of the password, not the password itself. The one module asked
  // for, ADR, is looked for again in the recorded session.
  login.body = R"({"Benutzer":"DEMO","Passwort":")" +
               configurator::CreateSHA256Hash("demo-passwort") +
               R"(","Datenbank":{"Name":"DEMODB"},"Module":["ADR"]})";
  login.has_body = true;
  login.headers = {{"Content-Type", "application/json"}};
  auto [logged_in, login_err] = plain->Do(login);
  ASSERT_FALSE(login_err) << login_err.Text();
  EXPECT_EQ(logged_in.status, 201) << logged_in.body;

  http::ClientOptions trust;
  // The certificate is self-signed, so the client accepts it only if that same file is named as
  // its authority.
  trust.ca_file = dir_ + "/cert.pem";
  auto tls = std::make_unique<http::Client>(trust);
  const std::string key = configurator::CreateSHA256Hash("rest-api-demo");
  EXPECT_EQ(Get(*tls, "https://127.0.0.1:" + std::to_string(simulator.erp_tls_port()) +
                          "/pxapi/v2/PRO/Datenbank?key=" + key)
                .substr(0, 4),
            "200 ");
  auto shop = std::make_unique<http::Client>();
  EXPECT_NE(Get(*shop, "http://shop.alltron.localhost:" + std::to_string(simulator.shop_port()) +
                           "/json/searchSuggestion?searchTerm=ThinkPad")
                .find("ThinkPad T14"),
            std::string::npos);
  auto update = std::make_unique<http::Client>();
  EXPECT_EQ(Get(*update, "http://127.0.0.1:" + std::to_string(simulator.update_port()) +
                             "/orvandel/version.txt"),
            "200 9.9.9");
  plain.reset();
  tls.reset();
  shop.reset();
  update.reset();
  simulator.Stop();

  // The requests ran one after another, so the order of the lines is certain: ERP, ERP over TLS,
  // shop, update.
  const auto record = Record();
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0]["peer"], "erp");
  EXPECT_EQ(record[0]["method"], "POST");
  EXPECT_EQ(record[0]["body"], login.body);
  EXPECT_EQ(record[0]["status"], 201);
  // The session state is the one after the request was handled: the login's own line already shows
  // its module and one live session.
  EXPECT_EQ(record[0]["session"], nlohmann::json::parse(R"({"modules":["ADR"],"live":1})"));
  EXPECT_EQ(record[1]["peer"], "erp-tls");
  EXPECT_EQ(record[1]["query"], "key=" + key);
  EXPECT_EQ(record[2]["peer"], "shop");
  EXPECT_EQ(record[2]["path"], "/json/searchSuggestion");
  EXPECT_EQ(record[2]["query"], "searchTerm=ThinkPad");
  EXPECT_EQ(record[2]["session"], nlohmann::json::parse(R"({"logged_in":[]})"));
  EXPECT_EQ(record[3]["peer"], "update");
  EXPECT_EQ(record[3]["path"], "/orvandel/version.txt");
  EXPECT_EQ(record[3]["status"], 200);
  // The key appears in full in the record but must not appear in the log, where only *** stands
  // for it.
  EXPECT_EQ(out.str().find(key), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" erp-tls GET /pxapi/v2/PRO/Datenbank?key=*** -> 200\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(errors.str(), "");
}

TEST_F(SimulatorTest, ASoakWithOwnArticlesHoldsThemBesideTheShopsUpToDateOrNot) {
  std::ostringstream out, errors;
  Simulator simulator(out, errors);
  ASSERT_FALSE(simulator.Start(SoakOptions("seed=3,existing=1,catalogue=70,own=6")));
  // Declared after the simulator and therefore destroyed before it, which keeps the required order
  // without an explicit reset.
  http::Client client;
  const auto state = nlohmann::json::parse(
      Get(client, "http://127.0.0.1:" + std::to_string(simulator.erp_port()) + "/sim/zustand")
          .substr(4));
  std::set<std::string> shop;
  for (const auto& a : state["shop"]) shop.insert(a["id"].get<std::string>());
  std::set<std::string> numbers;
  int current = 0, outdated = 0, own = 0, starts = 0, blank = 0;
  for (const auto& a : state["erp"]["articles"]) {
    const std::string held = a["ArtikelNr"].get<std::string>();
    // The ERP may hold a number with a leading blank. Removing it makes " 1012345" and "1012345"
    // the same number for the comparisons below.
    const std::string nr = held.substr(held.starts_with(" ") ? 1 : 0);
    // One article per number, however it is stored.
    EXPECT_TRUE(numbers.insert(nr).second) << nr;
    // Exact shop numbers are sorted out first, so the prefix test further down finds only shorter
    // ones: 101234 is a start of 1012345 but no shop number itself. Articles that fit neither
    // branch, such as DIENST, are not counted.
    if (shop.contains(nr)) {
      const std::string name = a["Bezeichnung1"].get<std::string>();
      (name.starts_with("Früherer Name") ? outdated : current)++;
    } else if (nr.starts_with("EIG-") || std::any_of(shop.begin(), shop.end(), [&](const auto& s) {
                 return s.starts_with(nr);
               })) {
      (nr.starts_with("EIG-") ? own : starts)++;
      if (held.starts_with(" ")) ++blank;
    }
  }
  // The own articles: numbers of their own and starts of shop numbers, one with the blank.
  EXPECT_EQ(own + starts, 6 + 1)
      << "four EIG- numbers, two starts of shop numbers and the sample data's 101234";
  EXPECT_GE(starts, 2);
  EXPECT_EQ(blank, 1);
  // These bounds only demand that both kinds occur in good number; the exact split between current
  // and outdated names is not pinned.
  EXPECT_GT(current, 10);
  EXPECT_GT(outdated, 30);
}

TEST_F(SimulatorTest, ASoakShowsWhatTheErpHoldsTheFaultsAndTheShopsArticles) {
  const Options options =
      SoakOptions("seed=3,erp=1,shop=0,existing=1,catalogue=70,slow-ms=0,refuse-ms=0");
  std::ostringstream out, errors;
  Simulator simulator(out, errors);
  ASSERT_FALSE(simulator.Start(options));
  auto client = std::make_unique<http::Client>();
  const std::string erp = "http://127.0.0.1:" + std::to_string(simulator.erp_port());
  // Read before any other request, so that the list of faults can be expected to be empty.
  const std::string before = Get(*client, erp + "/sim/zustand");
  ASSERT_EQ(before.substr(0, 4), "200 ");
  const auto state = nlohmann::json::parse(before.substr(4));
  // The sample catalogue and six variants; every one of them in the ERP, out of date.
  ASSERT_EQ(state["shop"].size(), 70u);
  // With 70 articles and six variants, the sample catalogue fills indices 0 to 63 and the first
  // variant stands at 64.
  EXPECT_EQ(state["shop"][64],
            nlohmann::json::parse(R"({"id":"1100000","name":"Lenovo ThinkPad T14 Gen 4, Intel )"
                                  R"(Core i7-1355U, 16 GB, 512 GB SSD, Variante 1","uvp":)"
                                  R"("1500.00","price":"1190.00","weight":"1.38"})"));
  // The sample data's seven articles (its ' 1060504' replaced by the soak's), then the
  // catalogue's other 69; '1090801' typed in without the blank stays beside ' 1090801'.
  ASSERT_EQ(state["erp"]["articles"].size(), 76u);
  // Index 6 is the last of the seven sample articles and index 7 the first one added by the soak,
  // which gives 7 + 69 = 76 in all.
  EXPECT_EQ(state["erp"]["articles"][6]["ArtikelNr"], "DIENST");
  EXPECT_EQ(state["erp"]["articles"][7]["ArtikelNr"], " 1012345");
  EXPECT_EQ(state["erp"]["articles"][7]["Bezeichnung1"], "Früherer Name 1012345");
  EXPECT_EQ(state["erp"]["articles"][7]["Einkaufspreis"], 1.25);
  EXPECT_EQ(state["erp"]["documents"], nlohmann::json::array());
  EXPECT_EQ(state["erp"]["live_sessions"], 0);
  EXPECT_EQ(state["faults"], nlohmann::json::object());

  // Every request of the program fails one way or another; the state route never.
  for (int i = 0; i < 12; ++i) {
    http::Request request;
    request.url = erp + "/pxapi/v2/PRO/Info?key=" + std::to_string(i);
    (void)client->Do(request);
  }
  // The last of them may have been a restart: the ERP takes connections again a moment later
  // (at once when it is not under load).
  std::string answer;
  // Up to 200 tries with a pause of 25 ms allow about five seconds of waiting. If none succeeds,
  // answer keeps the last result and the assertion after the loop fails.
  for (int tries = 0; tries < 200; ++tries) {
    http::Request request;
    request.url = erp + "/sim/zustand";
    auto [res, err] = client->Do(request);
    answer = std::to_string(res.status) + " " + res.body;
    if (!err && res.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(answer.substr(0, 4), "200 ");
  const auto after = nlohmann::json::parse(answer.substr(4));
  // The faults are counted by kind, so the sum is compared: twelve requests at a share of 1 give
  // at least twelve. As the shop's share is 0, only kinds beginning with "erp-" may appear.
  int injected = 0;
  for (const auto& [kind, count] : after["faults"].items()) {
    EXPECT_TRUE(kind.starts_with("erp-")) << kind;
    injected += count.get<int>();
  }
  EXPECT_GE(injected, 12);
  client.reset();
  simulator.Stop();
}

TEST_F(SimulatorTest, FaultsChangeWhatThePeersAnswer) {
  auto [options, err] =
      ParseOptions({"--erp-port", "0", "--erp-tls-port", "0", "--shop-port", "0", "--update-port",
                    "0", "--erp-fault", "status:503:PRO/Login", "--shop-fault", "down",
                    "--update-fault", "html-version", "--update-dir", dir_});
  ASSERT_FALSE(err);
  std::ostringstream out, errors;
  Simulator simulator(out, errors);
  ASSERT_FALSE(simulator.Start(options));
  // A shop that is "down" is not started at all, and its port stays 0 although Start succeeds.
  EXPECT_EQ(simulator.shop_port(), 0);
  http::Client client;
  http::Request login;
  login.method = "POST";
  login.url = "http://127.0.0.1:" + std::to_string(simulator.erp_port()) + "/pxapi/v2/PRO/Login";
  auto [res, login_err] = client.Do(login);
  // The login has no body and is still answered with 503, so the forced status does not depend on
  // what was sent.
  EXPECT_EQ(res.status, 503);
  EXPECT_NE(res.body.find("Vom Simulator erzwungener Status 503."), std::string::npos);
  http::Client update;
  EXPECT_EQ(Get(update, "http://127.0.0.1:" + std::to_string(simulator.update_port()) +
                            "/orvandel/version.txt")
                .substr(0, 4),
            "404 ");
  // A port in use: the simulator says which peer could not start and leaves nothing running.
  Options taken;
  // The first simulator is still running and holds this port, which is what makes the second Start
  // fail.
  taken.erp_port = simulator.erp_port();
  std::ostringstream out2, errors2;
  Simulator second(out2, errors2);
  const Error busy = second.Start(taken);
  ASSERT_TRUE(busy);
  EXPECT_NE(busy.Text().find("ERP (HTTP) auf Port " + std::to_string(taken.erp_port)),
            std::string::npos)
      << busy.Text();
  // The port is back at 0 after the failed start, as for a peer that never ran.
  EXPECT_EQ(second.erp_port(), 0);
}

}  // namespace
}  // namespace orvandel::simulator
