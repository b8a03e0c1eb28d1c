/*
 * Checks how a document type and an address are picked from lists read from the ERP. Scripted keys
 * drive the prompts: SelectDokumenttyp returns the type's code, or an empty text when left,
 * whereas SearchAdressen returns the address number or ends the program. The tests also check that
 * the ERP sessions opened for these reads are closed again.
 */
#include "workflows/document_choice.h"

#include <gtest/gtest.h>

#include "tests/workflows/workflow_fixture.h"

namespace orvandel::workflows {
namespace {

using testsupport::ExitCalled;
using ChoiceTest = testsupport::WorkflowTest;

// Blanks and case drop out of the comparison, so "AUFTRAGS bestätigung" matches the one-word name.
// An empty search matches, which keeps the list full before anything is typed.
TEST(DokumenttypSearch, IgnoresCaseUmlautsIncludedAndBlanks) {
  EXPECT_TRUE(DokumenttypMatches("Auftragsbestätigung", "AUFTRAGS bestätigung"));
  EXPECT_TRUE(DokumenttypMatches("Auftragsbestätigung", "BESTÄTIGUNG"));
  EXPECT_TRUE(DokumenttypMatches("Offerte", ""));
  EXPECT_FALSE(DokumenttypMatches("Offerte", "Rechnung"));
}

TEST_F(ChoiceTest, TypeListChoosesBySearchAndGivesNothingWhenLeft) {
  const struct {
    std::string keys;
    std::string type;
    std::string printed_last;
  } cases[] = {
      {"/AUFTRAGS bestätigung\r", "AB", ""},
      {"jjj\r", "RE", ""},
      {"\x03", "", "Prompt failed ^C\n"},
  };
  for (const auto& c : cases) {
    out.str("");
    Keys(c.keys);
    EXPECT_EQ(SelectDokumenttyp(), c.type) << c.keys;
    if (c.printed_last.empty()) {
      // A type was chosen: no failure line.
      EXPECT_EQ(out.str().find("Prompt failed"), std::string::npos) << out.str();
    } else {
      EXPECT_TRUE(out.str().ends_with(c.printed_last)) << out.str();
    }
    EXPECT_TRUE(erp.Sessions().empty()) << "the type read logs out";
  }
  // One session for each of the three rows, the aborted one included: the types are read before
  // the list is shown.
  ExpectSessionsClosed({{"ADR"}, {"ADR"}, {"ADR"}});
}

TEST_F(ChoiceTest, TypeListShowsAllTypesAtOnce) {
  // Six more types join the six already there; a down arrow in the output would mean that some are
  // hidden.
  for (int i = 0; i < 6; ++i)
    erp.AddDocumentType("T" + std::to_string(i), "Typ " + std::to_string(i));
  Keys("\r");
  EXPECT_EQ(SelectDokumenttyp(), "OF");
  EXPECT_EQ(out.str().find("↓"), std::string::npos) << "12 types need no scrolling";
}

TEST_F(ChoiceTest, AFailedTypeReadIsLoggedAndTheListIsEmpty) {
  erp.ForceStatus(500, 1, R"({"Type":"ERROR","Message":"Kaputt","Fields":[]})", "application/json",
                  "AUF/Dokumenttyp");
  Keys("\r\x03");  // Enter chooses nothing in an empty list
  EXPECT_EQ(SelectDokumenttyp(), "");
  EXPECT_TRUE(out.str().ends_with("Prompt failed ^C\n")) << out.str();
  // The read error goes to err, while the prompt's own failure line goes to out.
  EXPECT_TRUE(testsupport::WithoutLogStamps(err.str()).starts_with("Fehler: ")) << err.str();
}

TEST_F(ChoiceTest, AddressSearchChoosesAndShowsTheDetails) {
  sim::ErpAddress a;
  a.AdressNr = 4711;
  a.Name = "Testkunde";
  a.Vorname = "Tina";
  // One character over the limit of 80, so the details show 77 of them and three dots.
  a.Strasse = std::string(81, 'S');
  a.PLZ = "8000";
  a.Ort = "Zürich";
  erp.AddAddress(a);
  Keys("Testkunde\r\r");
  EXPECT_EQ(SearchAdressen(), 4711);
  EXPECT_NE(out.str().find(std::string(77, 'S') + "...,"), std::string::npos);
  // No run of 78 may appear anywhere, so the list entry has to be cut as well as the details.
  EXPECT_EQ(out.str().find(std::string(78, 'S')), std::string::npos);
  ExpectSessionsClosed({{"ADR"}});
  // Request 0 is the login and request 1 the search. The one term is looked for in four fields,
  // joined into a single Filter value.
  const auto filter = erp.Recorded().at(1).Query("Filter");
  ASSERT_EQ(filter.size(), 1u);
  EXPECT_EQ(filter[0],
            "Name@='Testkunde'|Strasse@='Testkunde'|Vorname@='Testkunde'|EMail@='Testkunde'");
}

TEST_F(ChoiceTest, AddressSearchEndsTheProgramWhenLeft) {
  const struct {
    std::string keys;
  } cases[] = {
      {"\x03"},
      // The list's search is exact: "müller" does not find "Müller"; Enter does nothing.
      {"Müller\r/müller\r\x03"},
  };
  for (const auto& c : cases) {
    out.str("");
    Keys(c.keys);
    try {
      SearchAdressen();
      ADD_FAILURE() << "no exit for " << c.keys;
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_TRUE(out.str().ends_with("^C\n")) << out.str();
  }
}

}  // namespace
}  // namespace orvandel::workflows
