/*
 * Runs the shop client against a fake shop started in the test process, and its page reader on
 * HTML put together by hand. A fixture test sets accounts or page faults first, calls the client,
 * then compares the returned records, the exact console text and the requests the shop recorded.
 * The login leaves its CSRF token in the fixture, and the cart and logout calls take it from
 * there. A session remembers the addresses it has fetched and gives no second record for them, so
 * a test that needs the same page again takes a new session.
 */
#include "alltron/alltron.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "base/console.h"
#include "base/text.h"
#include "net/http.h"
#include "sim/shop/fake_shop.h"

namespace orvandel {
namespace {

using alltron::ArtikelAlltron;
using alltron::FullQueryUrls;
using alltron::ShopSession;

// The line printed for an address asked for. It is printed even when the session then skips the
// fetch, so counting these lines does not count requests.
std::string Progress(std::string_view address) {
  return text::TagProgress() + "Rufe Daten von " + std::string(address) + " ab...\n";
}

// The page's number keeps the blank after its label, the entries' numbers come without it.
TEST(AmountFromFullQuery, TakesTheFirstMatchWithoutSurroundingWhiteSpaceOrOne) {
  // The number 100 stands here twice, with 2 and 4, so a result of 2 shows that the first match
  // wins. The empty number has an entry of its own with 3, which must win over the default of 1.
  // The entry " 200" carries a blank itself: both sides are trimmed before they are compared.
  const std::vector<FullQueryUrls> urls = {
      {"100", "", 2}, {"", "", 3}, {"100", "", 4}, {"Ab", "", 5}, {" 200", "", 6}};
  // Only the ends are trimmed and case counts: "1 00" does not become "100", and "ab" does not
  // find "Ab", so both fall back to 1.
  const struct {
    const char* number;
    double amount;
  } cases[] = {{"100", 2},  {" 100", 2}, {"100\n", 2}, {"", 3},     {"ab", 1}, {"Ab", 5},
               {" Ab ", 5}, {"200", 6},  {" 200", 6},  {"1 00", 1}, {"999", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(alltron::getAmountFromFullQueryStruct(c.number, urls), c.amount) << c.number;
  }
  // With no entries even the empty number gets the default, unlike above, where an entry matched
  // it.
  EXPECT_EQ(alltron::getAmountFromFullQueryStruct("", {}), 1);
}

// The part of an article page the fields are read from, with the technical data and the
// description and price elements given.
std::string PagePart(const std::string& facts,
                     const std::string& desc = "<div class=\"desc\">Kurz</div>",
                     const std::string& price = "<span class=\"price\" content=\"10.50\">") {
  // The price argument opens its span and leaves it open; the first closing tag after it belongs
  // to it, the second to the span around it. The blank after "Artikel-Nr.:" is wanted, since the
  // reader keeps it and the tests expect " 1".
  return "<div id=\"contentWrapper\"><div class=\"bd\"><h2>Name</h2><ul class=\"articleInfos\">"
         "<li class=\"artnr\">Artikel-Nr.: 1</li><li class=\"facturer\">Herstellernummer: H</li>"
         "<li class=\"instock\"><span><span>3 Stück</span></span></li></ul>" +
         desc +
         "</div><div class=\"productPriceCnt ym-noprint\"><span content=\"12.00\">UVP</span>"
         "</div><form id=\"cartForm\"><span>" +
         price + "</span></span></form><div class=\"productDetailInfoCnt\">" + facts +
         "</div></div>";
}

// Separates two kinds of empty field. A row or element that is there but empty gives an empty
// value and no entry in not_read; one that is missing or renamed gives an empty value and an entry
// saying what was found instead. The import relies on the difference: it leaves a weight or short
// description that was not read out of an update, while an empty one is written.
TEST(ArticlePage, FieldsAreReadByTheirLabelsAndWhatIsNotOnThePageIsNamed) {
  // The weight stands in the second row and the warranty in the fourth. The messages for missing
  // fields refer to these places: without the weight row, "Kategorie" moves up to the second place
  // and is named there, and a table of two rows has no fourth one to name. The tab in the warranty
  // must come out as a blank.
  const std::string usual =
      "<dl><dt>Hersteller</dt><dd>Lenovo</dd><dt>Gewicht</dt><dd>2.35 kg</dd>"
      "<dt>Kategorie</dt><dd>Notebooks</dd><dt>Herstellergarantie</dt><dd>24\tMonate</dd></dl>";
  const struct {
    const char* name;
    std::string page;
    std::string weight;
    std::string warranty;
    std::string description;
    // Written in the order the reader reports the fields, each entry ending in "; ", and empty
    // when nothing was missed.
    std::string not_read;  // field: what the page showed; ...
  } cases[] = {
      {"today's layout", PagePart(usual), "2.35", "24 Monate", "Kurz", ""},
      {"a row added in front",
       PagePart("<dl><dt>Farbe</dt><dd>Schwarz</dd><dt>Hersteller</dt><dd>Lenovo</dd>"
                "<dt>Gewicht</dt><dd>2.35 kg</dd><dt>Kategorie</dt><dd>Notebooks</dd>"
                "<dt>Herstellergarantie</dt><dd>24 Monate</dd></dl>"),
       "2.35", "24 Monate", "Kurz", ""},
      {"the rows in another order",
       PagePart("<dl><dt>Herstellergarantie</dt><dd>24 Monate</dd><dt>Gewicht</dt>"
                "<dd>2.35 kg</dd></dl>"),
       "2.35", "24 Monate", "Kurz", ""},
      {"the weight row removed",
       PagePart("<dl><dt>Hersteller</dt><dd>Lenovo</dd><dt>Kategorie</dt><dd>Notebooks</dd>"
                "<dt>Herstellergarantie</dt><dd>24 Monate</dd></dl>"),
       "", "24 Monate", "Kurz", "Gewicht: an seiner Stelle steht 'Kategorie'; "},
      {"the weight's label renamed",
       PagePart("<dl><dt>Hersteller</dt><dd>Lenovo</dd><dt>Gewicht netto</dt><dd>2.35 kg</dd>"
                "</dl>"),
       "", "", "Kurz",
       "Gewicht: an seiner Stelle steht 'Gewicht netto'; Herstellergarantie: die technischen "
       "Daten haben nur 2 Zeilen; "},
      {"the weight row empty",
       PagePart("<dl><dt>Hersteller</dt><dd>Lenovo</dd><dt>Gewicht</dt><dd></dd>"
                "<dt>Kategorie</dt><dd>Notebooks</dd><dt>Herstellergarantie</dt><dd></dd></dl>"),
       "", "", "Kurz", ""},
      {"no technical data", PagePart(""), "", "", "Kurz",
       "Gewicht: keine technischen Daten auf der Seite; Herstellergarantie: keine technischen "
       "Daten auf der Seite; "},
      {"the description's element renamed", PagePart(usual, "<div class=\"teaser\">Kurz</div>"),
       "2.35", "24 Monate", "", "Kurzbeschreibung: nicht auf der Seite; "},
      {"the description's element empty", PagePart(usual, "<div class=\"desc\"> </div>"), "2.35",
       "24 Monate", "", ""},
      {"the price without its attribute",
       PagePart(usual, "<div class=\"desc\">Kurz</div>", "<span class=\"price\">10.50"), "2.35",
       "24 Monate", "Kurz", "Einkaufspreis: ohne Attribut 'content'; "},
  };
  for (const auto& c : cases) {
    const html::Document doc = html::Document::Parse(c.page);
    const auto part = doc.SelectFirst(doc.Root(), html::MustCompile("#contentWrapper"));
    // Stops the test at a page without the container, because the next line dereferences the
    // result.
    ASSERT_TRUE(part) << c.name;
    const ArtikelAlltron a = alltron::scrapeArticle(html::Element(doc, *part), {});
    EXPECT_EQ(a.Gewicht, c.weight) << c.name;
    EXPECT_EQ(a.Herstellergarantie, c.warranty) << c.name;
    EXPECT_EQ(a.Kurzbeschreibung, c.description) << c.name;
    // Joining the entries into one string checks their number and order together with their words,
    // and a failure prints them all at once.
    std::string not_read;
    for (const auto& n : a.not_read) not_read += n.field + ": " + n.shown + "; ";
    EXPECT_EQ(not_read, c.not_read) << c.name;
    // The fields every case shows are read as ever.
    EXPECT_EQ(a.Artikelnr, " 1") << c.name;
    EXPECT_EQ(a.Artikelname, "Name") << c.name;
    EXPECT_EQ(a.PreisUVP, "12.00") << c.name;
  }
}

// Gives each test its own running shop and a console redirected into string streams. The output
// gathers until a test empties it with out_.str(""), which is why tests do that after a login and
// before comparing text. csrf_ stays empty until Login() has run.
class ShopTest : public ::testing::Test {
 protected:
  // Start returns something that is true on failure. A fatal failure here makes the test framework
  // skip the test's body, but TearDown still runs.
  void SetUp() override { ASSERT_FALSE(shop_.Start()); }
  void TearDown() override { shop_.Stop(); }

  std::string Base() const { return shop_.BaseUrl(); }
  const sim::ShopArticle& Article(std::size_t i) const { return shop_.Catalogue().at(i); }
  // Takes the number as the catalogue has it, without the blank that the number read from the page
  // begins with. A test that gets the entry's amount back therefore also shows that the two
  // spellings were matched.
  FullQueryUrls Entry(std::size_t i, double amount = 1) const {
    return FullQueryUrls{Article(i).id, Base() + Article(i).Link(), amount};
  }
  // Keeps the order of the list, so that tests can compare the order in which the records came.
  std::vector<std::string> Numbers(const std::vector<ArtikelAlltron>& list) const {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.Artikelnr);
    return out;
  }
  // Logs in with the demo account, keeps the token for later cart and logout calls and prints the
  // login line into out_. The check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value; after a failure the test goes on with whatever session came back.
  ShopSession Login() {
    auto [session, csrf, err] =
        alltron::AlltronLogin(Base(), sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
    EXPECT_FALSE(err) << err.Text();
    csrf_ = csrf;
    return session;
  }

  sim::FakeShop shop_;
  std::string csrf_;
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  // Stands after the three streams it is built from: members are constructed in this order and
  // destroyed in reverse, so the streams exist for as long as the console uses them.
  console::ScopedConsole console_{in_, out_, err_};
};

// Checks which token is picked when the page offers several, and the exact bytes of the form post.
TEST_F(ShopTest, LoginPostsCsrfEmailPasswordWithTheTokenOfTheLastContainer) {
  shop_.SetAccount("käufer@firma.ch", "geheim & sicher");
  // The right token sits in a hidden input without a name, with blanks around the value and a text
  // input before it. Reading the first form, looking for name="csrf" or keeping the blanks would
  // each give a wrong token.
  shop_.SetLoginPage([](const std::string& token) {
    // Two forms match "#login > div:nth-child(4) "; the second holds the real token.
    return "<html><body><form id=\"login\"><h1>A</h1><div></div><div></div><div>"
           "<input type=\"hidden\" name=\"csrf\" value=\"falsch\"></div></form>"
           "<form id=\"login\"><h1>B</h1><div></div><div></div><div>"
           "<input type=\"text\" value=\"kein\"><input type=\"hidden\" value=\" " +
           token + " \"></div></form></body></html>";
  });
  auto [session, csrf, err] = alltron::AlltronLogin(Base(), "käufer@firma.ch", "geheim & sicher");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(session.Valid());
  EXPECT_EQ(csrf, shop_.LastToken());
  EXPECT_EQ(out_.str(),
            text::TagLogin() + "Der Benutzer 'käufer@firma.ch' wurde in Alltron eingeloggt.\n");

  const auto requests = shop_.Requests();
  // The next lines index the first two requests. More may follow, as the client goes after the
  // redirect that answers the form.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/anmelden");
  // A new session has no cookie yet. The login page sets one, and the post must bring it back,
  // since the shop ties the token to that session.
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  const sim::ShopRequest& post = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, "/action/account/login");
  // Fixes the order of the fields and the form encoding: "ä" becomes its two UTF-8 bytes %C3%A4,
  // "@" becomes %40, a blank becomes "+" and the "&" inside the password %26, so that it does not
  // split the field.
  EXPECT_EQ(post.body, "csrf=" + csrf + "&email=k%C3%A4ufer%40firma.ch&password=geheim+%26+sicher");
  EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.Header("Accept"), "*/*");
  EXPECT_EQ(post.Cookies().count(sim::FakeShop::kSessionCookie), 1u);  // from the login page
  EXPECT_EQ(shop_.LoggedInSessions(), 1);
}

// Each case breaks one step of the login and expects the reason for just that step, an invalid
// session and no output; the caller gets the text through the error alone.
TEST_F(ShopTest, FailedLoginsSayWhyPrintNothingAndGiveNoSession) {
  const std::string page = Base() + "/anmelden";
  const std::string prefix =
      "Der Benutzer 'demo@orvandel.ch' konnte nicht in Alltron eingeloggt "
      "werden: ";
  const struct {
    const char* name;
    std::function<void(sim::FakeShop&)> fault;
    std::string reason;
    // How many login forms reach the shop: 0 when the login page already ended the attempt, 1 when
    // the form was sent and not accepted.
    std::size_t posts;
  } cases[] = {
      {"wrong password", [](sim::FakeShop& s) { s.SetAccount(sim::FakeShop::kDemoUser, "anders"); },
       "Der Shop zeigt wieder das Anmeldeformular; Benutzername oder Passwort stimmen wohl "
       "nicht.",
       1},
      {"token field moved",
       [](sim::FakeShop& s) { s.SetLoginPage(sim::shop_pages::LoginPageTokenMoved); },
       "Auf der Anmeldeseite wurde kein CSRF-Token gefunden; die Seiten des Shops haben sich "
       "vielleicht geändert.",
       0},
      {"login page answers 503", [](sim::FakeShop& s) { s.SetFault("/anmelden", {.status = 503}); },
       "Anmeldeseite " + page + ": Status 503.", 0},
      {"login page is no HTML page",
       [](sim::FakeShop& s) { s.SetFault("/anmelden", {.content_type = "application/json"}); },
       "Anmeldeseite " + page + ": keine HTML-Seite.", 0},
      {"form post answered 500",
       [](sim::FakeShop& s) { s.SetFault("/action/account/login", {.status = 500}); },
       "Das Anmeldeformular wurde nicht angenommen (Status 500).", 1},
  };
  for (const auto& c : cases) {
    // The cases share one shop, so faults, login page, account and recorded requests are put back
    // before the case's own fault is set. Without the account reset, the changed password of the
    // first case would spoil the later ones.
    shop_.ClearFaults();
    shop_.SetLoginPage({});
    shop_.SetAccount(sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
    shop_.ClearRequests();
    c.fault(shop_);
    out_.str("");
    auto [session, csrf, err] =
        alltron::AlltronLogin(Base(), sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
    // Compares the whole text, so a changed wording in the client has to be changed here too.
    EXPECT_EQ(err.Text(), prefix + c.reason) << c.name;
    EXPECT_FALSE(session.Valid()) << c.name;
    EXPECT_EQ(out_.str(), "") << c.name;
    EXPECT_EQ(shop_.RequestsTo("/action/account/login").size(), c.posts) << c.name;
    EXPECT_EQ(shop_.LoggedInSessions(), 0) << c.name;
  }
}

// The fault applies to one request and is then used up: the first GET gets the 503, the second the
// real page. A lasting 503 ends in the error tested above.
TEST_F(ShopTest, A503OnTheLoginPageOnceIsReadAgainAndTheLoginSucceeds) {
  shop_.SetFault("/anmelden", {.status = 503, .times = 1});
  auto [session, csrf, err] =
      alltron::AlltronLogin(Base(), sim::FakeShop::kDemoUser, sim::FakeShop::kDemoPassword);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(shop_.RequestsTo("/anmelden").size(), 2u);
  EXPECT_EQ(out_.str(), text::TagLogin() +
                            "Der Benutzer 'demo@orvandel.ch' wurde in Alltron "
                            "eingeloggt.\n");
  EXPECT_EQ(shop_.LoggedInSessions(), 1);
}

TEST_F(ShopTest, EveryShopRequestNamesTheProgramAndItsVersion) {
  // This setting belongs to the whole process, not to a session, so it reaches the login, the
  // article fetch and the logout without being passed on.
  http::SetUserAgent("Orvandel/9.8.7");
  ShopSession session = Login();
  alltron::GetArticleFull(session, {Entry(0)});
  EXPECT_FALSE(alltron::AlltronLogout(Base(), sim::FakeShop::kDemoUser,
                                      sim::FakeShop::kDemoPassword, csrf_, session));
  // Set back before the checks: the ASSERT below leaves the test when it fails, and the tests
  // after it would otherwise send the changed name.
  http::SetUserAgent("Orvandel");
  const auto requests = shop_.Requests();
  // Login page, form, its redirect, the article, the logout form and its redirect.
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& r : requests) EXPECT_EQ(r.Header("User-Agent"), "Orvandel/9.8.7") << r.path;
}

// The fake shop stands for a shop that reads its forms only as form posts and ends a session
// only for its own logout form: the session's CSRF token and the button's value "Abmelden".
// Anything else is refused (403) and leaves the session logged in.
TEST_F(ShopTest, FakeShopTakesOnlyTheFormsOwnPosts) {
  // A bare client, so that the test decides which cookie, content type and body go out. The fake
  // must refuse wrong forms itself, or the client tests that use it would prove little.
  http::Client raw;
  // Returns the status as the shop gave it. Redirects are not followed here: an accepted form
  // shows as 302.
  auto post = [&](const std::string& path, const std::string& type, const std::string& body,
                  const std::string& cookie) {
    http::Request r;
    r.method = "POST";
    r.url = Base() + path;
    r.body = body;
    r.has_body = true;
    r.headers = {{"Content-Type", type}, {"Cookie", cookie}};
    auto [answer, err] = raw.Do(r);
    EXPECT_FALSE(err) << err.Text();
    return answer.status;
  };
  // Cuts the header at the first ";" and so keeps the name and value without the attributes, which
  // is the form a Cookie header takes.
  auto session_cookie = [](const http::Response& answer) {
    const std::string set = answer.headers.Get("Set-Cookie");
    return set.substr(0, set.find(';'));
  };
  const std::string form = "application/x-www-form-urlencoded";
  http::Request visit;
  visit.url = Base() + "/anmelden";
  auto [page, page_err] = raw.Do(visit);
  ASSERT_FALSE(page_err);
  const std::string visitor = session_cookie(page);
  ASSERT_TRUE(visitor.starts_with("ALLTRONSESSID=")) << visitor;
  const std::string token = shop_.LastToken();
  const std::string login = "csrf=" + token + "&email=demo%40orvandel.ch&password=alltron-demo";
  // The login's fields as JSON or in the address are no login.
  EXPECT_EQ(
      post("/action/account/login", "application/json",
           R"({"csrf":")" + token + R"(","email":"demo@orvandel.ch","password":"alltron-demo"})",
           visitor),
      200);
  // The same fields in the address with an empty body. The shop answers 200 as for a failed login,
  // not 302, and the next check finds nobody logged in.
  EXPECT_EQ(post("/action/account/login?" + login, form, "", visitor), 200);
  EXPECT_EQ(shop_.LoggedInSessions(), 0);

  // Built by hand instead of with post(), because the cookie in the answer's headers is needed as
  // well as the status.
  http::Request login_post;
  login_post.method = "POST";
  login_post.url = Base() + "/action/account/login";
  login_post.body = login;
  login_post.has_body = true;
  login_post.headers = {{"Content-Type", form}, {"Cookie", visitor}};
  auto [logged, login_err] = raw.Do(login_post);
  ASSERT_FALSE(login_err);
  EXPECT_EQ(logged.status, 302);
  // The login hands out a new session cookie. From here on this one is the logged-in session, and
  // the visitor's is used below to show that the old one no longer counts.
  const std::string customer = session_cookie(logged);
  EXPECT_EQ(shop_.LoggedInUsers(), std::vector<std::string>{"demo@orvandel.ch"});

  // One character changed, whatever the token starts with.
  const std::string wrong_token = (token.starts_with("0") ? "1" : "0") + token.substr(1);
  // Each row departs from the right form in one point: token, button or content type. The right
  // form itself is sent last, after the loop.
  const struct {
    const char* name;
    std::string type;
    std::string body;
  } refused[] = {
      {"no token", form, "logout=Abmelden"},
      {"empty token", form, "csrf=&logout=Abmelden"},
      {"wrong token", form, "csrf=" + wrong_token + "&logout=Abmelden"},
      {"no button", form, "csrf=" + token},
      {"other button value", form, "csrf=" + token + "&logout=Logout"},
      {"sent as JSON", "application/json", R"({"csrf":")" + token + R"(","logout":"Abmelden"})"},
      {"sent as text", "text/plain", "csrf=" + token + "&logout=Abmelden"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(post("/action/account/logout", r.type, r.body, customer), 403) << r.name;
    // Checked after each refusal, since one that ended the session would let the rows after it
    // pass for the wrong reason.
    EXPECT_EQ(shop_.LoggedInUsers(), std::vector<std::string>{"demo@orvandel.ch"}) << r.name;
  }
  EXPECT_EQ(post("/action/account/logout", form, "csrf=" + token + "&logout=Abmelden", visitor),
            403)
      << "the session before the login is gone";
  // The fields stand in the opposite order to the client's post: the shop looks at names and
  // values, not at their order.
  EXPECT_EQ(post("/action/account/logout", form, "logout=Abmelden&csrf=" + token, customer), 302);
  EXPECT_EQ(shop_.LoggedInSessions(), 0);
}

// A missing user or password is no error: the login warns and hands out a usable guest session
// with an empty token. The logout given the same credentials then has nothing to end and stays
// silent.
TEST_F(ShopTest, MissingCredentialsWarnAndSendNothingAtLoginOrLogout) {
  const struct {
    const char* user;
    const char* password;
  } cases[] = {{"demo@orvandel.ch", ""}, {"", "pw"}, {"", ""}};
  for (const auto& c : cases) {
    out_.str("");
    auto [session, csrf, err] = alltron::AlltronLogin(Base(), c.user, c.password);
    EXPECT_FALSE(err);
    EXPECT_TRUE(session.Valid());
    EXPECT_EQ(csrf, "");
    EXPECT_EQ(out_.str(),
              text::TagWarning() +
                  "Es wurde kein Benutzername / Passwort für Alltron in der Konfiguration "
                  "hinterlegt.\nDadurch können nur Basisinformationen importiert werden.\n \n");
    out_.str("");
    EXPECT_FALSE(alltron::AlltronLogout(Base(), c.user, c.password, csrf, session));
    EXPECT_EQ(out_.str(), "");
  }
  // Counted over all three cases, so neither the logins nor the logouts sent anything.
  EXPECT_TRUE(shop_.Requests().empty());
}

// Follows one session through login, cart, article page and logout. The cart's entries and the
// purchase price are shown to a logged-in customer alone, so getting them proves that the login's
// cookie went along.
TEST_F(ShopTest, LoginCookiesReachTheCartAndArticleReadsOfCopiesAndLogoutEndsIt) {
  ShopSession session = Login();
  // Drops the line the login printed, so that the comparison below sees the cart's progress line
  // alone.
  out_.str("");
  auto [cart, csrf, same] = alltron::GetShoppingCart(Base(), session, csrf_, "u", "p");
  EXPECT_EQ(csrf, csrf_);
  const std::string cart_url = Base() + "/warenkorb/uebersicht";
  EXPECT_EQ(out_.str(), Progress(cart_url));
  const auto expected = sim::SampleCart();
  ASSERT_EQ(cart.size(), expected.size());
  for (std::size_t i = 0; i < cart.size(); ++i) {
    const sim::ShopArticle* a = shop_.Find(expected[i].article_id);
    EXPECT_EQ(cart[i].Artikelnr, a->id);
    EXPECT_EQ(cart[i].Name, a->name);
    EXPECT_EQ(cart[i].Link, a->Link());
    EXPECT_EQ(cart[i].Amount, expected[i].amount);
  }
  // Logged in, the article page shows the purchase price.
  const auto articles = alltron::GetArticleFull(session, {Entry(0)});
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles[0].Einkaufspreis, Article(0).price);

  // The cart address was fetched through this session already: nothing is fetched again.
  auto [again, csrf2, same2] = alltron::GetShoppingCart(Base(), session, csrf_, "u", "p");
  // Empty here means "not fetched again", not an empty cart: a caller that needs the cart twice
  // must keep the first result or use a new session.
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(shop_.RequestsTo("/warenkorb/uebersicht").size(), 1u);

  out_.str("");
  // The user name given here differs from the one logged in. It only fills the printed line; the
  // post checked below holds nothing but the token and the button.
  EXPECT_FALSE(alltron::AlltronLogout(Base(), "demo", "pw", csrf_, session));
  EXPECT_EQ(out_.str(), text::TagLogout() + "Der Benutzer 'demo' wurde aus Alltron ausgeloggt.\n");
  const auto logouts = shop_.RequestsTo("/action/account/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].body, "csrf=" + csrf_ + "&logout=Abmelden");
  EXPECT_EQ(shop_.LoggedInSessions(), 0);
}

// A logout the shop refuses (an old token) or does not answer is not told as done: a
// yellow line with the reason, and the session stays logged in at the shop.
TEST_F(ShopTest, ARefusedLogoutIsToldWithTheReasonAndNotAsDone) {
  const struct {
    const char* name;
    // Empty means the token of the login just made, which is not known when this table is written.
    std::string csrf;
    // The first case has no fault of its own: there the shop refuses the outdated token with its
    // usual 403. In the second the token is right and the answer is forced to 500.
    sim::PageFault fault;
    std::string line;
  } cases[] = {
      {"old token", "veraltet", {}, "konnte nicht aus Alltron ausgeloggt werden: Status 403.\n"},
      {"shop answers 500",
       "",
       {.status = 500},
       "konnte nicht aus Alltron ausgeloggt werden: Status 500.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShopSession session = Login();
    shop_.SetFault("/action/account/logout", c.fault);
    out_.str("");
    const Error err =
        alltron::AlltronLogout(Base(), "demo", "pw", c.csrf.empty() ? csrf_ : c.csrf, session);
    EXPECT_TRUE(err);
    EXPECT_EQ(out_.str(), text::TagWarning() + "Der Benutzer 'demo' " + c.line);
    // The shop's own count shows that the session is still open, so the message matches the facts.
    EXPECT_EQ(shop_.LoggedInSessions(), 1);
    shop_.ClearFaults();
    // The same session and its right token still work after the refusal. This also leaves no
    // session behind, which the count of 1 in the next case depends on.
    EXPECT_FALSE(alltron::AlltronLogout(Base(), "demo", "pw", csrf_, session));
    EXPECT_EQ(shop_.LoggedInSessions(), 0);
  }
}

// A guest's cart and purchase price come back empty without an error, while the recommended price
// is there all the same. An empty Einkaufspreis can thus simply mean that nobody was logged in.
TEST_F(ShopTest, GuestSeesNoCartAndNoPurchasePrice) {
  ShopSession guest = ShopSession::New();
  auto [cart, csrf, same] = alltron::GetShoppingCart(Base(), guest, "", "", "");
  EXPECT_TRUE(cart.empty());
  const auto articles = alltron::GetArticleFull(guest, {Entry(0)});
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles[0].Einkaufspreis, "");
  EXPECT_EQ(articles[0].PreisUVP, Article(0).uvp);
}

TEST_F(ShopTest, ArticlePageGivesEveryFieldAsThePageWordsIt) {
  const sim::ShopArticle& a = Article(0);
  // With an article that has nothing on order, the comparison of InBestellung below would hold
  // even if the field were never read. The second article, used further down, covers the empty
  // case.
  ASSERT_FALSE(a.on_order.empty());
  const auto list = alltron::GetArticleFull(ShopSession::New(), {Entry(0, 7)});
  EXPECT_EQ(out_.str(), Progress(Base() + a.Link()));
  ASSERT_EQ(list.size(), 1u);
  const ArtikelAlltron& r = list[0];
  // The record keeps the page's spelling with the blank in front. Code that looks an article up by
  // this number has to trim it, as the amount search does.
  EXPECT_EQ(r.Artikelnr, " " + a.id);  // the blank after the colon stays
  EXPECT_EQ(r.Artikelname, a.name);
  EXPECT_EQ(r.Herstellernr, " " + a.manufacturer_number);
  EXPECT_EQ(r.Bestand, a.stock);
  EXPECT_EQ(r.InBestellung, a.on_order);
  EXPECT_EQ(r.PreisUVP, a.uvp);
  EXPECT_EQ(r.Gewicht, a.weight_kg);
  EXPECT_EQ(r.Kurzbeschreibung, a.short_description);
  EXPECT_EQ(r.Herstellergarantie, "36 Monate Bring-in");
  EXPECT_EQ(r.Einkaufspreis, "");
  EXPECT_EQ(r.Beschreibung, "");
  EXPECT_EQ(r.Spezifikationen, "");
  EXPECT_TRUE(r.Zubehoer.empty());
  EXPECT_EQ(r.Menge, 7);  // " 1012345" on the page is the entry's "1012345"

  // White space around either number does not matter; another number gets the amount 1.
  const struct {
    std::string number;
    // "10123460" begins with the article's number and still gets 1, so a shared beginning is no
    // match. The no-break space counts as white space like the blank and the tab.
    double amount;
  } cases[] = {{" 1012346", 7}, {"1012346\t", 7}, {"\u00a01012346 ", 7}, {"10123460", 1}, {"", 1}};
  // The numbers in the table are written out, so this stops the test if the catalogue's second
  // article ever changes.
  ASSERT_EQ(Entry(1, 7).Artikelnr, "1012346");
  for (const auto& c : cases) {
    FullQueryUrls entry = Entry(1, 7);
    entry.Artikelnr = c.number;
    // A new session for each case, as a shared one would fetch this page once and give no record
    // from the second case on.
    const auto carried = alltron::GetArticleFull(ShopSession::New(), {entry});
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].Menge, c.amount) << testing::PrintToString(c.number);
    EXPECT_EQ(carried[0].InBestellung, "");
  }
}

TEST_F(ShopTest, SameLinkTwiceGivesTwoProgressLinesOneFetchOneRecord) {
  ShopSession session = ShopSession::New();
  // The entry with neither number nor link in the middle adds no progress line, no request and no
  // record.
  const auto list =
      alltron::GetArticleFull(session, {Entry(2), FullQueryUrls{"", "", 1}, Entry(2)});
  EXPECT_EQ(out_.str(),
            Progress(Base() + Article(2).Link()) + Progress(Base() + Article(2).Link()));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(shop_.RequestsTo(Article(2).Link()).size(), 1u);
  // A later call through the same session does not fetch it again either.
  EXPECT_TRUE(alltron::GetArticleFull(session, {Entry(2)}).empty());
  EXPECT_EQ(shop_.RequestsTo(Article(2).Link()).size(), 1u);
}

// Delays of 500, 1000 and 0 ms make the third page finish first, then the first, then the second.
// Callers must therefore match records by number, not by their place in the list they passed.
TEST_F(ShopTest, RecordsComeInTheOrderThePagesFinished) {
  shop_.SetFault(Article(0).Link(), {.delay_ms = 500});
  shop_.SetFault(Article(1).Link(), {.delay_ms = 1000});
  shop_.SetFault(Article(2).Link(), {.delay_ms = 0});
  const auto list = alltron::GetArticleFull(ShopSession::New(), {Entry(0), Entry(1), Entry(2)});
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{" " + Article(2).id, " " + Article(0).id,
                                                     " " + Article(1).id}));
}

// Covers an error status, a wrong content type, a page without a number, an address that cannot be
// parsed and an article the shop does not have. Each drops out silently, so a caller learns of it
// by comparing what it asked for with what came back.
TEST_F(ShopTest, PagesThatFailYieldNoRecordAndNoMessage) {
  shop_.SetFault(Article(1).Link(), {.status = 404});
  shop_.SetFault(Article(2).Link(), {.status = 500});
  shop_.SetFault(Article(3).Link(), {.content_type = "application/octet-stream"});
  // This page is answered normally and has the right elements, but nothing follows the number's
  // label; a record without a number is dropped.
  shop_.SetFault(Article(4).Link(),
                 {.body = "<div id=\"contentWrapper\"><div class=\"bd\"><ul class=\"articleInfos\">"
                          "<li class=\"artnr\">Artikel-Nr.: </li></ul></div></div>"});
  const auto list = alltron::GetArticleFull(
      ShopSession::New(),
      {Entry(0), Entry(1), Entry(2), Entry(3), Entry(4), FullQueryUrls{"x", "http://[", 1},
       FullQueryUrls{"y", Base() + "/artikel/0000000/gibt-es-nicht", 1}});
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{" " + Article(0).id}));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ShopTest, APageSlowerThanTenSecondsYieldsNoRecordAndHoldsNothingElse) {
  // Two seconds beyond the limit, so the first page is given up while the other three still
  // arrive.
  shop_.SetFault(Article(0).Link(), {.delay_ms = 12'000});
  const auto list =
      alltron::GetArticleFull(ShopSession::New(), {Entry(0), Entry(1), Entry(2), Entry(3)});
  auto numbers = Numbers(list);
  std::sort(numbers.begin(), numbers.end());  // the fast ones finish in any order
  EXPECT_EQ(numbers, (std::vector<std::string>{" " + Article(1).id, " " + Article(2).id,
                                               " " + Article(3).id}));
}

TEST_F(ShopTest, ABodyOverTenMebibytesIsCutNotFatal) {
  // One mebibyte over the limit. The padded page still gives a record from the part before the
  // cut, so the list has 2 entries.
  shop_.SetFault(Article(0).Link(), {.pad_to_bytes = 11u * 1024u * 1024u});
  const auto list = alltron::GetArticleFull(ShopSession::New(), {Entry(0), Entry(1)});
  EXPECT_EQ(list.size(), 2u);
}

// A suggestion has a link relative to the shop and may have a blank in front of its number. The
// link must get the base address in front, and the amount 4 must still be found for the page's
// number.
TEST_F(ShopTest, SuggestionsBecomeFullAddressesWithTheirAmounts) {
  searchsuggestion::SearchSuggestionAlltron s;
  s.ArticleId = " " + Article(5).id;
  s.Link = Article(5).Link();
  s.Amount = 4;
  const auto list =
      alltron::GetArtikelAlltronFromSuggestions(Base(), {s}, ShopSession::New(), "", "", "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Menge, 4);
  EXPECT_EQ(out_.str(), Progress(Base() + Article(5).Link()));
}

// The login's address has no host, so no usable session comes back. Using it further must not
// crash: the reads give empty results, the logout returns an error, and the running shop sees no
// request.
TEST_F(ShopTest, FailedLoginPostGivesAnErrorAndASessionThatFailsSafely) {
  auto [session, csrf, err] = alltron::AlltronLogin("kaputt://", "u", "p");
  EXPECT_TRUE(err);
  EXPECT_FALSE(session.Valid());
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(alltron::GetArticleFull(session, {Entry(0)}).empty());
  auto [cart, token, same] = alltron::GetShoppingCart(Base(), session, csrf, "u", "p");
  EXPECT_TRUE(cart.empty());
  EXPECT_TRUE(alltron::AlltronLogout(Base(), "u", "p", csrf, session));
  EXPECT_TRUE(shop_.Requests().empty());
}

TEST_F(ShopTest, WholeSampleCatalogueScrapesBackToItsData) {
  ShopSession session = Login();
  std::vector<FullQueryUrls> urls;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < shop_.Catalogue().size(); ++i) {
    urls.push_back(Entry(i));
    ids.insert(Article(i).id);
  }
  // Guards the sample data: enough articles to mean something, and no number twice. With the sizes
  // equal, each record can be traced to one article.
  ASSERT_GE(ids.size(), 60u);
  ASSERT_EQ(ids.size(), urls.size());
  const auto list = alltron::GetArticleFull(session, urls);
  ASSERT_EQ(list.size(), urls.size());
  for (const ArtikelAlltron& r : list) {
    // Looked up by number because the records come in the order they finished. substr(1) takes off
    // the blank in front, which the shop's own numbers do not have.
    const sim::ShopArticle* a = shop_.Find(r.Artikelnr.substr(1));
    ASSERT_NE(a, nullptr) << r.Artikelnr;
    EXPECT_EQ(r.Artikelname, a->name);
    EXPECT_EQ(r.Herstellernr, " " + a->manufacturer_number);
    EXPECT_EQ(r.Kurzbeschreibung, a->short_description);
    EXPECT_EQ(r.Gewicht, a->weight_kg);
    EXPECT_EQ(r.PreisUVP, a->uvp);
    // Filled because the session is logged in; a guest session would give an empty text here for
    // each article.
    EXPECT_EQ(r.Einkaufspreis, a->price);
    EXPECT_EQ(r.InBestellung, a->on_order);
    EXPECT_EQ(r.Bestand, a->stock);
    EXPECT_EQ(r.Herstellergarantie.find('\t'), std::string::npos);
  }
}

// Registered by name so that it also runs under ThreadSanitizer.
class ShopSessionParallel : public ShopTest {};

// Twenty pages of 300 ms each overlap long enough to fill all the places, so the highest count
// must be exactly 5. Fewer would mean that pages wait without need, more that the limit on the
// shop's load is broken.
TEST_F(ShopSessionParallel, FetchesFiveSlowPagesAtOnceNeverMore) {
  std::vector<FullQueryUrls> urls;
  for (std::size_t i = 0; i < 20; ++i) {
    shop_.SetFault(Article(i).Link(), {.delay_ms = 300});
    urls.push_back(Entry(i));
  }
  ShopSession session = Login();
  // Set to zero after the login, so that the count covers the article pages alone.
  shop_.ResetMaxInFlight();
  out_.str("");
  const auto list = alltron::GetArticleFull(session, urls);
  EXPECT_EQ(shop_.MaxInFlight(), 5);
  ASSERT_EQ(list.size(), 20u);
  std::string progress;
  for (const auto& u : urls) progress += Progress(u.Link);
  // The progress lines follow the order of the entries even though the pages finish in another, so
  // they cannot be printed as the fetches end.
  EXPECT_EQ(out_.str(), progress);
  // The purchase price is shown to customers only, so a filled one on all twenty records shows
  // that the parallel fetches shared the login.
  for (const auto& a : list) EXPECT_FALSE(a.Einkaufspreis.empty()) << a.Artikelnr;
}

}  // namespace
}  // namespace orvandel
