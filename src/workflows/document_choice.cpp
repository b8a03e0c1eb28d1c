/*
 * Settles the type and the address of a document before it is made. Both choices take the same
 * path: connect to the ERP, read the records, fill a select list in the order read, and use the
 * index the prompt returns to find the chosen record. They differ when the user leaves: the type
 * choice returns an empty string and the caller goes on, while the address choice ends the program
 * through Abort.
 */
#include "workflows/document_choice.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "base/console.h"
#include "base/log.h"
#include "base/text.h"
#include "proffix/lookups.h"
#include "term/prompt.h"
#include "workflows/article_search.h"

namespace orvandel::workflows {

namespace {

// Does not return, so the code behind a call may rely on the error being absent.
[[noreturn]] void Abort(const Error& err) {
  console::Current().Out() << err.Text() << "\n" << std::flush;
  console::Exit(1);
}

}  // namespace

bool DokumenttypMatches(std::string_view bezeichnung, std::string_view typed) {
  return text::ContainsIgnoringCaseAndBlanks(bezeichnung, typed);
}

std::string SelectDokumenttyp() {
  auto [client, connect_err] = proffix::Connect({"ADR"});
  (void)connect_err;  // the read through an empty client reports the failure itself
  auto [types, err] = proffix::GetDokumenttyp(client);
  if (err) log::Line("Fehler: " + err.Text());
  (void)client.Logout();  // the types are read; the ERP ends an unclosed session on its own

  prompt::SelectList list;
  list.label = "Welchen Dokumenttyp möchten Sie erstellen?";
  // The list is as long as the number of types, so 8 types give size 8; when none were read it
  // falls back to 5 instead of 0.
  list.size = types.empty() ? 5 : types.size();
  for (const auto& t : types) {
    // The keys are the names the templates below refer to; a key renamed here must be renamed
    // there too.
    list.items.push_back({{"DokumenttypNr", t.DokumenttypNr}, {"Bezeichnung", t.Bezeichnung}});
  }
  list.templates.active = "{{ .Bezeichnung | green | bold}} ({{ .DokumenttypNr | blue }})";
  list.templates.inactive = "  {{ .Bezeichnung | yellow }} ({{ .DokumenttypNr | yellow }})";
  list.templates.selected = "{{ .Bezeichnung | green }} ({{ .DokumenttypNr | blue }})";
  list.templates.help = "Mit j k l h navigieren oder mit / suchen";
  // Clang 14 cannot capture a structured binding itself, only through an init-capture.
  list.searcher = [&found = types](std::string_view input, std::size_t index) {
    // The index counts list items, and it fits the types because the items were filled from them
    // one by one; sorting or filtering only one of the two would break both this search and the
    // final lookup.
    return DokumenttypMatches(found[index].Bezeichnung, input);
  };
  auto [index, list_err] = prompt::Run(list);
  if (list_err) {
    console::Current().Out() << "Prompt failed " << list_err.Text() << "\n" << std::flush;
    return {};
  }
  return types[index].DokumenttypNr;
}

std::int64_t SearchAdressen() {
  prompt::LinePrompt ask;
  ask.label = "Suche in PROFFIX Adressen nach ";
  ask.validate = ValidateSearchTerm;
  auto [term, prompt_err] = prompt::Run(ask);
  if (prompt_err) Abort(prompt_err);

  auto [client, connect_err] = proffix::Connect({"ADR"});
  // A failed login is reported but does not end the function: the read still runs, and the list is
  // built from what it returns.
  if (connect_err) {
    console::Current().Out() << text::TagX()
                             << fmt::format("Fehler beim Login der REST-API: {} \n",
                                            connect_err.Text())
                             << std::flush;
  }
  // The read logs out of the ERP itself.
  const std::vector<proffix::Adresse> addresses = proffix::GetAdresse(client, term);

  // The details template below uses truncate, so this has to come before the list runs.
  RegisterTruncate();
  prompt::SelectList list;
  list.label = "Für welche Adresse möchten Sie das Dokument erstellen?";
  list.size = 5;
  for (const auto& a : addresses) {
    list.items.push_back({{"Adressnr", std::to_string(a.Adressnr)},
                          {"Name", a.Name},
                          {"Vorname", a.Vorname},
                          {"Strasse", a.Strasse},
                          {"PLZ", a.PLZ},
                          {"Ort", a.Ort}});
  }
  list.templates.active =
      "-> {{ .Name | green | bold }} {{ .Vorname | green }}, {{ .PLZ | green }} {{ .Ort | green "
      "}}";
  list.templates.inactive =
      " {{ .Name | yellow }} {{ .Vorname | yellow }}, {{ .PLZ | yellow }} {{ .Ort | yellow }}";
  list.templates.selected =
      "{{ \"OK\" | green | bold }} {{ \"Adressnr\" | bold }}: {{ .Adressnr | blue }}";
  list.templates.details =
      "Details:\nAdressnr:\t\t{{ .Adressnr }} \nName:\t\t\t{{ .Name | truncate 80 }}\nVorname:"
      "\t\t{{ .Vorname | truncate 80 }}\nStrasse:\t\t{{ .Strasse | truncate 80 }},\nPLZ / Ort:"
      "\t\t{{ .PLZ }} {{ .Ort }}";
  list.templates.help = "Mit j k l h navigieren oder mit / suchen";
  list.searcher = [&addresses](std::string_view input, std::size_t index) {
    const auto& a = addresses[index];
    // Case counts here, unlike in the type list: "meier" does not find "Meier". Only first name
    // and name are searched, not the town.
    return a.Vorname.find(input) != std::string::npos || a.Name.find(input) != std::string::npos;
  };
  auto [index, list_err] = prompt::Run(list);
  if (list_err) Abort(list_err);
  return addresses[index].Adressnr;
}

}  // namespace orvandel::workflows
