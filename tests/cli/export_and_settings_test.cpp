// What export writes of a page it does not understand, and the settings read as numbers that
// hold none: the command line names them and sends nothing it cannot stand behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace orvandel::cli {
namespace {

using testing::Ran;

using testing::CatalogueArticle;

using ExportTest = testing::CommandLineTest;

// A price not in its shape or not on the page leaves its cell empty and is named in the line
// (status 1); a name a spreadsheet would run as a formula reads as text.
TEST_F(ExportTest, AFieldNotInItsShapeIsNamedAndItsCellLeftEmpty) {
  sim::FakeShop changed{
      {CatalogueArticle("2000201", "=HYPERLINK(\"http://boese.example\")", "1'499.00", "1189.50"),
       CatalogueArticle("2000202", "Kabel B", "1499.00", ""),
       CatalogueArticle("2000203", "-Kabel C", "1499.00", "1189.50")}};
  ASSERT_FALSE(changed.Start());
  const Ran r = RunAt(changed.BaseUrl(), {"export", "--output", "artikel.csv", "--report",
                                          "bericht.csv", "2000201", "2000202", "2000203"});
  EXPECT_EQ(r.status, kSomeFailed) << r.err;
  EXPECT_EQ(r.out,
            "X\tArtikel '2000201' unvollständig exportiert (UVP ist keine Dezimalzahl "
            "('1'499.00'); leer: Verkaufspreis1).\n"
            "X\tArtikel '2000202' unvollständig exportiert (Einkaufspreis fehlt).\n"
            "OK\tArtikel '2000203' exportiert.\n"
            "3 Artikel erfolgreich in CSV 'artikel.csv' geschrieben.\n"
            "3 Artikel: 1 exportiert, 2 unvollständig exportiert.\n");
  // The short description fills two description lines.
  const std::string lines =
      "\"14\"\" Business-Notebook,Intel Core i7-1355U,16 GB RAM,512 GB SSD,Windows 11 Pro,\","
      "\"Tastatur mit Hintergrundbeleuchtung,\",,,";
  EXPECT_EQ(ReadFile("artikel.csv"),
            "ArtikelNr,Bezeichnung1,Bezeichnung2,Bezeichnung3,Bezeichnung4,Bezeichnung5,"
            "Einkaufspreis,Verkaufspreis1,Gewicht,Waehrung,Steuercode\n"
            "\" 2000201\",\"'=HYPERLINK(\"\"http://boese.example\"\")\"," +
                lines +
                "1189.50,,1.37,CHF,101\n"
                "\" 2000202\",Kabel B," +
                lines +
                ",1499.00,1.37,CHF,101\n"
                "\" 2000203\",\"'-Kabel C\"," +
                lines + "1189.50,1499.00,1.37,CHF,101\n");
  EXPECT_EQ(ReadFile("bericht.csv"),
            "ArtikelNr,Ergebnis,Felder,Meldung\n"
            "2000201,unvollständig exportiert,,UVP ist keine Dezimalzahl ('1'499.00'); leer: "
            "Verkaufspreis1\n"
            "2000202,unvollständig exportiert,,Einkaufspreis fehlt\n"
            "2000203,exportiert,,\n");
}

class NumberSettingTest : public testing::CommandLineTest {
 public:
  /// The configuration with one entry replaced (section path and name as the file has them).
  void Patch(const std::vector<std::string>& path, const nlohmann::json& value) {
    auto config = nlohmann::json::parse(ReadFile());
    nlohmann::json* at = &config;
    for (const auto& part : path) at = &(*at)[part];
    *at = value;
    WriteFile(config.dump());
  }
};

// An entry read as a whole number that holds none gets X from check with the key and what it
// holds, and a command that reads it refuses to run (status 2) instead of sending 0.
TEST_F(NumberSettingTest, AnEntryThatIsNoWholeNumberIsNamedAndNothingIsSent) {
  const struct {
    std::vector<std::string> path;
    nlohmann::json value;
    std::string check;  // the section lines of check
    std::string problem;
  } cases[] = {
      {{"standard", "artikel", "steuercode"},
       "8.1",
       "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nX\t",
       "Der Eintrag 'standard.artikel.steuercode' ist keine ganze Zahl: \"8.1\""},
      {{"standard", "artikel", "steuercode"},
       8.1,
       "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nX\t",
       "Der Eintrag 'standard.artikel.steuercode' ist keine ganze Zahl: 8.1"},
      {{"standard", "artikel", "ertragskonto"},
       "7000 ",
       "OK\tPROFFIX\nOK\tAlltron\nOK\tStandard.Dokument\nX\t",
       "Der Eintrag 'standard.artikel.ertragskonto' ist keine ganze Zahl: \"7000 \""},
      {{"proffix", "port"},
       "80a",
       "X\t",
       "Der Eintrag 'proffix.port' ist keine ganze Zahl: \"80a\""},
      {{"proffix", "port"},
       "70000",
       "X\t",
       "Der Eintrag 'proffix.port' ist keine ganze Zahl von 1 bis 65535: \"70000\""},
  };
  const std::string config = ReadFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    WriteFile(config);
    Patch(c.path, c.value);
    const bool erp_entry = c.path[0] == "proffix";
    // The stored password is sealed to the ERP's address and port: a port changed by hand
    // opens it no more, so the digest stands in the file in the clear here.
    if (erp_entry) Patch({"proffix", "passwort"}, std::string(64, 'a'));
    erp.ClearRecorded();
    shop.ClearRequests();
    const Ran check = Run({"check"});
    EXPECT_EQ(check.status, kUsage);
    EXPECT_EQ(check.out,
              c.check + c.problem + "\n" +
                  (erp_entry ? "OK\tAlltron\nOK\tStandard.Dokument\nOK\tStandard.Artikel\n" : ""));
    EXPECT_EQ(check.err, "Konfiguration 'config-alltron.json': " + c.problem + "\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "1012345"},
          std::vector<std::string>{"document", "--type", "OF", "--address", "1", "1012345"}}) {
      const Ran r = Run(args);
      EXPECT_EQ(r.status, kUsage) << args[0];
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, "Konfiguration 'config-alltron.json': " + c.problem + "\n") << args[0];
    }
    // The export reads the article's defaults, not the ERP's address.
    const Ran exported = Run({"export", "--output", "artikel.csv", "1012345"});
    EXPECT_EQ(exported.status, erp_entry ? kOk : kUsage) << exported.err;
    EXPECT_EQ(erp.Recorded().size(), 0u);
  }
}

// The document's condition is read by document only: import runs on it as before.
TEST_F(NumberSettingTest, TheDocumentsConditionStopsOnlyTheDocument) {
  Patch({"standard", "dokument", "kondition"}, true);
  const std::string problem =
      "Der Eintrag 'standard.dokument.kondition' ist keine ganze Zahl: true";
  const Ran check = Run({"check"});
  EXPECT_EQ(check.status, kUsage);
  EXPECT_EQ(check.out, "OK\tPROFFIX\nOK\tAlltron\nX\t" + problem + "\nOK\tStandard.Artikel\n");
  const Ran document = Run({"document", "--type", "OF", "--address", "1", "1012345"});
  EXPECT_EQ(document.status, kUsage);
  EXPECT_EQ(document.err, "Konfiguration 'config-alltron.json': " + problem + "\n");
  EXPECT_EQ(erp.Recorded().size(), 0u);
  const Ran import = Run({"import", "--dry-run", "1012345"});
  EXPECT_EQ(import.status, kOk) << import.err;
  EXPECT_EQ(import.out, "INFO\tArtikel '1012345' neu.\n1 Artikel: 1 neu.\n");
}

// A whole number written as a number or as a text, with a sign too, is taken.
TEST_F(NumberSettingTest, WholeNumbersInEitherFormAreTaken) {
  for (const nlohmann::json& value : {nlohmann::json(101), nlohmann::json("101"),
                                      nlohmann::json(101.0), nlohmann::json("+101")}) {
    SCOPED_TRACE(value.dump());
    Patch({"standard", "artikel", "steuercode"}, value);
    const Ran check = Run({"check"});
    EXPECT_EQ(check.status, kOk) << check.out;
  }
}

}  // namespace
}  // namespace orvandel::cli
