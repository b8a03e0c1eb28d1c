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

// The update's deadline and the refusal it gives once passed.
struct Deadline {
  Clock::time_point at;
  Error too_late;
  bool Passed() const { return Clock::now() >= at; }
};

// A failed request of a step: past the deadline the deadline is the reason.
Error Failed(const Deadline& deadline, Error err) {
  return deadline.Passed() ? deadline.too_late : std::move(err);
}

std::string AssetUrl(const UpdateSettings& settings) {
  return settings.base_url + http::PathEscape(settings.asset_name);
}

// The newest version the update server offers.
Result<std::string> FetchVersion(http::Client& client, const UpdateSettings& settings,
                                 const Deadline& deadline) {
  // The version text is taken exactly as it arrives; an answer other than 200 (an error
  // page) is no version at all.
  const std::string url = settings.base_url + "version.txt";
  auto [answer, err] = Get(client, url, deadline.at, http::Request{}.max_body);
  if (err) return {std::string(), Failed(deadline, std::move(err))};
  if (answer.status != 200) {
    return {std::string(), Errorf("Abfrage der Version von {} fehlgeschlagen: HTTP-Status {}", url,
                                  answer.status)};
  }
  return {std::move(answer.body), Error()};
}

// The executable for this platform, refused when larger than the settings allow.
Result<std::string> FetchAsset(http::Client& client, const UpdateSettings& settings,
                               const Deadline& deadline) {
  const std::string url = AssetUrl(settings);
  auto [asset, err] = Get(client, url, deadline.at, settings.max_bytes);
  if (err) {
    if (deadline.Passed()) return {std::string(), deadline.too_late};
    // The client stops reading at the limit and says so at the end of its message.
    if (err.message().ends_with(
            fmt::format("Antwort zu gross (mehr als {} Bytes)", settings.max_bytes))) {
      return {std::string(), Refuse(fmt::format("{} ist größer als {}", settings.asset_name,
                                                Amount(settings.max_bytes)))};
    }
    return {std::string(), std::move(err)};
  }
  if (asset.status != 200) {
    return {std::string(),
            Errorf("Download von {} fehlgeschlagen: HTTP-Status {}", url, asset.status)};
  }
  return {std::move(asset.body), Error()};
}

// The publisher's signature of the release statement, beside the executable.
Result<std::string> FetchSignature(http::Client& client, const UpdateSettings& settings,
                                   const Deadline& deadline) {
  const std::string url = AssetUrl(settings) + ".sig";
  auto [signature, err] = Get(client, url, deadline.at, 4096);
  if (err) return {std::string(), Failed(deadline, std::move(err))};
  if (signature.status != 200) {
    return {std::string(),
            Refuse(fmt::format("Signatur {} fehlt (HTTP-Status {})", url, signature.status))};
  }
  return {std::move(signature.body), Error()};
}

// The signature covers the release statement, so the version offered and this build's
// asset name are checked along with the bytes; then the bytes must run on this platform.
Error CheckRelease(const std::string& version, const UpdateSettings& settings,
                   const std::string& asset, const std::string& signature) {
  if (Error bad = signature::VerifyRelease(version, settings.asset_name, asset, signature,
                                           settings.public_key)) {
    return Refuse(bad.message());
  }
  if (!selfreplace::IsPlatformExecutable(asset)) {
    return Refuse(fmt::format("{} ist kein Programm für dieses System (erwartet: {}-Datei)",
                              settings.asset_name, selfreplace::ExecutableFormat()));
  }
  return Error();
}

// Puts the checked executable in place of the one to replace.
Error Install(const UpdateSettings& settings, const std::string& asset, const Deadline& deadline) {
  std::string target = settings.executable_path;
  if (target.empty()) {
    auto [path, path_err] = selfreplace::ExecutablePath();
    if (path_err) return path_err;
    target = path;
  }
  if (deadline.Passed()) return deadline.too_late;
  return selfreplace::ReplaceExecutable(target, asset, settings.file_ops);
}

}  // namespace

Error DoUpdate(const UpdateSettings& settings) {
  const Deadline deadline{
      Clock::now() + settings.deadline,
      Refuse(fmt::format("das Update hat länger als {} gedauert", Duration(settings.deadline)))};
  std::ostream& out = console::Current().Out();
  out << text::TagInfo() << fmt::format("Installierte Version: {} \n", settings.current_version);
  out << "Prüfe Update...\n" << std::flush;

  http::Client client;
  auto [server_version, version_err] = FetchVersion(client, settings, deadline);
  if (version_err) return version_err;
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
  auto [asset, asset_err] = FetchAsset(client, settings, deadline);
  if (asset_err) return asset_err;
  auto [signature, signature_err] = FetchSignature(client, settings, deadline);
  if (signature_err) return signature_err;
  if (Error refused = CheckRelease(server_version, settings, asset, signature)) return refused;
  if (Error err = Install(settings, asset, deadline)) return err;
  out << text::TagOK() << "Update erfolgreich abgeschlossen \n";
  return Error();
}

}  // namespace orvandel::update
