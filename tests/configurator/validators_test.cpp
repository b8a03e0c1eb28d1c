/*
 * Checks the connection prompts in two tables. The first fixes the label, mask and empty default
 * text of each prompt and makes sure it has a validator; the second calls those validators
 * directly on sample input. A validator returns an Error that tests false when the input is
 * accepted. Labels and messages are compared whole, so a changed word in a prompt has to be
 * changed here too.
 */
#include <gtest/gtest.h>

#include "configurator/prompt_specs.h"

namespace orvandel {
namespace {

namespace prompts = configurator::prompts;

TEST(ConnectionPrompts, HaveTheirLabelsAndMasks) {
  const struct {
    prompt::LinePrompt line;
    const char* label;
    // 0 means no mask character; the three password prompts expect '*'.
    char mask;
  } cases[] = {
      {prompts::PxUrl(), "Bitte geben Sie die URL / Adresse der PROFFIX REST-API ein", 0},
      {prompts::PxPort(), "Bitte geben Sie den Port der PROFFIX REST-API an", 0},
      {prompts::PxDatabase(), "Bitte geben Sie die gewünschte PROFFIX Datenbank an", 0},
      {prompts::PxUser(), "Bitte geben Sie den Benutzer der PROFFIX REST-API ein", 0},
      {prompts::PxPassword(), "Bitte geben Sie das Passwort für den Benutzer ein", '*'},
      {prompts::PxRestApiPassword(), "Bitte geben Sie das Passwort für die REST-API ein", '*'},
      {prompts::AlltronUser(), "Bitte geben Sie den Benutzer für Alltron ein", 0},
      {prompts::AlltronPassword(), "Bitte geben Sie das Passwort für Alltron ein", '*'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line.label, c.label);
    EXPECT_EQ(c.line.mask, c.mask) << c.label;
    EXPECT_TRUE(c.line.default_text.empty());
    // The next test calls validate without checking it first, so a prompt that lacks one has to
    // show up here.
    EXPECT_TRUE(static_cast<bool>(c.line.validate)) << c.label;
  }
}

// Lengths count bytes, not letters: ä is two bytes in UTF-8 and meets a minimum of 2, while äb has
// three and meets the Alltron minimum of 3. A port is a signed 64-bit whole number:
// 9223372036854775807 passes, one more overflows and is refused, and -1 passes because the
// validator applies no port range.
TEST(ConnectionPrompts, ValidatorsAcceptAndRejectByTheirRules) {
  const std::string url_message =
      "Es muss eine gültige URL angegeben werden z.B: https://proffix.example.ch";
  const std::string port_message = "Der Port darf nur eine Ganzzahl sein.";
  const std::string db = "Die Datenbank muss mindestens 2 Zeichen haben.";
  const std::string user = "Der Benutzername muss mindestens 2 Zeichen haben.";
  const std::string pw = "Das Passwort sollte etwas mehr als 2 Zeichen haben...";
  const std::string shop_user = "Der Benutzername muss mindestens 3 Zeichen haben.";
  const std::string shop_pw = "Das Passwort sollte etwas mehr als 3 Zeichen haben...";
  const struct {
    prompt::LinePrompt line;
    std::string input;
    std::string message;  // empty: accepted
  } cases[] = {
      {prompts::PxUrl(), "https://proffix.ch", ""},
      {prompts::PxUrl(), "http://px-1.firma.example.ch", ""},
      {prompts::PxUrl(), "https://proffix.ch:999", url_message},
      {prompts::PxUrl(), "https://Proffix.ch", url_message},
      {prompts::PxUrl(), "https://192.168.1.10", url_message},
      {prompts::PxUrl(), "proffix.ch", url_message},
      {prompts::PxUrl(), "https://proffix.ch/", url_message},
      {prompts::PxUrl(), "https://px..ch", url_message},
      {prompts::PxUrl(), "https://px.abcdef", url_message},
      {prompts::PxUrl(), "https://bücher.ch", url_message},
      {prompts::PxUrl(), "", url_message},
      {prompts::PxUrl(), "https://" + std::string(200000, 'a') + ".ch", url_message},
      {prompts::PxPort(), "1500", ""},
      {prompts::PxPort(), "-1", ""},
      {prompts::PxPort(), "+8080", ""},
      {prompts::PxPort(), "9223372036854775807", ""},
      {prompts::PxPort(), "9223372036854775808", port_message},
      {prompts::PxPort(), "15a0", port_message},
      {prompts::PxPort(), "", port_message},
      {prompts::PxPort(), " 1500", port_message},
      {prompts::PxDatabase(), "DB", ""},
      {prompts::PxDatabase(), "D", db},
      {prompts::PxDatabase(), "", db},
      {prompts::PxDatabase(), "ä", ""},  // two bytes
      {prompts::PxUser(), "ab", ""},
      {prompts::PxUser(), "a", user},
      {prompts::PxPassword(), "pw", ""},
      {prompts::PxPassword(), "p", pw},
      {prompts::PxPassword(), "ß", ""},
      {prompts::PxRestApiPassword(), "pw", ""},
      {prompts::PxRestApiPassword(), "p", pw},
      {prompts::AlltronUser(), "abc", ""},
      {prompts::AlltronUser(), "ab", shop_user},
      {prompts::AlltronUser(), "äb", ""},  // three bytes
      {prompts::AlltronPassword(), "abc", ""},
      {prompts::AlltronPassword(), "ab", shop_pw},
      {prompts::AlltronPassword(), "€", ""},  // three bytes
  };
  for (const auto& c : cases) {
    const Error err = c.line.validate(c.input);
    // The label and the first 40 bytes of input identify the failing row; the cut keeps the
    // 200011-byte URL out of the output.
    EXPECT_EQ(err ? err.message() : "", c.message)
        << c.line.label << " / " << c.input.substr(0, 40);
  }
}

}  // namespace
}  // namespace orvandel
