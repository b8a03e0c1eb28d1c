/*
 * Checks template parsing and rendering by comparing output for one shared set of fields. Parse
 * hands back a template together with an error. Good sources are rendered through the parsed
 * object, while malformed ones go through the free Render function, which has to give the source
 * back unchanged. Functions live in a registry outside the template, so what the last test
 * registers also reaches a template parsed earlier.
 */
#include "term/templates.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace orvandel::templates {
namespace {

using text::Colorize;

const Fields kArticle = {{"Name", "Lenovo ThinkPad"}, {"ArticleId", "A123"}, {"", "Produkte"}};

// Pipes apply left to right, so the last function ends up outermost: `green | bold` gives
// Colorize(1, Colorize(32, ...)). A missing field is empty text that still passes through its
// pipe, and an unknown function gives empty text too.
TEST(Template, RendersFieldsConstantsPipesAndLiteralText) {
  const struct {
    std::string source, rendered;
  } cases[] = {
      {"{{ .Name }}", "Lenovo ThinkPad"},
      {"{{.Name}}", "Lenovo ThinkPad"},
      {"  {{ .Name | yellow }}", "  " + Colorize(33, "Lenovo ThinkPad")},
      {"-> {{ .Name | green | bold }}", "-> " + Colorize(1, Colorize(32, "Lenovo ThinkPad"))},
      {"{{ \"OK\" | green | bold }} {{ \"Artikelnr\" | bold }}: {{ .ArticleId | blue }}",
       "\x1b[1m\x1b[32mOK\x1b[0m \x1b[1mArtikelnr\x1b[0m: \x1b[34mA123\x1b[0m"},
      {"{{ .Bezeichnung | green | bold}} ({{ .ArticleId | blue }})",
       Colorize(1, Colorize(32, "")) + " (" + Colorize(34, "A123") + ")"},
      {"{{ . }}: ", "Produkte: "},
      {"{{ \"?\" | blue }} {{ . }}", Colorize(34, "?") + " Produkte"},
      {"{{ red .Name }}", Colorize(31, "Lenovo ThinkPad")},
      {"{{ .Name | cyan }}|{{ .Name | white }}|{{ .Name | faint }}",
       Colorize(36, "Lenovo ThinkPad") + "|" + Colorize(37, "Lenovo ThinkPad") + "|" +
           Colorize(2, "Lenovo ThinkPad")},
      {"\n\nHilfe:\n{{ .ArticleId | white }}", "\n\nHilfe:\n" + Colorize(37, "A123")},
      {"Name:\t\t{{ .Name }}", "Name:\t\tLenovo ThinkPad"},
      {"{{ \"a \\\"q\\\" }}\\n\" }}", "a \"q\" }}\n"},
      {"{{ `raw \\n` }}", "raw \\n"},
      {"{{/* note */}}x}}", "x}}"},
      {"{{ .Missing }}|{{ .Name | nosuchfunction }}|", "||"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto [parsed, err] = Template::Parse(c.source);
    // Ends the test at the first source that does not parse, since its rendering would mean
    // nothing.
    ASSERT_FALSE(err) << c.source << ": " << err.Text();
    EXPECT_EQ(parsed.Render(kArticle), c.rendered) << c.source;
  }
}

TEST(Template, MalformedTemplatesAreErrorsAndRenderAsRawText) {
  const char* const cases[] = {
      "{{ .Name",           "{{ .Name | }}",
      "{{ | green }}",      "{{ }}",
      "{{ \"open }}",       "{{ .Name | \"x\" }}",
      "{{ .Name .Other }}", "{{ .Name | truncate 80x }}",
      "{{ green | . }}",    "{{ # }}",
      "{{ \"\\q\" }}",      "{{/* open }}",
      "{{ bold green }}",
  };
  for (const char* source : cases) {
    auto [parsed, err] = Template::Parse(source);
    EXPECT_TRUE(err) << source;
    EXPECT_EQ(Render(source, kArticle), source);
  }
}

TEST(Template, EveryCutOfATemplateParsesOrFailsCleanly) {
  const std::string source =
      "{{ \"OK\" | green | bold }} {{ .Name | truncate 80 }}\t{{ red `x` }}{{/* c */}}";
  // The bound is inclusive, so the full source is tried as well as the empty string. Nothing is
  // compared; a cut fails the test only by throwing or crashing.
  for (std::size_t cut = 0; cut <= source.size(); ++cut) {
    auto [parsed, err] = Template::Parse(source.substr(0, cut));
    if (!err) parsed.Render(kArticle);
  }
}

TEST(Template, RegisteredFunctionsTakeNumberArgumentsAndApplyAfterParsing) {
  // Parsed before the function exists: looked up when rendering, so a list made once
  // picks up functions that a later workflow adds.
  auto [parsed, err] = Template::Parse("{{ .Name | cut 6 | green }}{{ cut 2 \"abc\" }}");
  ASSERT_FALSE(err);
  // `cut` must not be registered yet at this point. Its result is empty, so green colours nothing
  // and the second placeholder adds nothing.
  EXPECT_EQ(parsed.Render(kArticle), Colorize(32, "") + "");
  Register("cut", [](const std::vector<std::string>& args, const std::string& value) {
    // A piped value arrives separately from the arguments: `cut 6` gets args {"6"} and keeps
    // "Lenovo". Without a pipe the last argument is the value, so `cut 2 "abc"` gives "ab".
    return value.substr(0, std::stoul(args.at(0)));
  });
  EXPECT_EQ(parsed.Render(kArticle), Colorize(32, "Lenovo") + "ab");
  // Registering the same name again replaces the earlier function, even for the template already
  // parsed.
  Register("cut", [](const std::vector<std::string>&, const std::string& value) {
    return "[" + value + "]";
  });
  EXPECT_EQ(parsed.Render(kArticle), Colorize(32, "[Lenovo ThinkPad]") + "[abc]");
}

}  // namespace
}  // namespace orvandel::templates
