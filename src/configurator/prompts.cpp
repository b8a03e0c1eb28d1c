// The eight connection prompts: ask, print the confirmation, return the value (upper case or
// SHA-256 digest where stored so). A prompt the user leaves prints its reason and gives an
// empty text.
#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "configurator/prompt_specs.h"
#include "configurator/prompts.h"
#include "crypto/crypto.h"
#include "files/secret.h"

namespace orvandel::configurator {

namespace prompts {

namespace {

// Nothing, rather than an empty text, marks a prompt that was left; StoreAnswer and the settings
// actions rely on the difference to keep a stored value. The reason is printed here, so callers
// pass the missing value on without a message of their own.
std::optional<std::string> Ask(const prompt::LinePrompt& line) {
  auto [value, err] = prompt::Run(line);
  if (err) {
    console::Current().Out() << "Prompt failed " << err.Text() << "\n";
    return std::nullopt;
  }
  return value;
}

void Print(const std::string& text) { console::Current().Out() << text << std::flush; }

// Passwords are written to the file only in protected form. When that is impossible (the
// key file is damaged or cannot be made) the answer holds for this run only: the user reads
// why instead of the confirmation.
void PrintStored(const std::string& value, const std::string& confirmation) {
  // This call is only a trial: the protected form is discarded and the error alone decides which
  // text is printed. Storing the value is left to whoever asked for it.
  if (auto [ignored, err] = secret::Protect(value); err) {
    Print(text::TagX() +
          text::Colorize(text::kRed,
                         "Das Passwort konnte nicht geschützt werden und wird "
                         "nicht gespeichert, nur in diesem Lauf verwendet: " +
                             err.Text()) +
          "\n");
    // Only the printing ends here; the asking step still returns its value, which is how the
    // answer stays usable for this run.
    return;
  }
  Print(confirmation);
}

}  // namespace

// The URL is returned as typed. For https the warning is empty, so the confirmation stands alone.
std::optional<std::string> AskPxUrl() {
  auto value = Ask(PxUrl());
  if (value)
    Print(fmt::format("Die URL {} wurde gespeichert.\n", *value) + PlainHttpWarning(*value));
  return value;
}

std::optional<std::string> AskPxPort() {
  auto value = Ask(PxPort());
  if (value) Print(fmt::format("Der Port {} wurde gespeichert.\n", *value));
  return value;
}

// The confirmation shows the upper-case form because that is what the caller gets to store: "demo"
// is confirmed and returned as "DEMO".
std::optional<std::string> AskPxDatabase() {
  auto value = Ask(PxDatabase());
  if (!value) return value;
  std::string upper = text::ToUpper(*value);
  Print(fmt::format("Die Datenbank {} wurde gespeichert.\n", upper));
  return upper;
}

std::optional<std::string> AskPxUser() {
  auto value = Ask(PxUser());
  if (!value) return value;
  std::string upper = text::ToUpper(*value);
  Print(fmt::format("Der Benutzer {} wurde gespeichert.\n", upper));
  return upper;
}

// The digest has to be taken before the wipe, which clears the typed text it is made from. From
// there on only the digest is used: it is what PrintStored tries to protect and what the caller
// receives, so the password itself does not leave this function.
std::optional<std::string> AskPxPassword() {
  auto value = Ask(PxPassword());
  if (!value) return value;
  std::string digest = CreateSHA256Hash(*value);
  secret::Wipe(*value);
  PrintStored(digest, "Das Password wurde gespeichert.\n");
  return digest;
}

std::optional<std::string> AskPxRestApiPassword() {
  auto value = Ask(PxRestApiPassword());
  if (!value) return value;
  std::string digest = CreateSHA256Hash(*value);
  secret::Wipe(*value);
  PrintStored(digest, "Das Password für die REST-API wurde gespeichert.\n");
  return digest;
}

std::optional<std::string> AskAlltronUser() {
  auto value = Ask(AlltronUser());
  if (!value) return value;
  std::string upper = text::ToUpper(*value);
  Print(fmt::format("Der Benutzer {} für Alltron wurde gespeichert.\n", upper));
  return upper;
}

// Unlike the ERP passwords this one is returned as typed, neither hashed nor wiped here: the text
// is itself the answer, and wiping it would hand the caller a destroyed password.
std::optional<std::string> AskAlltronPassword() {
  auto value = Ask(AlltronPassword());
  if (value) PrintStored(*value, "Das Password für Alltron wurde gespeichert.\n");
  return value;
}

}  // namespace prompts

std::string CreateSHA256Hash(std::string_view text) { return crypto::Sha256Hex(text); }

std::string PlainHttpWarning(std::string_view url) {
  if (!text::ToLower(url).starts_with("http://")) return std::string();
  return text::TagWarning() +
         "Die PROFFIX-Adresse beginnt mit http://: Benutzer und Passwort gehen unverschlüsselt "
         "über das Netz.\n";
}

// These wrappers turn a left prompt into "", so their callers cannot tell it from an empty answer.
// Code that must keep a stored value in that case calls the Ask functions directly, as the
// assistants do.
std::string CreatePxUrl() { return prompts::AskPxUrl().value_or(""); }
std::string CreatePxPort() { return prompts::AskPxPort().value_or(""); }
std::string CreatePxDatabase() { return prompts::AskPxDatabase().value_or(""); }
std::string CreatePxUser() { return prompts::AskPxUser().value_or(""); }
std::string CreatePxPassword() { return prompts::AskPxPassword().value_or(""); }
std::string CreatePxRestApiPassword() { return prompts::AskPxRestApiPassword().value_or(""); }
std::string CreateAlltronUser() { return prompts::AskAlltronUser().value_or(""); }
std::string CreateAlltronPassword() { return prompts::AskAlltronPassword().value_or(""); }

}  // namespace orvandel::configurator
