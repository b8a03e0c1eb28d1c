// The sample data of the fake ERP: what the simulator and the end-to-end runs start with.
#include "sim/erp/fake_erp.h"

namespace orvandel::sim {

namespace {

// One row of the address table. The fields hold only pointers to string literals, so the table can
// be constexpr and needs no construction at start-up. The rows are filled by position and each
// field has the same type, so a field added or moved here shifts the columns of each row without a
// compile error.
struct SampleAddress {
  const char* name;
  // Written as "" for a company, not as a null pointer, because the loader assigns it to the
  // record without a check.
  const char* vorname;
  const char* strasse;
  // Text like the other columns, so it reaches the record exactly as written, with no conversion.
  const char* plz;
  const char* ort;
  const char* email;
};

// Swiss customers: companies (no first name) and persons.
constexpr SampleAddress kAddresses[] = {
    {"Müller", "Hans", "Bahnhofstrasse 12", "8001", "Zürich", "hans.mueller@example.ch"},
    {"Meier", "Ursula", "Marktgasse 4", "3011", "Bern", "u.meier@example.ch"},
    {"Schmid", "Peter", "Rue du Marché 8", "1204", "Genève", "peter.schmid@example.ch"},
    {"Keller", "Anna", "Hauptstrasse 45", "4051", "Basel", "anna.keller@example.ch"},
    {"Weber", "Thomas", "Seestrasse 101", "8700", "Küsnacht", "t.weber@example.ch"},
    {"Huber", "Regula", "Kirchgasse 3", "6003", "Luzern", "regula.huber@example.ch"},
    {"Schneider", "Martin", "Dorfstrasse 17", "9000", "St. Gallen", "m.schneider@example.ch"},
    {"Brunner", "Käthi", "Löwenstrasse 2", "8400", "Winterthur", "kaethi.brunner@example.ch"},
    {"Zürcher", "Jürg", "Obere Gasse 9", "7000", "Chur", "juerg.zuercher@example.ch"},
    {"Gerber", "Lukas", "Bälliz 22", "3600", "Thun", "lukas.gerber@example.ch"},
    {"Frei", "Sabine", "Schützenmattstrasse 5", "5000", "Aarau", "sabine.frei@example.ch"},
    {"Baumann", "René", "Zürichstrasse 88", "8600", "Dübendorf", "rene.baumann@example.ch"},
    {"Fischer", "Doris", "Via Nassa 14", "6900", "Lugano", "doris.fischer@example.ch"},
    {"Moser", "Stefan", "Bielstrasse 30", "4500", "Solothurn", "stefan.moser@example.ch"},
    {"Graf", "Monika", "Rathausplatz 1", "8200", "Schaffhausen", "monika.graf@example.ch"},
    {"Wyss", "Beat", "Aarestrasse 6", "3800", "Interlaken", "beat.wyss@example.ch"},
    {"Steiner", "Verena", "Gartenweg 11", "6300", "Zug", "v.steiner@example.ch"},
    {"Kälin", "Urs", "Klosterplatz 2", "8840", "Einsiedeln", "urs.kaelin@example.ch"},
    {"Bühler", "Nadine", "Sonnenbergstrasse 20", "8032", "Zürich", "nadine.buehler@example.ch"},
    {"Schär", "Reto", "Emmentalstrasse 7", "3400", "Burgdorf", "reto.schaer@example.ch"},
    {"Lüthi", "Ruth", "Thunstrasse 61", "3005", "Bern", "ruth.luethi@example.ch"},
    {"Mäder", "Andreas", "Spitalgasse 28", "3011", "Bern", "andreas.maeder@example.ch"},
    {"Hügli", "Sandra", "Weinbergstrasse 15", "8006", "Zürich", "sandra.huegli@example.ch"},
    {"Rösti", "Fritz", "Bernstrasse 140", "3122", "Kehrsatz", "fritz.roesti@example.ch"},
    {"Jäggi", "Erika", "Baslerstrasse 3", "4600", "Olten", "erika.jaeggi@example.ch"},
    {"Gisler", "Toni", "Gotthardstrasse 19", "6460", "Altdorf", "toni.gisler@example.ch"},
    {"Odermatt", "Heidi", "Engelbergstrasse 4", "6370", "Stans", "heidi.odermatt@example.ch"},
    {"Würgler", "Claudia", "Rosenweg 8", "8570", "Weinfelden", "claudia.wuergler@example.ch"},
    {"Blättler", "Marco", "Seeplatz 1", "6374", "Buochs", "marco.blaettler@example.ch"},
    {"Dubois", "Élise", "Avenue de la Gare 10", "1003", "Lausanne", "elise.dubois@example.ch"},
    {"Favre", "Jérôme", "Rue de l'Hôpital 21", "2000", "Neuchâtel", "jerome.favre@example.ch"},
    {"Rossi", "Giulia", "Piazza Grande 3", "6600", "Locarno", "giulia.rossi@example.ch"},
    {"Caflisch", "Gian", "Via Maistra 40", "7500", "St. Moritz", "gian.caflisch@example.ch"},
    {"Muster", "Max", "Musterstrasse 1", "8000", "Zürich", "max.muster@example.ch"},
    {"Muster", "Erika", "Mustergasse 2", "3000", "Bern", "erika.muster@example.ch"},
    {"Müller AG", "", "Industriestrasse 5", "8304", "Wallisellen", "info@mueller-ag.example.ch"},
    {"Bürotech GmbH", "", "Gewerbestrasse 14", "6330", "Cham", "office@buerotech.example.ch"},
    {"Computerhaus Säntis AG", "", "Säntisstrasse 9", "9100", "Herisau",
     "verkauf@saentis.example.ch"},
    {"Informatik Zürisee GmbH", "", "Seefeldstrasse 230", "8008", "Zürich",
     "hallo@zuerisee.example.ch"},
    {"Schreinerei Hürlimann", "", "Holzweg 3", "8810", "Horgen", "info@huerlimann.example.ch"},
    {"Gemeindeverwaltung Möriken", "", "Dorfplatz 1", "5103", "Möriken",
     "kanzlei@moeriken.example.ch"},
    {"Treuhand Zäch & Partner", "", "Poststrasse 6", "9450", "Altstätten",
     "zaech@treuhand.example.ch"},
    {"Velo Grünenfelder", "", "Bahnhofplatz 2", "8890", "Flums", "velo@gruenenfelder.example.ch"},
    {"O'Neill Consulting", "", "Rämistrasse 71", "8001", "Zürich", "contact@oneill.example.ch"},
};

}  // namespace

// Fills the fake through its own Add, Set and Put methods: first the login, then databases,
// addresses, the document master data and the articles. The workflow configuration for the fakes
// defaults to document type "OF", condition "1" and delivery method "POST", so these three entries
// must stay or that configuration points at nothing loaded here.
void FakeErp::LoadSampleData() {
  // The user is stored with the SHA-256 hex of the password, not the password itself. The workflow
  // configuration stores the same hash of the same constant, so both sides must keep the same
  // form.
  AddUser(std::string(kErpUser), Sha256Hex(kErpPassword));
  // The API key goes in hashed too, but from a constant of its own, not from the user's password.
  SetApiKey(Sha256Hex(kErpApiPassword));
  // This is the database the workflow configuration names, through the same constant. The two
  // below are additional ones with fixed names.
  AddDatabase(std::string(kErpDatabase), "Demo AG");
  AddDatabase("PXSHOP", "Muster Handels AG");
  AddDatabase("SCHULUNG", "Schulungsdatenbank");
  // The rows go in from top to bottom. No address number is set on the record here.
  for (const auto& a : kAddresses) {
    // A new record for each row: fields the table has no column for keep their defaults, and
    // nothing carries over from the row before.
    ErpAddress address;
    address.Name = a.name;
    address.Vorname = a.vorname;
    address.Strasse = a.strasse;
    address.PLZ = a.plz;
    address.Ort = a.ort;
    address.EMail = a.email;
    // The record is not used again in this round, so it can be moved.
    AddAddress(std::move(address));
  }
  // The two-letter code is the key that other settings use, such as "OF" in the workflow
  // configuration; the second text is its German name.
  AddDocumentType("OF", "Offerte");
  AddDocumentType("AB", "Auftragsbestätigung");
  AddDocumentType("LS", "Lieferschein");
  AddDocumentType("RE", "Rechnung");
  AddDocumentType("GS", "Gutschrift");
  AddDocumentType("BE", "Bestellung");
  // The braces hold plain ints; each is widened to the 64-bit type when it is bound to nr.
  for (const std::int64_t nr : {1, 2, 3}) AddCondition(nr);
  // These numbers are text, unlike the conditions above.
  for (const char* nr : {"POST", "ABHOLUNG", "KURIER"}) AddDeliveryMethod(nr);
  // Articles are given as JSON text, with prices as strings so that "99.90" keeps its last zero.
  // The raw string ends only at )j", not at )", which matters for names that close with a
  // parenthesis.
  PutArticle(
      R"j({"ArtikelNr":"1001","Bezeichnung1":"Logitech MX Master 3S","Verkaufspreis1":"99.90","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},"KeinBestand":true})j");
  PutArticle(
      R"j({"ArtikelNr":"1002","Bezeichnung1":"Dell UltraSharp U2723QE","Verkaufspreis1":"599.00","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},"KeinBestand":true})j");
  PutArticle(
      R"j({"ArtikelNr":"1003","Bezeichnung1":"Kabel USB-C auf USB-C, 2 m","Verkaufspreis1":"19.50","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},"KeinBestand":true})j");
  // Articles of the shop's, as earlier imports left them: one under the number as the shop
  // shows it (with a blank in front) and with last year's prices, one typed in by hand
  // without the blank and with today's prices. And one of the reseller's own whose number is
  // only the start of the shop's numbers.
  PutArticle(
      R"j({"ArtikelNr":" 1060504","Bezeichnung1":"Logitech MX Master 3S, Maus, graphit","Verkaufspreis1":"109.00","Einkaufspreis":"79.00","Gewicht":"0.14","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},"KeinBestand":true})j");
  // Inside a raw string the backslash is kept, so \" reaches the JSON parser as JSON's own escape
  // and the name contains 3.5" SATA. Without the backslash the JSON string would end after 3.5.
  PutArticle(
      R"j({"ArtikelNr":"1090801","Bezeichnung1":"Seagate IronWolf, 8 TB HDD, 3.5\" SATA, für NAS","Verkaufspreis1":"229.00","Einkaufspreis":"169.00","Gewicht":"0.72","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},"KeinBestand":true})j");
  // The name ends in )" within the JSON. A raw string without the j delimiter would stop there and
  // cut the article in half.
  PutArticle(
      R"j({"ArtikelNr":"101234","Bezeichnung1":"Notebook-Arbeitsplatz (eigene Zusammenstellung)","Verkaufspreis1":"2490.00","EinheitLager":{"EinheitNr":"STK"},"EinheitRechnung":{"EinheitNr":"STK"},"KeinBestand":true})j");
  // The one article here with unit "STD" instead of "STK". Both the stock unit and the invoice
  // unit carry it, as the other articles also use one unit for both.
  PutArticle(
      R"j({"ArtikelNr":"DIENST","Bezeichnung1":"Installation vor Ort (Stunde)","Verkaufspreis1":"140.00","EinheitLager":{"EinheitNr":"STD"},"EinheitRechnung":{"EinheitNr":"STD"},"KeinBestand":true})j");
}

}  // namespace orvandel::sim
