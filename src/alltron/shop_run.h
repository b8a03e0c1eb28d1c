// The one path every shop workflow takes: the verified login, the work on the session, and
// the logout where the workflow ends its shop session.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "alltron/alltron.h"

namespace orvandel::alltron {

/// The session a workflow works on, with what the login returned.
struct ShopLogin {
  ShopSession session;
  std::string csrf;
  std::string user;
  std::string password;
  /// False in guest mode (no credentials stored): the shop shows no purchase prices.
  bool logged_in = false;
};

/// Whether the shop session ends with a logout once the work is done.
enum class ShopLogout { kNo, kYes };

/// Logs in with user and password (a guest session when one of them is empty), runs work on
/// the session, then logs out when asked to. When the login fails, its red line is printed,
/// work does not run, and false comes back: the workflow ends before it writes anything.
bool RunShopSession(std::string_view shop_base_url, const std::string& user,
                    const std::string& password, ShopLogout logout,
                    const std::function<void(const ShopLogin&)>& work);

/// RunShopSession for callers that report a failed login themselves: nothing is printed
/// for it, its error comes back instead (absent when work ran).
Error RunShopSessionOrError(std::string_view shop_base_url, const std::string& user,
                            const std::string& password, ShopLogout logout,
                            const std::function<void(const ShopLogin&)>& work);

/// From now on, a pause of two seconds or more that the shop asks for (429, 503 with
/// Retry-After) is told in one yellow line on the console ("...\tAlltron bittet zu warten,
/// weiter in 30 Sekunden..."); the menu's reads wait visibly. Shorter pauses go unnoticed.
void TellLongWaits();

}  // namespace orvandel::alltron
