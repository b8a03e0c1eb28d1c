// A self-signed TLS certificate for the simulator's HTTPS ERP, made at start so that no key
// ships with the sources.
#pragma once

#include <string>

#include "base/error.h"

namespace orvandel::simulator {

/// Writes a new P-256 key (owner-only file) and a self-signed certificate for 127.0.0.1 and
/// localhost, valid for one year, as PEM files. Refuses when the key file exists.
Error MakeSelfSignedCertificate(const std::string& cert_file, const std::string& key_file);

}  // namespace orvandel::simulator
