// The two settings actions that talk to the ERP with the stored configuration: choosing the
// ERP database from the API's list, and checking that the stored credentials work.
#pragma once

#include <string>
#include <vector>

#include "proffix/records.h"

namespace orvandel::menu {

/// The databases the ERP REST API offers (empty on failure). Asks for the REST API password
/// first when none is stored, and stores its digest at once.
std::vector<proffix::Datenbank> GetAvailableDatabases();

/// Lets the user choose a database; its Name, or "" when the list failed (the caller then
/// keeps the stored database).
std::string ChangeDatabase();

/// Checks user/password/database and the REST API password; prints one line per check and
/// a closing line.
void CheckAll();

}  // namespace orvandel::menu
