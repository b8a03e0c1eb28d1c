/*
 * Runs five shop workflows against an address that cannot be used and expects each to print the
 * login error and nothing else. The expected text comes from a direct AlltronLogin call made
 * first, so every case is compared with the reason the login itself gives.
 */
#include <gtest/gtest.h>

#include <functional>

#include "alltron/alltron.h"
#include "tests/workflows/workflow_fixture.h"
#include "workflows/article_import.h"
#include "workflows/csv_export.h"
#include "workflows/document_creation.h"

namespace orvandel::workflows {
namespace {

using ShopLoginFailureTest = testsupport::WorkflowTest;

// A shop address the login form cannot even be posted to.
constexpr std::string_view kBrokenShop = "http://[kaputt";

TEST_F(ShopLoginFailureTest, EndsTheWorkflowBeforeAnyPageReadOrErpWrite) {
  const struct {
    std::string name;
    // The selection is passed in, so the lambdas need no capture; the two cart cases ignore it.
    std::function<void(const std::vector<SearchSuggestionAlltron>&)> run;
  } cases[] = {
      {"import from the selection",
       [](const auto& selection) { CreateArticleSuggestions(kBrokenShop, selection); }},
      {"import from the cart", [](const auto&) { CreateArticleShoppingCart(kBrokenShop); }},
      {"document from the selection",
       [](const auto& selection) {
         CreateDocumentSuggestions(kBrokenShop, selection, "AB", 1, false);
       }},
      {"document from the cart",
       [](const auto&) { CreateDocumentShoppingCart(kBrokenShop, "AB", 1, true); }},
      {"CSV export", [](const auto& selection) { csvexport::WriteCsv(selection, kBrokenShop); }},
  };
  // The account is the fake shop's own demo account, which leaves the address as the cause of the
  // failure.
  const std::string user = sim::FakeShop::kDemoUser;
  const std::string password = sim::FakeShop::kDemoPassword;
  const Error login_err = alltron::AlltronLogin(kBrokenShop, user, password).error;
  ASSERT_TRUE(login_err);
  // The login page cannot even be asked for: the reason is the address.
  EXPECT_TRUE(login_err.Text().starts_with(
      "Der Benutzer 'demo@orvandel.ch' konnte nicht in Alltron eingeloggt werden: "))
      << login_err.Text();
  EXPECT_EQ(login_err.Text().find("CSRF"), std::string::npos) << login_err.Text();
  for (const auto& c : cases) {
    // Emptied for each case, since the comparison below is with the whole output.
    out.str("");
    c.run({Pick("1012345")});
    EXPECT_EQ(out.str(), text::TagX() + login_err.Text() + "\n") << c.name;
  }
  // Checked once after the loop: the test clears neither record between cases, so a request from
  // any of them would show here.
  EXPECT_TRUE(erp.Recorded().empty());
  EXPECT_TRUE(shop.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists("export-alltron-artikel.csv"));
}

}  // namespace
}  // namespace orvandel::workflows
