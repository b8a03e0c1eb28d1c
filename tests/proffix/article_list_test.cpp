// The numbers of the ERP's articles, read page by page from the fake ERP's article list.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proffix/article_list.h"
#include "proffix/lookups.h"
#include "tests/proffix/configured_erp_fixture.h"

namespace orvandel::proffix {
namespace {

using Numbers = std::vector<std::string>;
using testsupport::ConfiguredErpFixture;

class ArticleList : public ConfiguredErpFixture {
 protected:
  erprest::Client Connected() {
    auto [client, err] = Connect({"LAG"});
    EXPECT_FALSE(err) << err.Text();
    return client;
  }
  Numbers Next(ArticleNumbers& numbers) {
    auto [page, err] = numbers.Next();
    EXPECT_FALSE(err) << err.Text();
    return page;
  }
  /// The list reads sent, as their targets.
  Numbers ListReads() const {
    Numbers out;
    for (const auto& r : fake.Recorded()) {
      if (r.method == "GET" && r.path == "/pxapi/v2/LAG/Artikel") out.push_back(r.target);
    }
    return out;
  }
};

TEST_F(ArticleList, NumbersComePageByPageInTheErpsOrderUntilTheCountIsReached) {
  ArticleNumbers numbers(Connected(), "", 3);
  EXPECT_EQ(Next(numbers), (Numbers{" 1060504", "1001", "1002"}));
  EXPECT_EQ(numbers.count(), 7);
  EXPECT_EQ(Next(numbers), (Numbers{"1003", "101234", "1090801"}));
  EXPECT_EQ(Next(numbers), (Numbers{"DIENST"}));
  EXPECT_EQ(Next(numbers), Numbers{});
  EXPECT_EQ(ListReads(), (Numbers{"/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Limit=3&Offset=0",
                                  "/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Limit=3&Offset=3",
                                  "/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Limit=3&Offset=6"}));
}

TEST_F(ArticleList, TheFilterIsPassedOnAsItIsAndAFullLastPageEndsByTheCount) {
  ArticleNumbers numbers(Connected(), "Bezeichnung1@='logitech'", 2);
  EXPECT_EQ(Next(numbers), (Numbers{" 1060504", "1001"}));
  EXPECT_EQ(Next(numbers), Numbers{});
  EXPECT_EQ(ListReads(),
            Numbers{"/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Filter=Bezeichnung1%40%3D%27logitech%27"
                    "&Limit=2&Offset=0"});
}

TEST_F(ArticleList, ARefusedFilterGivesTheErpsMessage) {
  ArticleNumbers numbers(Connected(), "Preis@='1'");
  auto [page, err] = numbers.Next();
  EXPECT_TRUE(numbers.filter_refused());
  EXPECT_EQ(err.Text(), "Der Filter ist ungültig. Unbekanntes Feld im Filter: Preis");
  EXPECT_EQ(page, Numbers{});
}

// An article created while the pages are read moves the numbers after it one place on: the
// number that comes a second time is handed out once.
TEST_F(ArticleList, ANumberMovedOntoTheNextPageByANewArticleComesOnce) {
  ArticleNumbers numbers(Connected(), "", 3);
  EXPECT_EQ(Next(numbers), (Numbers{" 1060504", "1001", "1002"}));
  fake.PutArticle(R"({"ArtikelNr":"0815","Bezeichnung1":"Neu"})");
  EXPECT_EQ(Next(numbers), (Numbers{"1003", "101234"}));
  EXPECT_EQ(Next(numbers), (Numbers{"1090801", "DIENST"}));
  EXPECT_EQ(Next(numbers), Numbers{});
}

// A page the ERP fails is an error that is not a refused filter, and the read goes on from
// where it was when tried again.
TEST_F(ArticleList, AFailedPageCanBeReadAgain) {
  ArticleNumbers numbers(Connected(), "ArtikelNr!='DIENST'", 4);
  EXPECT_EQ(Next(numbers), (Numbers{" 1060504", "1001", "1002", "1003"}));
  fake.ForceStatus(500, 1, R"({"Type":"ERROR","Message":"Kaputt","Fields":[]})");
  auto [none, err] = numbers.Next();
  EXPECT_EQ(err.Text(), "Status: 500, Type: ERROR, Message: Kaputt");
  EXPECT_FALSE(numbers.filter_refused());
  EXPECT_EQ(Next(numbers), (Numbers{"101234", "1090801"}));
  EXPECT_EQ(Next(numbers), Numbers{});
}

// The whole list first: articles deleted and created while the pages are read shift the
// list under the offsets; the read is repeated until the count and the numbers agree, and
// every number seen is kept once, both spellings of a number included.
TEST_F(ArticleList, AllKeepsEveryNumberSeenWhileTheListShiftsUnderTheRead) {
  fake.PutArticle(R"({"ArtikelNr":"1060504","Bezeichnung1":"Zweite Schreibweise"})");
  int reads = 0;
  fake.SetHook([&](const sim::HttpRequest& req) -> std::optional<sim::HttpReply> {
    if (req.method == "GET" && req.path == "/pxapi/v2/LAG/Artikel" && ++reads == 2) {
      fake.RemoveArticle("1001");
      fake.RemoveArticle("1002");
      fake.PutArticle(R"({"ArtikelNr":"0815","Bezeichnung1":"Neu"})");
    }
    return std::nullopt;
  });
  ArticleNumbers numbers(Connected(), "", 3);
  auto [all, err] = numbers.All();
  fake.SetHook({});
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(all.Strings(), (Numbers{" 1060504", "1001", "1002", "1003", "101234", "1060504",
                                    "1090801", "DIENST", "0815"}));
  EXPECT_EQ(numbers.reads(), 2);
}

// A list that keeps still is read once, by pages that overlap by a number.
TEST_F(ArticleList, AllReadsAStillListOnce) {
  ArticleNumbers numbers(Connected(), "", 4);
  auto [all, err] = numbers.All();
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(all.Strings(),
            (Numbers{" 1060504", "1001", "1002", "1003", "101234", "1090801", "DIENST"}));
  EXPECT_EQ(numbers.reads(), 1);
  EXPECT_EQ(ListReads(), (Numbers{"/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Limit=4&Offset=0",
                                  "/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Limit=4&Offset=2",
                                  "/pxapi/v2/LAG/Artikel?Fields=ArtikelNr&Limit=4&Offset=4"}));
}

// Thousands of numbers read by pages that overlap by half: each is kept once, in the ERP's
// order, and a long one as whole as a short one.
TEST_F(ArticleList, AllKeepsEachOfThousandsOfNumbersOnceInTheErpsOrder) {
  for (int i = 0; i < 2000; ++i) {
    const std::string number = fmt::format("L{:04}", i) + (i % 3 == 0 ? "-LANGE-NUMMER-X" : "");
    fake.PutArticle(R"({"ArtikelNr":")" + number + R"(","Bezeichnung1":"Viele"})");
  }
  ArticleNumbers numbers(Connected(), "", 100);
  auto [all, err] = numbers.All();
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(numbers.reads(), 1);
  const Numbers got = all.Strings();
  ASSERT_EQ(got.size(), 2007u);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 2007u);
  EXPECT_EQ((Numbers(got.begin(), got.begin() + 10)),
            (Numbers{" 1060504", "1001", "1002", "1003", "101234", "1090801", "DIENST",
                     "L0000-LANGE-NUMMER-X", "L0001", "L0002"}));
  EXPECT_EQ(got[2006], "L1999");
  EXPECT_EQ(std::string(all[1006]), "L0999-LANGE-NUMMER-X");
  EXPECT_EQ(std::string(all[1007]), "L1000");
}

}  // namespace
}  // namespace orvandel::proffix
