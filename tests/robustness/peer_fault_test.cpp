// Peers that misbehave: connections reset in the middle of a body, headers sent slowly or
// cut off, redirect loops, bodies over 10 MiB, invalid UTF-8, HTML nested 100,000 deep.
// Each ends in the program's own error line or in a quietly skipped page, never in a crash
// or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "alltron/alltron.h"
#include "base/console.h"
#include "base/text.h"
#include "base/utf8.h"
#include "crypto/signature.h"
#include "erprest/client.h"
#include "net/http.h"
#include "proffix/lookups.h"
#include "raw_peer.h"
#include "searchsuggestion/searchsuggestion.h"
#include "sim/shop/fake_shop.h"
#include "sim/update/fake_update_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/workflows/workflow_fixture.h"
#include "update/update.h"
#include "workflows/article_import.h"

namespace orvandel {
namespace {

using testing::RawPeer;
namespace fs = std::filesystem;

// Reserving the full size first lets a million pieces be appended without the buffer growing step
// by step. Zero times gives an empty text; Repeat("<div>", 100'000) gives 500,000 bytes.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The text of a standard log line ("YYYY/MM/DD HH:MM:SS ", the text, a line feed); a
// marker when the output is no such line.
std::string LogText(const std::string& output) {
  // Static, so the pattern is compiled once for all calls. regex_match has to cover the whole
  // output and [^\n]* stops at the first line feed, so two log lines in a row match no better than
  // none.
  static const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^\n]*)\n$)");
  std::smatch m;
  // The marker carries the output itself, so a failed comparison shows what was really logged.
  return std::regex_match(output, m, line) ? m[1].str() : "<no log line: " + output + ">";
}

// Scripts of misbehaving answers.
void ResetInBody(RawPeer::Connection& c, std::string_view content_type, std::string_view start) {
  // The header promises 100000 bytes while start holds fewer, so the client is still waiting for
  // the rest when the reset comes. A start of 100000 bytes or more would be a complete body and
  // the case would be lost.
  c.Send(RawPeer::Head("200 OK", "Content-Type: " + std::string(content_type) +
                                     "\r\nContent-Length: 100000\r\n") +
         std::string(start));
  // A reset can discard bytes the other side has not read yet. The pause gives the client time to
  // take the headers and the start of the body, so the failure falls into the body and not before
  // it.
  c.Pause(50);
  c.Reset();
}

// Breaks off inside a header name, without the blank line that ends the headers. The status line
// is already out, so the client has seen "200 OK" and still has no complete reply.
void CloseInHeaders(RawPeer::Connection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Ty"); }

// Sends a single header whose value grows by one byte per pause and has no end. Data keeps
// flowing, so only a limit on the whole request is sure to end it. The loop stops when Pause or
// Send returns false, which lets the handler return.
void SlowHeaders(RawPeer::Connection& c) {
  if (!c.Send("HTTP/1.1 200 OK\r\nX-Slow: ")) return;
  while (c.Pause(100) && c.Send("x")) {
  }
}

// Complete header lines, then silence with the connection open. Nothing is sent in the loop, so a
// client that has gone is not noticed by a failing Send here: the result of Pause alone ends it.
void Stall(RawPeer::Connection& c) {
  if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n")) return;
  while (c.Pause(100)) {
  }
}

// The path goes into Location as it came, without a host, so the client asks the same peer for the
// same path again. The length of 0 makes each redirect a complete reply; what ends the loop is the
// client's own limit.
void RedirectToItself(RawPeer::Connection& c, const std::string& path) {
  c.Send(RawPeer::Head("302 Found", "Location: " + path + "\r\nContent-Length: 0\r\n"));
}

// The length is counted from the body's bytes, so the reply is whole at the HTTP level whatever
// the body holds: broken UTF-8, wrong JSON or many megabytes. Tests using it check the handling of
// content, not of transfers.
void Answer(RawPeer::Connection& c, std::string_view content_type, std::string_view body) {
  c.Send(RawPeer::Head("200 OK", "Content-Type: " + std::string(content_type) +
                                     "\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n") +
         std::string(body));
}

// console_ holds on to the three streams and must stay declared after them: members are built in
// this order and destroyed in reverse, so the streams exist for as long as the console uses them.
class PeerFault : public ::testing::Test {
 protected:
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  console::ScopedConsole console_{in_, out_, err_};
};

// --- the plain HTTP client (ERP, suggestions, update) ------------------------------------

TEST_F(PeerFault, ClientEndsStalledAndSlowAnswersWithAnError) {
  // Each path picks one kind of fault, so one peer serves all the cases. The loop for the huge
  // headers has no count of its own; it runs until the client gives up and Send fails.
  RawPeer peer([](RawPeer::Connection& c, const std::string&, const std::string& path) {
    if (path == "/stall") Stall(c);
    if (path == "/slow") SlowHeaders(c);
    if (path == "/closed-in-headers") CloseInHeaders(c);
    if (path == "/huge-headers") {
      c.Send("HTTP/1.1 200 OK\r\n");
      while (c.Send("X-Filler: " + std::string(1000, 'x') + "\r\n")) {
      }
    }
  });
  // A 0 leaves the limit in question out of the case. "/slow" sets only the overall limit and the
  // others only the stall guard, so the reason found in the message shows which of the two, or
  // which other check, ended the request.
  struct Case {
    const char* path;
    long timeout_ms;
    long stall_seconds;
    const char* reason;
  };
  // Without an overall limit the stall guard ends a peer that stops sending; with one (as
  // the suggestion request has) headers that trickle in end at the limit.
  const Case cases[] = {
      {"/stall", 0, 1, "Operation too slow"},
      {"/slow", 700, 0, "timed out"},
      {"/huge-headers", 0, 5, "header"},
      {"/closed-in-headers", 0, 5, "Antwort unvollständig, Verbindung in den Kopfzeilen beendet"},
  };
  // A new client per case, so no connection or state of a failed transfer is carried into the next
  // one.
  for (const auto& c : cases) {
    http::Client client;
    http::Request request;
    request.url = peer.Url() + c.path;
    request.timeout_ms = c.timeout_ms;
    request.stall_seconds = c.stall_seconds;
    auto [response, err] = client.Do(request);
    ASSERT_TRUE(err) << c.path;
    EXPECT_TRUE(err.message().starts_with("GET " + request.url + ": ")) << err.message();
    EXPECT_NE(err.message().find(c.reason), std::string::npos) << err.message();
    // Each of these peers sends a "200 OK" status line before it fails. The status must still be
    // 0, or a caller that looks only at the status would take a broken reply for a good one.
    EXPECT_EQ(response.status, 0) << c.path;
  }
}

// Covers both sides of the common deadline: a POST that is under way when it passes, and a GET
// that is started when it is already over.
TEST_F(PeerFault, TheSetEndEndsEveryTransferInFlightAndOneThatWouldStartAfterIt) {
  // The peer takes every request and never answers.
  RawPeer peer([](RawPeer::Connection& c, const std::string&, const std::string&) {
    while (c.Pause(100)) {
    }
  });
  http::Client client;
  http::Request write;
  write.method = "POST";
  write.url = peer.Url() + "/LAG/Artikel";
  write.body = R"({"ArtikelNr":"1012345"})";
  write.has_body = true;
  // The deadline is set by a free function and not on the client or the request, so it holds for
  // both requests below although neither has a limit of its own. It has to be set before Do, which
  // blocks until the transfer ends.
  http::EndTransfersAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  auto [response, err] = client.Do(write);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "POST " + write.url + ": beendet: die Frist für alle Anfragen ist um");
  EXPECT_TRUE(err.unanswered()) << "the write went out: it may have happened";
  EXPECT_EQ(response.failure, http::Failure::kTimeout);
  EXPECT_TRUE(http::TransfersEnded());
  // A read after the end is not tried again.
  http::Request read;
  // The method is left at its default, GET. A read may be repeated without harm, so it is the kind
  // of request where a count of one try says something: after the deadline there is no second
  // attempt.
  read.url = peer.Url() + "/LAG/Artikel/1012345";
  auto [read_response, read_err] = client.Do(read);
  EXPECT_TRUE(read_err);
  EXPECT_EQ(read_response.tries, 1);
  // The deadline outlives this client and this test. Without setting it back to the far end of the
  // clock, requests of later tests in the same process would be ended at once.
  http::EndTransfersAt(std::chrono::steady_clock::time_point::max());
  EXPECT_FALSE(http::TransfersEnded());
}

// --- search suggestions --------------------------------------------------------------------

TEST_F(PeerFault, SuggestionRequestCutOffIsTheLoggedRequestError) {
  struct Case {
    const char* name;
    std::function<void(RawPeer::Connection&, const std::string& path)> answer;
  };
  // RedirectToItself has the signature of the answer field and goes in as it is; the other scripts
  // take different arguments and are wrapped in a lambda.
  const Case cases[] = {
      {"reset in the middle of the body",
       [](RawPeer::Connection& c, const std::string&) {
         // The body stops inside a JSON string, so even a client that kept the partial body could
         // not parse it.
         ResetInBody(c, "application/json", "{\"result\":\"<div");
       }},
      {"closed in the middle of the headers",
       [](RawPeer::Connection& c, const std::string&) { CloseInHeaders(c); }},
      // Redirects are followed as for the page requests, a loop up to the tenth.
      {"redirect to itself", RedirectToItself},
  };
  for (const auto& c : cases) {
    // The handler refers to c of this round. The peer is declared inside the loop, so it is gone
    // before the next case begins.
    RawPeer peer([&](RawPeer::Connection& conn, const std::string&, const std::string& path) {
      c.answer(conn, path);
    });
    // LogText accepts exactly one line. A line left over from the previous case would turn a
    // correct log into the marker.
    err_.str("");
    const std::string base = peer.Url("shop.alltron.localhost");
    auto [list, err] = searchsuggestion::SearchSuggestion(base, "ssd");
    ASSERT_TRUE(err) << c.name;
    // The error names the suggestion URL that was asked for at first, in the redirect case too.
    EXPECT_TRUE(
        err.message().starts_with("GET " + searchsuggestion::SuggestionUrl(base, "ssd") + ": "))
        << err.message();
    // The logged text and the returned error are compared with each other, so the two cannot drift
    // apart in their wording.
    EXPECT_EQ(LogText(err_.str()), err.message()) << c.name;
    EXPECT_TRUE(list.empty()) << c.name;
  }
  // out_ is not cleared between the cases, so this one check covers all of them: the failure goes
  // to the error stream and nothing to the normal output.
  EXPECT_EQ(out_.str(), "");
}

TEST_F(PeerFault, SuggestionRepliesThatAreOddButCompleteGiveWhatTheyHold) {
  // The HTML is already escaped for JSON: each quote reaches the reply as a backslash and a quote,
  // so the text can be put between the quotes of "result" unchanged.
  const std::string product =
      "<div xmlns=\\\"http://www.w3.org/1999/xhtml\\\"><div><ul><li class=\\\"suggestProductItem "
      "listItem\\\"><a href=\\\"/artikel/7/x\\\"><span title=\\\"7\\\">NAME</span><span "
      "content=\\\"9.90\\\">CHF</span></a></li></ul></div></div>";
  // Swaps the placeholder NAME for the given bytes, unescaped, so that invalid UTF-8 gets through
  // to the parser. A quote or backslash in the name would break the JSON, and product must keep
  // the word NAME: without it find returns npos and replace throws.
  auto with_name = [&](std::string_view name) {
    std::string fragment = product;
    fragment.replace(fragment.find("NAME"), 4, name);
    return "{\"result\":\"" + fragment + "\"}";
  };
  struct Case {
    const char* name;
    std::function<void(RawPeer::Connection&, const std::string& path)> answer;
    std::vector<std::string> names;
    std::string log;  // start of the log line; empty: none
  };
  const Case cases[] = {
      {"invalid UTF-8 in the name",
       [&](RawPeer::Connection& c, const std::string&) {
         // 0xFF cannot occur in UTF-8, and 0xC3 begins a two-byte character but is followed by a
         // space. Each becomes one U+FFFD (EF BF BD), hence two of them in the expected name, with
         // the space kept.
         Answer(c, "application/json", with_name("SSD \xFF\xC3 1 TB"));
       },
       {"SSD \xEF\xBF\xBD\xEF\xBF\xBD 1 TB"},
       ""},
      {"reply over 10 MiB",
       [&](RawPeer::Connection& c, const std::string&) {
         std::string reply = with_name("SSD");
         // Inserted at index 1, right after the opening brace, so the padding stands before
         // "result". 11u << 20 is 11,534,336 bytes, more than the 10,485,760 of 10 MiB: a reader
         // that stopped at 10 MiB would not reach the suggestion.
         reply.insert(1, "\"pad\":\"" + std::string(11u << 20, 'x') + "\",");
         Answer(c, "application/json", reply);
       },
       {"SSD"},
       ""},
      {"HTML page nested 100,000 deep instead of JSON",
       [](RawPeer::Connection& c, const std::string&) {
         // The transfer itself succeeds here, so no request error comes back: the reply gives an
         // empty list and one log line that starts with "error:".
         Answer(c, "text/html", Repeat("<div>", 100'000));
       },
       {},
       "error:"},
  };
  for (const auto& c : cases) {
    RawPeer peer([&](RawPeer::Connection& conn, const std::string&, const std::string& path) {
      c.answer(conn, path);
    });
    err_.str("");
    auto [list, err] =
        searchsuggestion::SearchSuggestion(peer.Url("shop.alltron.localhost"), "ssd");
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    std::vector<std::string> names;
    for (const auto& s : list) {
      names.push_back(s.Name);
      EXPECT_TRUE(utf8::IsValid(s.Name + s.Link + s.ArticleId + s.UVP)) << c.name;
    }
    EXPECT_EQ(names, c.names) << c.name;
    // An empty log field demands silence, not just a different line. Otherwise only the start of
    // the line is compared, so the details after "error:" are free to change.
    if (c.log.empty()) {
      EXPECT_EQ(err_.str(), "") << c.name;
    } else {
      EXPECT_TRUE(LogText(err_.str()).starts_with(c.log)) << c.name << ": " << err_.str();
    }
  }
}

// --- article pages, cart and login -----------------------------------------------------------

TEST_F(PeerFault, ArticlePagesThatFailYieldNoRecordOthersStillDo) {
  sim::ShopArticle ok = sim::SampleCatalogue().at(0);
  sim::ShopArticle broken = sim::SampleCatalogue().at(1);
  // Two broken places: 0xFF and 0xFE, each invalid on its own, and at the end E2 82, the first two
  // bytes of a three-byte character. The record is expected to show one U+FFFD for each of the
  // first two and a single one for the cut-off pair.
  broken.name = "Monitor \xFF\xFE 27\" \xE2\x82";
  const std::string ok_page = sim::shop_pages::ArticlePage(ok, true);
  const std::string broken_page = sim::shop_pages::ArticlePage(broken, true);
  const std::string deep = Repeat("<div>", 100'000);
  // The nested elements go in before the last closing body tag, so the article's data come first
  // and can be read. The path "/deep-before-the-article" turns the order round, and there the
  // article is not reached.
  const std::string deep_after = [&] {
    std::string page = ok_page;
    page.insert(page.rfind("</body>"), deep);
    return page;
  }();

  // Of the eight paths three give a record: "/ok", "/deep-after-the-article" with the same
  // article, and "/invalid-utf8". The other five give none. A path added here also needs its place
  // in the list of URLs and, if it yields a record, in the expected numbers.
  RawPeer peer([&](RawPeer::Connection& c, const std::string&, const std::string& path) {
    if (path == "/ok") Answer(c, "text/html; charset=utf-8", ok_page);
    if (path == "/invalid-utf8") Answer(c, "text/html", broken_page);
    if (path == "/deep-after-the-article") Answer(c, "text/html", deep_after);
    if (path == "/deep-before-the-article") Answer(c, "text/html", deep + ok_page);
    if (path == "/reset") ResetInBody(c, "text/html", ok_page.substr(0, ok_page.size() / 2));
    if (path == "/closed-in-headers") CloseInHeaders(c);
    if (path == "/slow-headers") SlowHeaders(c);
    if (path == "/loop") RedirectToItself(c, path);
  });
  const std::string base = peer.Url("shop.alltron.localhost");
  std::vector<alltron::FullQueryUrls> urls;
  for (const char* path :
       {"/ok", "/invalid-utf8", "/deep-after-the-article", "/deep-before-the-article", "/reset",
        "/closed-in-headers", "/slow-headers", "/loop"}) {
    urls.push_back({"", base + path, 1});
  }
  scrape::Options options;
  options.timeout_ms = 1000;  // the slow page ends at the limit
  const auto records = alltron::GetArticleFull(alltron::ShopSession::New(options), urls);

  std::vector<std::string> numbers;
  for (const auto& r : records) {
    numbers.push_back(r.Artikelnr);
    for (const std::string* field :
         {&r.Artikelname, &r.Artikelnr, &r.Herstellernr, &r.Bestand, &r.InBestellung, &r.PreisUVP,
          &r.Gewicht, &r.Kurzbeschreibung, &r.Herstellergarantie, &r.Einkaufspreis}) {
      EXPECT_TRUE(utf8::IsValid(*field)) << *field;
    }
    // This check runs only if a record carries the number of the broken article. The comparison of
    // all numbers further down makes sure that one does.
    if (r.Artikelnr == " " + broken.id) {
      EXPECT_EQ(r.Artikelname, "Monitor \xEF\xBF\xBD\xEF\xBF\xBD 27\" \xEF\xBF\xBD");
    }
  }
  // Both lists are sorted, so the test does not depend on the order in which the records come
  // back.
  std::sort(numbers.begin(), numbers.end());
  // The number as the page words it, after "Artikel-Nr.:".
  std::vector<std::string> expected = {" " + ok.id, " " + ok.id, " " + broken.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(numbers, expected);

  std::string progress;
  for (const auto& u : urls)
    progress += text::TagProgress() + "Rufe Daten von " + u.Link + " ab...\n";
  // One progress line per URL in the order of the list, for the failing pages as well. Together
  // with the empty error stream this is what "quietly skipped" means: the user sees the attempt
  // but no message.
  EXPECT_EQ(out_.str(), progress);
  EXPECT_EQ(err_.str(), "");
  // The loop was given up after at most nine redirects (fewer when the time ran out first).
  const std::vector<std::string> requests = peer.Requests();
  // The first request and nine redirects make ten requests at most, the upper bound below. The
  // lower bound shows that the page was asked for at all.
  const auto hops = std::count(requests.begin(), requests.end(), "GET /loop");
  EXPECT_GE(hops, 1);
  EXPECT_LE(hops, 10);
}

// With the login page out of reach there is no token to log in with. The login has to stop there
// and hand back an empty token and an invalid session along with the error.
TEST_F(PeerFault, LoginPageInARedirectLoopEndsTheLoginWithoutAPost) {
  RawPeer peer([&](RawPeer::Connection& c, const std::string&, const std::string& path) {
    // Only the login page loops; other paths get a small valid page, so a failure can come from
    // nowhere else.
    if (path == "/anmelden") return RedirectToItself(c, path);
    Answer(c, "text/html", "<html></html>");
  });
  const std::string base = peer.Url("shop.alltron.localhost");
  auto [session, csrf, err] = alltron::AlltronLogin(base, "KUNDE", "pw");
  EXPECT_EQ(csrf, "");
  EXPECT_FALSE(session.Valid());
  // The redirect reply after the ninth hop is the reply (or the time ran out first).
  const std::string prefix =
      "Der Benutzer 'KUNDE' konnte nicht in Alltron eingeloggt werden: Anmeldeseite " + base +
      "/anmelden: ";
  // Both endings are accepted because it depends on the speed of the machine whether the redirect
  // limit or the time limit is reached first. The text must match as a whole, user name and
  // address included.
  EXPECT_TRUE(err.Text() == prefix + "Status 302." ||
              err.Text() == prefix + "zu langsam (keine Antwort in 10 Sekunden).")
      << err.Text();
  EXPECT_EQ(out_.str(), "");
  // The peer's own list of requests is the proof that the user name and password were not posted
  // to the login address.
  for (const std::string& r : peer.Requests()) EXPECT_NE(r, "POST /action/account/login");
}

TEST_F(PeerFault, CartPageNested100000DeepIsReadWithoutCrashing) {
  const std::string rows =
      "<form id=\"checkoutShippingForm\"><table><tr class=\"topRow\"><td class=\"col3\"><a>"
      "1012345</a></td><td class=\"col2\"><a href=\"/artikel/1012345/x\">SSD</a></td></tr>"
      "</table></form>";
  RawPeer peer([&](RawPeer::Connection& c, const std::string&, const std::string&) {
    // Each piece opens two elements, so 50,000 pieces nest 100,000 deep. They follow the cart's
    // form, which is complete and closed before them, so its row must still be found.
    Answer(c, "text/html", "<html><body>" + rows + Repeat("<div><span>", 50'000));
  });
  const std::string base = peer.Url("shop.alltron.localhost");
  auto [cart, token, session] =
      alltron::GetShoppingCart(base, alltron::ShopSession::New(), "token", "KUNDE", "pw");
  ASSERT_EQ(cart.size(), 1u);
  EXPECT_EQ(cart[0].Artikelnr, "1012345");
  EXPECT_EQ(cart[0].Link, "/artikel/1012345/x");
}

// --- the ERP ------------------------------------------------------------------------------------

TEST_F(PeerFault, ErpAnswersCutOffOrHostileGiveAnErrorNeverACrash) {
  const std::string html =
      "<!DOCTYPE html><html><body><h1>500 Internal Server Error</h1></body></html>";
  // Builds entries T0 to T99999, with a comma before each but the first. At about 124 bytes per
  // entry the list comes to some 12.4 million bytes, over the 10,485,760 of 10 MiB, and all
  // 100,000 records must arrive.
  std::string big = "[";
  for (int i = 0; i < 100'000; ++i) {
    big += std::string(i ? "," : "") + R"({"DokumenttypNr":"T)" + std::to_string(i) +
           R"(","Bezeichnung":")" + std::string(80, 'b') + "\"}";
  }
  big += "]";
  // "<printed>" in the printed field is a marker, not a text to compare: it asks only that the
  // output starts with "Fehler: ". Other values, the empty one included, must match the output
  // exactly.
  struct Case {
    const char* name;
    std::function<void(RawPeer::Connection&)> answer;
    std::string error;    // part of the error; empty: none
    std::string printed;  // what the lookup prints
    std::size_t records;
  };
  const Case cases[] = {
      {"reset in the middle of the body",
       [](RawPeer::Connection& c) {
         ResetInBody(c, "application/json", R"([{"DokumenttypNr":"O)");
       },
       "GET ", "", 0},
      {"closed in the middle of the headers", CloseInHeaders,
       "Antwort unvollständig, Verbindung in den Kopfzeilen beendet", "", 0},
      {"500 with an HTML page",
       [&](RawPeer::Connection& c) {
         // The reply is complete, but its body is HTML where JSON is expected, so the error comes
         // from decoding. The line printed for it has nothing after "Fehler: ".
         c.Send(RawPeer::Head("500 Internal Server Error",
                              "Content-Type: text/html\r\nContent-Length: " +
                                  std::to_string(html.size()) + "\r\n") +
                html);
       },
       "json: ", "Fehler: \n", 0},
      {"list over 10 MiB", [&](RawPeer::Connection& c) { Answer(c, "application/json", big); }, "",
       "", 100'000},
      {"arrays nested a million deep",
       [](RawPeer::Connection& c) {
         Answer(c, "application/json", Repeat("[", 1'000'000) + Repeat("]", 1'000'000));
       },
       "json: cannot unmarshal array into value of type Dokumenttyp", "<printed>", 0},
      {"invalid UTF-8 in a name",
       [](RawPeer::Connection& c) {
         // Unlike the shop's suggestions, where invalid bytes are replaced and the entry is kept,
         // an invalid byte in an ERP answer makes the whole reply an error with no records.
         Answer(c, "application/json", "[{\"DokumenttypNr\":\"OF\",\"Bezeichnung\":\"Off\xFF\"}]");
       },
       "json: ", "<printed>", 0},
  };
  for (const auto& c : cases) {
    RawPeer peer(
        [&](RawPeer::Connection& conn, const std::string& method, const std::string& path) {
          // The login is answered properly in every case, with a session id and 201 for the POST,
          // so the fault hits the lookup and not the making of the client.
          if (path.ends_with("/PRO/Login")) {
            conn.Send(RawPeer::Head(method == "POST" ? "201 Created" : "204 No Content",
                                    "pxsessionid: s1\r\nContent-Length: 0\r\n"));
            return;
          }
          c.answer(conn);
        });
    // The session is kept outside the client. Without the reset a case could go on with the
    // session of the previous peer, which no longer exists.
    erprest::testing::ResetSession();
    out_.str("");
    auto [client, err] = erprest::NewClient(peer.Url(), "PX", std::string(64, 'a'), "DB", {"AUF"});
    ASSERT_FALSE(err) << err.Text();
    auto [types, lookup_err] = proffix::GetDokumenttyp(client);
    if (c.error.empty()) {
      // Cut to 300 characters, since the message can contain a large part of a hostile reply.
      EXPECT_FALSE(lookup_err) << c.name << ": " << lookup_err.Text().substr(0, 300);
    } else {
      ASSERT_TRUE(lookup_err) << c.name;
      EXPECT_NE(lookup_err.message().find(c.error), std::string::npos)
          << c.name << ": " << lookup_err.message().substr(0, 300);
    }
    if (c.printed == "<printed>") {
      EXPECT_TRUE(out_.str().starts_with("Fehler: ")) << c.name;
    } else {
      EXPECT_EQ(out_.str(), c.printed) << c.name;
    }
    EXPECT_EQ(types.size(), c.records) << c.name;
  }
  // Leaves no session of the last peer behind for tests that run later in the same process.
  erprest::testing::ResetSession();
}

// The import goes on after an ERP that answers a write with an HTML error page: a red line
// with the page, the count of failures, the logout.
class ErpFaultWorkflow : public testsupport::WorkflowTest {};

TEST_F(ErpFaultWorkflow, ImportReportsAWriteAnsweredWith500AndHtml) {
  const std::string html = "<!DOCTYPE html><html><body><h1>Fehler</h1></body></html>";
  // The hook answers just the POST that creates an article. For the rest it returns nullopt, which
  // leaves the request to the simulated ERP, so login, lookups and logout work and the failure is
  // confined to the write.
  erp.SetHook([&](const sim::HttpRequest& r) -> std::optional<sim::HttpReply> {
    if (r.method == "POST" && r.path.ends_with("/LAG/Artikel")) {
      return sim::HttpReply{500, {{"Content-Type", "text/html"}}, html};
    }
    return std::nullopt;
  });
  workflows::CreateArticleSuggestions(shop.BaseUrl(), {Pick("1012345"), Pick("1012346")});
  const std::string printed = out.str();
  // Both articles must have their line: the failure of the first may not keep the second from
  // being tried.
  for (const char* id : {"1012345", "1012346"}) {
    const std::string line = text::TagX() + "Fehler beim Erstellen des Artikels '" +
                             shop.Find(id)->name + "' in PROFFIX: ERROR: " + html + " \n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
  }
  // The summary, then one line per failed article and the offer to try them again.
  const auto summary = printed.find(
      workflows::ImportSummary(workflows::ImportResult{{}, {}, {" 1012345", " 1012346"}, Error()}));
  // Stops the test if the summary is missing, because its position is what the lines below are
  // compared with.
  ASSERT_NE(summary, std::string::npos) << printed;
  for (const char* id : {"1012345", "1012346"}) {
    const std::string line =
        text::TagX() + id + ": Fehler beim Erstellen in PROFFIX: ERROR: " + html + "\n";
    // A missing line gives npos, the largest value, which would pass as "after the summary". The
    // check that follows rules that out, so the two belong together.
    EXPECT_GT(printed.find(line), summary) << printed;
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
  }
  EXPECT_NE(printed.find("Nur die fehlgeschlagenen Artikel erneut versuchen?"), std::string::npos);
  // The last request the ERP saw is the logout, so the session is given back even though both
  // writes failed.
  EXPECT_EQ(ErpTrace().back(), "DELETE /pxapi/v2/PRO/Login");
}

// --- the self-update --------------------------------------------------------------------------

class UpdateFault : public PeerFault {
 protected:
  // The stream is a temporary and is closed at the end of the statement, so "old build" is in the
  // file before the test body runs.
  void SetUp() override {
    dir_ = testsupport::FreshTestDir("orvandel-update-fault");
    std::ofstream(dir_ / "orvandel", std::ios::binary) << "old build";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The order of a directory listing is unspecified, hence the sorting. Listing the whole folder
  // also brings to light a partial download left under some other name.
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Program() const {
    std::ifstream in(dir_ / "orvandel", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

TEST_F(UpdateFault, FailedTransfersReturnTheRequestErrorAndChangeNothing) {
  // Shows how far the update got: start is printed before the version is known, newer only after
  // the version file arrived and named 1.2.1, which is above the installed 1.2.0.
  const std::string start = text::TagInfo() + "Installierte Version: 1.2.0 \nPrüfe Update...\n";
  const std::string newer = start + text::TagOK() + "Update mit Version: 1.2.1 \n";
  // A null executable marks cases that must fail at the version file, before the download. The
  // failing field holds the path whose URL the returned error has to name.
  struct Case {
    const char* name;
    std::function<void(RawPeer::Connection&, const std::string& path)> executable;
    std::function<void(RawPeer::Connection&, const std::string& path)> version;
    std::string failing;  // path of the request whose error is returned
    std::string reason;
    std::string printed;
  };
  auto version_121 = [](RawPeer::Connection& c, const std::string&) {
    Answer(c, "text/plain", "1.2.1");
  };
  const Case cases[] = {
      {"download reset in the middle",
       [](RawPeer::Connection& c, const std::string&) {
         // 20000 of the 100000 promised bytes arrive, so the client has a partial program in hand
         // when the connection is reset.
         ResetInBody(c, "application/octet-stream", std::string(20000, '\x7f'));
       },
       version_121, "/orvandel/orvandel-test", "Recv failure: Connection reset by peer", newer},
      {"version file in a redirect loop", nullptr,
       [](RawPeer::Connection& c, const std::string& path) { RedirectToItself(c, path); },
       "/orvandel/version.txt", "Maximum (10) redirects followed", start},
      {"version file cut off in its headers", nullptr,
       [](RawPeer::Connection& c, const std::string&) { CloseInHeaders(c); },
       "/orvandel/version.txt", "Antwort unvollständig, Verbindung in den Kopfzeilen beendet",
       start},
  };
  for (const auto& c : cases) {
    RawPeer peer([&](RawPeer::Connection& conn, const std::string&, const std::string& path) {
      if (path == "/orvandel/version.txt") c.version(conn, path);
      // Calling an empty std::function throws, so the null cases are filtered out here.
      if (path == "/orvandel/orvandel-test" && c.executable) c.executable(conn, path);
    });
    out_.str("");
    update::UpdateSettings settings;
    settings.base_url = peer.Url() + "/orvandel/";
    settings.current_version = "1.2.0";
    // Any fresh key will do, because each case ends with the error of a transfer.
    settings.public_key = signature::GenerateKeyPair().keys.public_key;
    settings.asset_name = "orvandel-test";
    // The update is pointed at the file in the scratch folder, so the running test program is not
    // the one at risk of being replaced.
    settings.executable_path = (dir_ / "orvandel").string();
    const Error err = update::DoUpdate(settings);
    ASSERT_TRUE(err) << c.name;
    EXPECT_TRUE(err.message().starts_with("GET " + peer.Url() + c.failing + ": ")) << err.message();
    EXPECT_NE(err.message().find(c.reason), std::string::npos) << err.message();
    EXPECT_EQ(out_.str(), c.printed) << c.name;
    // Exactly one file, still with its old bytes: a failed update may neither touch the program
    // nor leave a temporary file beside it.
    EXPECT_EQ(Folder(), std::vector<std::string>{"orvandel"}) << c.name;
    EXPECT_EQ(Program(), "old build") << c.name;
  }
}

// The demo program reaches its shop and update server on fixed ports. A second fake on such a
// port (another test run, a simulator left running) used to share the port with the first,
// and the kernel split the connections between them; now it does not start.
TEST(FixedPorts, ASecondFakeOnTheSamePortDoesNotStart) {
  // Start returns an error, so ASSERT_FALSE means it is running. Without an argument the test
  // fixes no port number itself; it reads the one in use from Port() and offers that to the second
  // fake.
  sim::FakeShop first_shop;
  ASSERT_FALSE(first_shop.Start());
  sim::FakeShop second_shop;
  EXPECT_TRUE(second_shop.Start(first_shop.Port()));
  sim::FakeUpdateServer first_update;
  ASSERT_FALSE(first_update.Start());
  sim::FakeUpdateServer second_update;
  EXPECT_TRUE(second_update.Start(first_update.Port()));
  // Once the first is gone, the port can be taken again at once.
  const int port = first_shop.Port();
  // The port is read before the stop. The third fake must then get the same number straight away,
  // with no waiting time, as a restarted simulator would need.
  first_shop.Stop();
  sim::FakeShop third_shop;
  EXPECT_FALSE(third_shop.Start(port));
}

}  // namespace
}  // namespace orvandel
