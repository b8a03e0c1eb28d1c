/*
 * Updates the program from files below a base address. DoUpdateWith reads the server's version
 * text and ends with success unless it is greater than the installed one; otherwise it downloads
 * the new executable and its signature, checks the signature and only then replaces the file on
 * disk. A step that fails returns its error at once, and since the replacement comes last, the
 * earlier failures leave the installed program as it was.
 */
#include "menu/update.h"

#include <fmt/format.h>

#include "platform/console.h"
#include "platform/http.h"
#include "platform/signature.h"
#include "platform/text.h"
#include "platform/version.h"

namespace orvandel::menu {

namespace {

std::pair<http::Response, Error> Get(http::Client& client, const std::string& url) {
  http::Request request;
  request.url = url;
  // The status the caller checks is thus that of the last answer, not of a redirect.
  request.follow_redirects = true;
  return client.Do(request);
}

}  // namespace

Error DoUpdateWith(const UpdateSettings& settings) {
  std::ostream& out = console::Current().Out();
  out << text::TagInfo() << fmt::format("Installierte Version: {} \n", settings.current_version);
  out << "Prüfe Update...\n" << std::flush;

  http::Client client;
  // The version text is taken exactly as it arrives; an answer other than 200 (an error
  // page) is no version at all.
  const std::string version_url = settings.base_url + "version.txt";
  auto [version_answer, err] = Get(client, version_url);
  if (err) return err;
  if (version_answer.status != 200) {
    return Errorf("Abfrage der Version von {} fehlgeschlagen: HTTP-Status {}", version_url,
                  version_answer.status);
  }
  const std::string& server_version = version_answer.body;

  // An equal or older version on the server also ends here, so this never installs a lower one.
  if (!version::Greater(server_version, settings.current_version)) {
    out << text::TagOK()
        << fmt::format("Es ist bereits die aktuellste Version {} installiert \n", server_version);
    return Error();
  }
  out << text::TagOK() << fmt::format("Update mit Version: {} \n", server_version) << std::flush;

  // Without the publisher's key nothing could be checked, and unchecked code is never run.
  if (settings.public_key.empty()) {
    // Comes after the version check, so a program without a key can still report that it is
    // current.
    return Error(
        "Update abgelehnt: dieses Programm enthält keinen öffentlichen Schlüssel des Herausgebers, "
        "ohne den keine Signatur geprüft werden kann");
  }

  const std::string asset_url = settings.base_url + http::PathEscape(settings.asset_name);
  auto [asset, asset_err] = Get(client, asset_url);
  if (asset_err) return asset_err;
  if (asset.status != 200) {
    return Errorf("Download von {} fehlgeschlagen: HTTP-Status {}", asset_url, asset.status);
  }

  const std::string signature_url = asset_url + ".sig";
  auto [signature, signature_err] = Get(client, signature_url);
  if (signature_err) return signature_err;
  if (signature.status != 200) {
    return Errorf("Update abgelehnt: Signatur {} fehlt (HTTP-Status {})", signature_url,
                  signature.status);
  }
  // The bytes checked here are the very ones written below, with no second download in between.
  if (Error bad = signature::Verify(asset.body, signature.body, settings.public_key)) {
    return Errorf("Update abgelehnt: {}", bad.message());
  }

  std::string target = settings.executable_path;
  // An empty setting stands for the running program's own file.
  if (target.empty()) {
    auto [path, path_err] = selfreplace::ExecutablePath();
    if (path_err) return path_err;
    target = path;
  }
  if (Error replace_err = selfreplace::ReplaceExecutable(target, asset.body, settings.file_ops)) {
    return replace_err;
  }
  out << text::TagOK() << "Update erfolgreich abgeschlossen \n";
  return Error();
}

}  // namespace orvandel::menu
