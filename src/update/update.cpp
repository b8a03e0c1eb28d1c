#include "update/update.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/console.h"
#include "base/text.h"
#include "crypto/signature.h"
#include "net/http.h"
#include "update/version.h"

namespace orvandel::update {

namespace {

using Clock = std::chrono::steady_clock;

Result<http::Response> Get(http::Client& client, const std::string& url, Clock::time_point deadline,
                           std::size_t max_body) {
  http::Request request;
  request.url = url;
  request.follow_redirects = true;
  request.max_body = max_body;
  // Rounded up, so that a request that runs out of time ends at or after the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  request.timeout_ms = std::max<long>(1, static_cast<long>(left.count()));
  return client.Do(request);
}

// A refusal is one red status line saying what was wrong; the menu prints it as it is.
Error Refuse(const std::string& reason) {
  return Error(text::TagX() + "Update abgelehnt: " + reason + "\n");
}

std::string Amount(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024u * 1024u;
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} Bytes", bytes);
}

std::string Duration(std::chrono::milliseconds time) {
  const auto ms = time.count();
  auto count = [](auto n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  if (ms % 60000 == 0) return count(ms / 60000, "Minute", "Minuten");
  if (ms % 1000 == 0) return count(ms / 1000, "Sekunde", "Sekunden");
  return count(ms, "Millisekunde", "Millisekunden");
}

}  // namespace

Error DoUpdate(const UpdateSettings& settings) {
  const Clock::time_point deadline = Clock::now() + settings.deadline;
  auto late = [&] { return Clock::now() >= deadline; };
  const Error too_late =
      Refuse(fmt::format("das Update hat länger als {} gedauert", Duration(settings.deadline)));

  std::ostream& out = console::Current().Out();
  out << text::TagInfo() << fmt::format("Installierte Version: {} \n", settings.current_version);
  out << "Prüfe Update...\n" << std::flush;

  http::Client client;
  // The version text is taken exactly as it arrives; an answer other than 200 (an error
  // page) is no version at all.
  const std::string version_url = settings.base_url + "version.txt";
  auto [version_answer, err] = Get(client, version_url, deadline, http::Request{}.max_body);
  if (err) return late() ? too_late : err;
  if (version_answer.status != 200) {
    return Errorf("Abfrage der Version von {} fehlgeschlagen: HTTP-Status {}", version_url,
                  version_answer.status);
  }
  const std::string& server_version = version_answer.body;

  if (!version::Greater(server_version, settings.current_version)) {
    out << text::TagOK()
        << fmt::format("Es ist bereits die aktuellste Version {} installiert \n", server_version);
    return Error();
  }
  out << text::TagOK() << fmt::format("Update mit Version: {} \n", server_version) << std::flush;

  // Without the publisher's key nothing could be checked, and unchecked code is never run.
  if (settings.public_key.empty()) {
    return Refuse(
        "dieses Programm enthält keinen öffentlichen Schlüssel des Herausgebers, ohne den keine "
        "Signatur geprüft werden kann");
  }

  const std::string asset_url = settings.base_url + http::PathEscape(settings.asset_name);
  auto [asset, asset_err] = Get(client, asset_url, deadline, settings.max_bytes);
  if (asset_err) {
    if (late()) return too_late;
    // The client stops reading at the limit and says so at the end of its message.
    if (asset_err.message().ends_with(
            fmt::format("Antwort zu gross (mehr als {} Bytes)", settings.max_bytes))) {
      return Refuse(
          fmt::format("{} ist größer als {}", settings.asset_name, Amount(settings.max_bytes)));
    }
    return asset_err;
  }
  if (asset.status != 200) {
    return Errorf("Download von {} fehlgeschlagen: HTTP-Status {}", asset_url, asset.status);
  }

  const std::string signature_url = asset_url + ".sig";
  auto [signature, signature_err] = Get(client, signature_url, deadline, 4096);
  if (signature_err) return late() ? too_late : signature_err;
  if (signature.status != 200) {
    return Refuse(
        fmt::format("Signatur {} fehlt (HTTP-Status {})", signature_url, signature.status));
  }
  // The signature covers the release statement, so the version offered and this build's
  // asset name are checked along with the bytes.
  if (Error bad = signature::VerifyRelease(server_version, settings.asset_name, asset.body,
                                           signature.body, settings.public_key)) {
    return Refuse(bad.message());
  }
  if (!selfreplace::IsPlatformExecutable(asset.body)) {
    return Refuse(fmt::format("{} ist kein Programm für dieses System (erwartet: {}-Datei)",
                              settings.asset_name, selfreplace::ExecutableFormat()));
  }

  std::string target = settings.executable_path;
  if (target.empty()) {
    auto [path, path_err] = selfreplace::ExecutablePath();
    if (path_err) return path_err;
    target = path;
  }
  if (late()) return too_late;
  if (Error replace_err = selfreplace::ReplaceExecutable(target, asset.body, settings.file_ops)) {
    return replace_err;
  }
  out << text::TagOK() << "Update erfolgreich abgeschlossen \n";
  return Error();
}

}  // namespace orvandel::update
