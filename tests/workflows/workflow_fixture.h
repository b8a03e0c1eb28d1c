// Fixture of the workflow tests: a fresh working folder with a configuration store pointing at
// a fake ERP and a fake shop (both started in SetUp, stopped in TearDown), the console swapped
// for string streams fed with key bytes, an empty selection list and no ERP session.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/text.h"
#include "erprest/client.h"
#include "sim/erp/fake_erp.h"
#include "sim/erp/http_server.h"
#include "sim/fakes_config.h"
#include "sim/shop/fake_shop.h"
#include "tests/configurator/config_fixture.h"
#include "workflows/article_search.h"

namespace orvandel::testsupport {

/// Removes the log time stamp ("YYYY/MM/DD HH:MM:SS ") from the start of every line.
inline std::string WithoutLogStamps(const std::string& text) {
  std::string result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[13] == ':' &&
        line[16] == ':' && line[19] == ' ') {
      line.erase(0, 20);
    }
    result += line + "\n";
  }
  return result;
}

/// What the ERP client answers when the configured address cannot be parsed.
inline const std::string kNoClient =
    "kein Client der PROFFIX REST-API: die Adresse der REST-API ist ungültig";

/// What a request to a port where nothing listens ends with (the milliseconds made "N").
inline std::string NoConnection(const std::string& port) {
  return "POST http://127.0.0.1:" + port +
         "/pxapi/v2/PRO/Login: Failed to connect to 127.0.0.1 port " + port +
         " after N ms: Couldn't connect to server";
}

/// Thrown by the exit handler in place of ending the test program.
struct ExitCalled {
  int status;
};

class WorkflowTest : public testing::ConfigDirTest {
 public:
  void SetUp() override {
    ConfigDirTest::SetUp();
    ASSERT_FALSE(erp.Start()) << "fake ERP did not start";
    ASSERT_FALSE(shop.Start()) << "fake shop did not start";
    erprest::testing::ResetSession();
    workflows::chosenArticles.clear();
    console::SetExitHandler([](int status) { throw ExitCalled{status}; });

    sim::ConfigureForFakes(erp.HostUrl(), erp.port());
  }

  void TearDown() override {
    shop.Stop();
    erp.Stop();
    erprest::testing::ResetSession();
    workflows::chosenArticles.clear();
    console::SetExitHandler({});
    ConfigDirTest::TearDown();
  }

  /// Feeds the key bytes the next prompts read.
  void Keys(const std::string& bytes) {
    in.clear();
    in.str(bytes);
  }

  /// A selection record for an article of the shop's catalogue, as a suggestion gives it.
  workflows::SearchSuggestionAlltron Pick(const std::string& id) const {
    const sim::ShopArticle* a = shop.Find(id);
    EXPECT_NE(a, nullptr) << id;
    workflows::SearchSuggestionAlltron s;
    if (a == nullptr) return s;
    s.Name = a->name;
    s.Link = a->Link();
    s.ArticleId = a->id;
    s.ImagePath = a->ImagePath();
    s.UVP = a->uvp;
    s.Amount = 1;
    return s;
  }

  /// The progress line of one page read.
  std::string ProgressLine(const std::string& id) const {
    return text::TagProgress() + "Rufe Daten von " + shop.BaseUrl() + shop.Find(id)->Link() +
           " ab...\n";
  }

  std::string LoginLine() const {
    return text::TagLogin() + "Der Benutzer '" + sim::FakeShop::kDemoUser +
           "' wurde in Alltron eingeloggt.\n";
  }
  std::string LogoutLine() const {
    return text::TagLogout() + "Der Benutzer '" + sim::FakeShop::kDemoUser +
           "' wurde aus Alltron ausgeloggt.\n";
  }

  /// Article numbers of the existence checks, in the order the ERP received them (the order
  /// in which the shop pages were read).
  std::vector<std::string> CheckedArticles() const {
    std::vector<std::string> out;
    const std::string prefix = "/pxapi/v2/LAG/Artikel/";
    for (const auto& r : erp.Recorded()) {
      if (r.method == "GET" && r.path.starts_with(prefix)) {
        out.push_back(sim::PercentDecode(r.path.substr(prefix.size()), false));
      }
    }
    return out;
  }

  /// The module lists of the ERP logins, in order.
  std::vector<std::vector<std::string>> ErpLogins() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : erp.Recorded()) {
      if (r.method == "POST" && r.path == "/pxapi/v2/PRO/Login") {
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        const auto modules = body.is_object() ? body.value("Module", nlohmann::json()) : nullptr;
        out.push_back(modules.is_array() ? modules.get<std::vector<std::string>>()
                                         : std::vector<std::string>{});
      }
    }
    return out;
  }

  /// What a workflow leaves behind: its ERP logins named these modules, no ERP session is
  /// open and no one is logged in at the shop.
  void ExpectSessionsClosed(const std::vector<std::vector<std::string>>& modules) const {
    EXPECT_EQ(ErpLogins(), modules);
    EXPECT_EQ(erp.Sessions(), std::vector<std::string>{}) << "an ERP session was left open";
    EXPECT_EQ(shop.LoggedInUsers(), std::vector<std::string>{})
        << "a shop session was left logged in";
  }

  /// "METHOD path" of every ERP request.
  std::vector<std::string> ErpTrace() const {
    std::vector<std::string> out;
    for (const auto& r : erp.Recorded()) out.push_back(r.method + " " + r.path);
    return out;
  }

  /// The shop's sample catalogue and two articles whose fields need care in a CSV file.
  static std::vector<sim::ShopArticle> Catalogue() {
    std::vector<sim::ShopArticle> articles = sim::SampleCatalogue();
    sim::ShopArticle quoted;
    quoted.id = "2000001";
    quoted.category = "kabel";
    quoted.name = "Kabel \"Pro\", 2 m";
    quoted.short_description = "Länge 2 m, Stecker \"C\"";
    quoted.weight_kg = "";
    articles.push_back(quoted);
    sim::ShopArticle odd;
    odd.id = "2000002";
    odd.category = "zubehoer";
    odd.name = "Maus ÄÖÜ";
    odd.uvp = "29.90";
    odd.price = "19.00";
    odd.weight_kg = "\\.";
    articles.push_back(odd);
    return articles;
  }

  sim::FakeErp erp;
  sim::FakeShop shop{Catalogue()};
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  console::ScopedConsole scoped{in, out, err};
};

/// Both ways the fake ERP's PUT may treat the members a body leaves out, for tests that run
/// under each, and the test names that say which.
inline const auto kBothPutWays =
    ::testing::Values(sim::FakeErp::PutLeftOut::kKeep, sim::FakeErp::PutLeftOut::kReset);
inline std::string PutWayName(const ::testing::TestParamInfo<sim::FakeErp::PutLeftOut>& info) {
  return info.param == sim::FakeErp::PutLeftOut::kKeep ? "KeepsWhatItLeavesOut"
                                                       : "ResetsWhatItLeavesOut";
}

/// A docking station whose shop text fills the four further description lines, or, with
/// shortened, the same article after the shop cut its text down to one line.
inline sim::ShopArticle DockingStation(bool shortened) {
  sim::ShopArticle a = sim::SampleCatalogue().front();
  a.id = "2000010";
  a.category = "zubehoer";
  a.name = "Dockingstation USB-C";
  a.short_description =
      shortened ? "Dockingstation mit USB-C für Notebooks und einen Bildschirm"
                : "Dockingstation für Notebooks mit USB-C und Thunderbolt 4 am Arbeitsplatz, "
                  "zwei DisplayPort-Ausgänge und ein HDMI-Ausgang für bis zu drei Bildschirme, "
                  "Stromversorgung des Notebooks über USB-C mit bis zu 100 Watt Power Delivery, "
                  "Gigabit-Ethernet sowie vier USB-A-Anschlüsse mit je 10 Gbit/s Datenrate";
  return a;
}

/// The further description lines the ERP holds for the article (JSON object text): each
/// line's text, "null" for none.
inline std::string DescriptionLines(const std::string& stored) {
  const auto article = nlohmann::json::parse(stored);
  std::string out;
  for (const char* line : {"Bezeichnung2", "Bezeichnung3", "Bezeichnung4", "Bezeichnung5"}) {
    const auto& value = article.at(line);
    out += std::string(line) + "=" + (value.is_string() ? value.get<std::string>() : "null") + "\n";
  }
  return out;
}

}  // namespace orvandel::testsupport
