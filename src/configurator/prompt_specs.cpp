// Labels, masks and validators of the eight connection prompts. Lengths count bytes of the
// UTF-8 text.
#include "configurator/prompt_specs.h"

#include <regex>

#include "configurator/store.h"

namespace orvandel::configurator::prompts {

namespace {

// The matcher recurses once per character and would exhaust the stack on a pasted huge text;
// no usable address comes near this length.
constexpr std::size_t kMaxUrlBytes = 1024;

// The returned validator owns its copy of the message because it is called after this function has
// returned. Empty input fails for each minimum used here, and "ü" counts as 2.
prompt::Validator MinBytes(std::size_t minimum, std::string message) {
  return [minimum, message = std::move(message)](std::string_view input) {
    return input.size() >= minimum ? Error() : Error(message);
  };
}

}  // namespace

// The length test stands before the match so that a longer text never reaches the matcher. The
// whole input has to match: after the scheme, "a-b.ch" passes, "a--b.ch" fails because a separator
// must be followed by a letter or digit, and "a.ch:8080" fails because nothing may follow the last
// part.
Error ValidateUrl(std::string_view input) {
  static const std::regex pattern(
      R"(^(http:\/\/|https:\/\/)[a-z0-9]+([\-\.]{1}[a-z0-9]+)*\.[a-z]{2,5}$)",
      std::regex::ECMAScript);
  if (input.size() <= kMaxUrlBytes && std::regex_match(input.begin(), input.end(), pattern)) {
    return Error();
  }
  return Error("Es muss eine gültige URL angegeben werden z.B: " + std::string(kExampleUrl));
}

// Only whether the text parses matters here; the number is dropped, and AskPxPort passes on the
// text as typed.
Error ValidatePort(std::string_view input) {
  if (store::ParseInt10(input)) return Error();
  return Error("Der Port darf nur eine Ganzzahl sein.");
}

// The third value is the mask: 0 for entries shown as typed, '*' for passwords.
prompt::LinePrompt PxUrl() {
  return {"Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein", ValidateUrl, 0, ""};
}

prompt::LinePrompt PxPort() {
  return {"Bitte geben Sie den Port der PROFFIX REST-API an", ValidatePort, 0, ""};
}

prompt::LinePrompt PxDatabase() {
  return {"Bitte geben Sie die gewünschte PROFFIX Datenbank an",
          MinBytes(2, "Die Datenbank muss mindestens 2 Zeichen haben."), 0, ""};
}

prompt::LinePrompt PxUser() {
  return {"Bitte geben Sie den Benutzer der PROFFIX REST-API ein",
          MinBytes(2, "Der Benutzername muss mindestens 2 Zeichen haben."), 0, ""};
}

// The length has to be checked on the typed text, since its digest has 64 digits whatever was
// typed.
prompt::LinePrompt PxPassword() {
  return {"Bitte geben Sie das Passwort für den Benutzer ein",
          MinBytes(2, "Das Passwort sollte etwas mehr als 2 Zeichen haben..."), '*', ""};
}

prompt::LinePrompt PxRestApiPassword() {
  return {"Bitte geben Sie das Passwort für die REST-API ein",
          MinBytes(2, "Das Passwort sollte etwas mehr als 2 Zeichen haben..."), '*', ""};
}

// The shop entries need one byte more than the ERP ones: "ab" passes PxUser and fails here.
prompt::LinePrompt AlltronUser() {
  return {"Bitte geben Sie den Benutzer für Alltron ein",
          MinBytes(3, "Der Benutzername muss mindestens 3 Zeichen haben."), 0, ""};
}

prompt::LinePrompt AlltronPassword() {
  return {"Bitte geben Sie das Passwort für Alltron ein",
          MinBytes(3, "Das Passwort sollte etwas mehr als 3 Zeichen haben..."), '*', ""};
}

}  // namespace orvandel::configurator::prompts
