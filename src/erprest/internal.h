// Shared inside the client module only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "erprest/client.h"

namespace orvandel::erprest {

struct Client::State {
  http::Url restURL;
  std::string Benutzer;
  std::string Passwort;
  std::string Datenbank;
  std::vector<std::string> Module;
  std::shared_ptr<Options> option;
  std::shared_ptr<http::Client> http;
};

namespace internal {

/// The process-wide session identifier.
std::string& SessionId();
/// The error of every operation on an empty client.
Error EmptyClientError();
/// The address with the value of a "key" query value masked.
std::string MaskedUrl(std::string_view url);
/// A text (an error naming a request address) with every "key" query value masked: the
/// key is what the ERP accepts, so it never reaches the screen or a log.
std::string MaskKeys(std::string_view text);
Error MaskKeys(const Error& err);
/// The session identifier as the debug log shows it.
std::string MaskedSession(std::string_view id);
/// The time limit of one try of a request, in milliseconds (RequestTimeLimit).
long TimeLimitMs();

}  // namespace internal

}  // namespace orvandel::erprest
