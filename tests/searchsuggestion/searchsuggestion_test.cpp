/*
 * Tests how the shop's search reply, JSON that carries an XHTML fragment, becomes a list of
 * suggestions. The first tests feed hand-written fragments to the parser and the selection, the
 * next one checks the JSON step alone, and the rest send real requests to a FakeShop started
 * afresh for each test. The fixtures route the console into string streams, so what is logged is
 * checked along with what is returned. Recorded requests, faults and log text stay until cleared
 * or replaced, which is why the loops reset them in each round.
 */
#include "searchsuggestion/searchsuggestion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "base/console.h"
#include "sim/shop/fake_shop.h"

namespace orvandel {
namespace {

using searchsuggestion::SearchSuggestionAlltron;

// A list item as the shop writes it; cls is the class attribute.
std::string Item(std::string_view cls, std::string_view id, std::string_view name_markup) {
  // The id serves four places: link, image, the first span's title, which becomes ArticleId, and
  // the second span's price, so id 1 costs "1.00". name_markup goes in unescaped and may hold tags
  // or entities.
  return fmt::format(
      "<li class=\"{}\"><a class=\"suggestLink\" href=\"/artikel/{}/x\"><img src=\"/img/{}.jpg\"/>"
      "<span title=\"{}\">{}</span><span content=\"{}.00\">CHF</span></a></li>",
      cls, id, id, id, name_markup, id);
}

std::string Fragment(std::string_view items,
                     std::string_view xmlns = " xmlns=\"http://www.w3.org/1999/xhtml\"") {
  // xmlns is pasted right behind the tag name, so a value needs its own leading blank; an empty
  // one leaves the declaration out.
  return fmt::format("<div{}><div><ul>{}</ul></div></div>", xmlns, items);
}

std::string Ids(const std::vector<SearchSuggestionAlltron>& list) {
  std::string out;
  // Order and duplicates stay visible in the joined text, and an empty list gives "".
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s.ArticleId;
  return out;
}

std::vector<SearchSuggestionAlltron> FromFragment(std::string_view fragment) {
  return searchsuggestion::getSearchSuggestions(searchsuggestion::xmlToSearchSuggestions(fragment));
}

TEST(SuggestionFragment, TakesOnlyItemsWhoseClassIsExactlyTheProductClass) {
  // The attribute is compared as one string, not as a set of classes: an extra class, a missing
  // one, another order, other case or a double blank each rule an item out. Item 8 shows that the
  // rejected ones do not end the list.
  const std::string items = Item("suggestProductItem listItem", "1", "A") +
                            Item("suggestProductItem listItem extra", "2", "B") +
                            Item("suggestProductItem", "3", "C") +
                            Item("listItem suggestProductItem", "4", "D") +
                            Item("SuggestProductItem listItem", "5", "E") +
                            Item("suggestProductItem  listItem", "6", "F") +
                            Item("suggestCategoryItem listItem", "7", "G") +
                            Item("suggestProductItem listItem", "8", "H");
  EXPECT_EQ(Ids(FromFragment(Fragment(items))), "1,8");
}

TEST(SuggestionFragment, FillsEveryFieldUnchangedWithAmountOne) {
  const auto list = FromFragment(Fragment(
      "<li class=\"suggestProductItem listItem\"><a href=\" /artikel/9 \"><img src=\"/i.jpg\"/>"
      "<span title=\"9\"> Dell <b>Lati</b>tude &amp; Co </span><span content=\"1'299.-\"/>"
      "</a></li>"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, " Dell tude & Co ");  // own text pieces only, nothing trimmed
  EXPECT_EQ(list[0].Link, " /artikel/9 ");
  EXPECT_EQ(list[0].ArticleId, "9");
  EXPECT_EQ(list[0].ImagePath, "/i.jpg");
  // The price stays the shop's text, apostrophe and dash included; it is not turned into a number.
  EXPECT_EQ(list[0].UVP, "1'299.-");
  // The fragment names no quantity, so the 1 is filled in by the conversion.
  EXPECT_EQ(list[0].Amount, 1);
}

// None of these inputs is reported as an error; whatever cannot be used is just absent from the
// list. XML does not predefine the entity nbsp, so parsing ends inside the second item: that one
// and the third are lost, while item 1 was already complete.
TEST(SuggestionFragment, CasesOfTheTree) {
  const std::string one = Item("suggestProductItem listItem", "1", "A");
  // Elements match by namespace address, not by prefix: x:li counts when x is bound to XHTML, and
  // a plain li without a declaration does not. An item needs its anchor and both spans, so the one
  // with title 5 is dropped for want of a price span.
  const struct {
    const char* what;
    std::string fragment;
    const char* ids;
  } cases[] = {
      {"two items for one article", Fragment(one + one), "1,1"},
      {"no namespace declaration", Fragment(one, ""), ""},
      {"another default namespace", Fragment(one, " xmlns=\"urn:other\""), ""},
      {"prefixed XHTML elements count",
       "<x:div xmlns:x=\"http://www.w3.org/1999/xhtml\"><x:div><x:ul>"
       "<x:li class=\"suggestProductItem listItem\"><x:a href=\"/a\"><x:span title=\"7\">N"
       "</x:span><x:span content=\"1\"/></x:a></x:li></x:ul></x:div></x:div>",
       "7"},
      {"root is not a div",
       "<section xmlns=\"http://www.w3.org/1999/xhtml\"><div><ul>" + one + "</ul></div></section>",
       ""},
      {"inner divs merge, lists grow",
       "<div xmlns=\"http://www.w3.org/1999/xhtml\"><div><ul>" + one + "</ul></div><div><ul>" +
           Item("suggestProductItem listItem", "2", "B") + "</ul></div></div>",
       "1,2"},
      {"broken fragment keeps what came before",
       Fragment(one + Item("suggestProductItem listItem", "2", "B&nbsp;") +
                Item("suggestProductItem listItem", "3", "C")),
       "1"},
      {"not XML at all", "Keine Treffer", ""},
      {"empty", "", ""},
      {"no inner div", "<div xmlns=\"http://www.w3.org/1999/xhtml\"><ul>" + one + "</ul></div>",
       ""},
      {"item without anchor or with one span",
       Fragment("<li class=\"suggestProductItem listItem\"><span>x</span></li>"
                "<li class=\"suggestProductItem listItem\"><a href=\"/a\"><span title=\"5\">N"
                "</span></a></li>" +
                one),
       "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ids(FromFragment(c.fragment)), c.ids) << c.what;
}

TEST(SuggestionFragment, RecordsNamespaceDeclarationsOfTheRoot) {
  const auto root = searchsuggestion::xmlToSearchSuggestions(
      "<div xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:wildcard=\"urn:w\" class=\"c\">t"
      "<span class=\"s\">u</span></div>");
  EXPECT_EQ(root.Attrxmlns, "http://www.w3.org/1999/xhtml");
  EXPECT_EQ(root.AttrXmlnswildcard, "urn:w");
  EXPECT_EQ(root.Attrclass, "c");
  // Only the root's own text; the "u" belongs to the span and shows up there.
  EXPECT_EQ(root.String, "t");
  ASSERT_EQ(root.Cspan.size(), 1u);
  EXPECT_EQ(root.Cspan[0].String, "u");
  EXPECT_EQ(root.XMLName.local, "div");
}

class LogCapture : public ::testing::Test {
 protected:
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  // Must stay below the three streams: it is built from references to them, and being destroyed
  // first it lets go of them while they still exist.
  console::ScopedConsole console_{in_, out_, err_};

  // The log lines without their time stamps ("YYYY/MM/DD HH:MM:SS ").
  std::string LogTexts() const {
    std::string out;
    std::istringstream lines(err_.str());
    // The stamp takes 10 + 1 + 8 + 1 = 20 characters. substr throws on a shorter line, so every
    // captured line has to carry a stamp.
    for (std::string line; std::getline(lines, line);) out += line.substr(20) + "\n";
    return out;
  }
};

using JsonReply = LogCapture;

// A missing or null member is a valid empty result and stays silent; a wrong type, a reply that is
// no object and text that is no JSON are logged. The returned string is "" in all of these, so
// only the log tells them apart.
TEST_F(JsonReply, ResultMemberInAnyCaseLastOneWins) {
  const struct {
    const char* reply;
    const char* result;
    bool logged;
  } cases[] = {
      {R"({"result":"<div/>"})", "<div/>", false},
      {R"({"Result":"a","other":[1,2]})", "a", false},
      {R"({"RESULT":"a","result":"b"})", "b", false},
      {R"({"other":"x"})", "", false},
      {R"({"result":null})", "", false},
      {R"({"result":5})", "", true},
      {R"(["result"])", "", true},
      {"<html>Fehler</html>", "", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    // Drops the previous reply's log lines, which would otherwise count for this one.
    err_.str("");
    EXPECT_EQ(searchsuggestion::jsonToXmlResult(c.reply), c.result) << c.reply;
    const std::string log = LogTexts();
    EXPECT_EQ(!log.empty(), c.logged) << c.reply;
    if (c.logged) {
      EXPECT_TRUE(log.starts_with("error:")) << log;
    }
  }
}

class SuggestionAgainstShop : public LogCapture {
 protected:
  void SetUp() override { ASSERT_FALSE(shop_.Start()); }
  // Also runs after tests that stopped the shop themselves, so Stop has to bear a second call.
  void TearDown() override { shop_.Stop(); }
  sim::FakeShop shop_;
};

// A blank becomes %20, not a plus sign, and umlauts are escaped byte by byte from UTF-8: ü is C3
// BC. The characters & + = : $ @ ~ pass unchanged, whereas / ; , ? # % are escaped.
TEST_F(SuggestionAgainstShop, EncodesTheTermAsOnePathSegment) {
  const struct {
    const char* term;
    const char* query;
  } cases[] = {
      {"think pad", "searchTerm=think%20pad"},
      {"Dell&Co", "searchTerm=Dell&Co"},
      {"Bügel ä", "searchTerm=B%C3%BCgel%20%C3%A4"},
      {"a/b;c,d?e#f%g", "searchTerm=a%2Fb%3Bc%2Cd%3Fe%23f%25g"},
      {"x+y=z:$@~", "searchTerm=x+y=z:$@~"},
  };
  for (const auto& c : cases) {
    shop_.ClearRequests();
    auto [list, err] = searchsuggestion::SearchSuggestion(shop_.BaseUrl(), c.term);
    EXPECT_FALSE(err) << err.Text();
    const auto requests = shop_.Requests();
    // Has to be fatal, as requests[0] is read next. One request per term also shows that no login
    // or start page is fetched first.
    ASSERT_EQ(requests.size(), 1u) << c.term;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/json/searchSuggestion");
    EXPECT_EQ(requests[0].query, c.query);
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  }
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(SuggestionAgainstShop, ReturnsTheShopsProductsInOrder) {
  auto [list, err] = searchsuggestion::SearchSuggestion(shop_.BaseUrl(), "thinkpad");
  ASSERT_FALSE(err) << err.Text();
  std::vector<const sim::ShopArticle*> expected;
  for (const auto& a : shop_.Catalogue()) {
    // The catalogue is searched for "ThinkPad" but the shop is asked for "thinkpad", so its match
    // must ignore case.
    if (a.name.find("ThinkPad") != std::string::npos) expected.push_back(&a);
  }
  // With fewer than two hits the comparison below would say nothing about order.
  ASSERT_GE(expected.size(), 2u);
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Name, expected[i]->name);
    EXPECT_EQ(list[i].ArticleId, expected[i]->id);
    EXPECT_EQ(list[i].Link, expected[i]->Link());
    EXPECT_EQ(list[i].ImagePath, expected[i]->ImagePath());
    EXPECT_EQ(list[i].UVP, expected[i]->uvp);
    EXPECT_EQ(list[i].Amount, 1);
  }
  // A shop that marks the term in bold loses the marked part of the name.
  shop_.SetHighlightSuggestions(true);
  auto [marked, err2] = searchsuggestion::SearchSuggestion(shop_.BaseUrl(), "thinkpad");
  ASSERT_EQ(marked.size(), list.size());
  // The marked word sits in an element of its own and is skipped as in the fragment tests. The
  // blanks on either side of it both remain, hence two after "Lenovo".
  EXPECT_EQ(marked[0].Name, "Lenovo  T14 Gen 4, Intel Core i7-1355U, 16 GB, 512 GB SSD");
}

// The JSON step logs, the fragment step does not: unclosed markup inside a valid JSON string
// passes silently, while a number in place of the string leaves an "error:" line.
TEST_F(SuggestionAgainstShop, BrokenRepliesGiveNoSuggestionsAndNoError) {
  const struct {
    sim::PageFault fault;
    bool logged;
  } cases[] = {
      {{.status = 500, .body = "<html>Serverfehler</html>"}, true},
      {{.body = "{\"result\": \"<div><ul><li>kaputt\"}"}, false},
      {{.body = "{\"result\": 42}"}, true},
      {{.content_type = "text/plain", .body = "{\"result\": \"\"}"}, false},
  };
  for (const auto& c : cases) {
    err_.str("");
    shop_.SetFault("/json/searchSuggestion", c.fault);
    auto [list, err] = searchsuggestion::SearchSuggestion(shop_.BaseUrl(), "dell");
    EXPECT_FALSE(err);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(LogTexts().starts_with("error:"), c.logged) << c.fault.body;
  }
}

TEST_F(SuggestionAgainstShop, FollowsARedirectAsThePageRequestsDo) {
  for (const int status : {301, 302, 307, 308}) {
    shop_.ClearRequests();
    shop_.SetFault("/json/searchSuggestion",
                   {.status = status, .location = shop_.BaseUrl() + "/anmelden"});
    auto [list, err] = searchsuggestion::SearchSuggestion(shop_.BaseUrl(), "dell");
    // The answer now comes from the login page, yet the caller sees no error.
    EXPECT_FALSE(err) << err.Text();
    std::vector<std::string> paths;
    for (const auto& r : shop_.Requests()) paths.push_back(r.method + " " + r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /json/searchSuggestion", "GET /anmelden"}))
        << status;
  }
}

TEST_F(SuggestionAgainstShop, ABatchsClientsKeepTheirConnectionsUntilThePoolEnds) {
  {
    searchsuggestion::Clients clients;
    for (const char* term : {"dell", "thinkpad", "lenovo"}) {
      auto [list, err] = searchsuggestion::SearchSuggestionOrStatus(clients, shop_.BaseUrl(), term);
      EXPECT_FALSE(err) << err.Text();
      EXPECT_FALSE(list.empty()) << term;
    }
    // Three searches, one connection: the pool hands the kept connection on from one call to the
    // next.
    EXPECT_EQ(shop_.Connections(), 1);
  }
  // A new pool cannot take over the connection of the one that ended above, so the count goes from
  // 1 to 2.
  searchsuggestion::Clients next;
  auto [list, err] = searchsuggestion::SearchSuggestionOrStatus(next, shop_.BaseUrl(), "dell");
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(shop_.Connections(), 2);
  // A shop that does not answer 200 says nothing about the product.
  shop_.SetFault("/json/searchSuggestion", {.status = 404});
  // Unlike SearchSuggestion, which returned no error for a 500 above, this variant turns the
  // status into an error, so a caller can tell "no answer" from "no hits".
  auto [none, refused] = searchsuggestion::SearchSuggestionOrStatus(next, shop_.BaseUrl(), "dell");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(refused.Text(), "Status 404");
}

TEST_F(SuggestionAgainstShop, TheShopStopsWhileAClientStillKeepsItsConnection) {
  searchsuggestion::Clients clients;
  auto [list, err] = searchsuggestion::SearchSuggestionOrStatus(clients, shop_.BaseUrl(), "dell");
  ASSERT_FALSE(err) << err.Text();
  // The idle connection would otherwise hold the shop's worker, and Stop, for its keep-alive
  // time (75 s).
  auto stopped = std::async(std::launch::async, [this] { shop_.Stop(); });
  // Ten seconds lie well below the keep-alive time, so waiting for the idle connection to expire
  // would fail here. The future comes from std::async and its destructor blocks, so a late Stop
  // still ends before the fixture goes away.
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  stopped.get();
  // The same pool again: its kept connection is dead and nobody listens for a new one, so the call
  // must report an error rather than an empty list.
  auto [after, gone] = searchsuggestion::SearchSuggestionOrStatus(clients, shop_.BaseUrl(), "dell");
  EXPECT_TRUE(gone);
}

TEST_F(SuggestionAgainstShop, UnreachableShopReturnsTheErrorAndLogsIt) {
  const std::string base = shop_.BaseUrl();
  shop_.Stop();
  auto [list, err] = searchsuggestion::SearchSuggestion(base, "dell");
  ASSERT_TRUE(err);
  EXPECT_TRUE(list.empty());
  // Exactly one line, the same text the caller gets, so the failure is not logged twice on its way
  // up.
  EXPECT_EQ(LogTexts(), err.Text() + "\n");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace orvandel
