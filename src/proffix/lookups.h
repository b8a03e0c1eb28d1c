// The stored configuration turned into an ERP client, and the small ERP reads and checks the
// workflows need: address search, document types, databases, whether an article exists, and
// the two credential checks. Each is one request through the ERP REST client.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "configurator/record.h"
#include "erprest/client.h"
#include "proffix/records.h"

namespace orvandel::proffix {

/// Builds a client from the stored configuration ("PROFFIX" section) with the given modules
/// and default options. A failure gives its error and the empty client, whose operations all
/// fail at once without sending anything.
Result<erprest::Client> Connect(const std::vector<std::string>& modules);
/// The core of Connect: base address "URL:Port" joined without a check.
Result<erprest::Client> ConnectWith(const configurator::ProffixRestAPI& settings,
                                    const std::vector<std::string>& modules);

/// The address filter: the term against name, street, first name and e-mail address; a
/// single quote in the term is doubled so that it cannot end the quoted value.
std::string AddressFilter(std::string_view term);

/// Searches addresses (at most 20, in the ERP's order) and ends the ERP session at once.
/// An answer that is not a list prints "Fehler: " and the body text.
std::vector<Adresse> GetAdresse(const erprest::Client& client, const std::string& term);

/// None when user, password and database let the API answer one address read.
Error CheckPassword(const erprest::Client& client);

/// Checks the stored REST API password by reading the database list with it.
Error CheckRestApiPassword(const erprest::Client& client);
/// The core of CheckRestApiPassword with the password digest given.
Error CheckRestApiPasswordWith(const erprest::Client& client, const std::string& password_digest);

/// The databases the API offers, authenticated by the key alone (no login).
Result<std::vector<Datenbank>> GetDatenbanken(const erprest::Client& client,
                                              const std::string& key);

/// The document types, in the ERP's order.
Result<std::vector<Dokumenttyp>> GetDokumenttyp(const erprest::Client& client);

/// True exactly when the ERP answers 200 for the article number (path-escaped).
Result<bool> GetArtikelQuick(const erprest::Client& client, const std::string& artikel_nr);

}  // namespace orvandel::proffix
