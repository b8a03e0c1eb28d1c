#include "alltron/shop_run.h"

#include <fmt/format.h>

#include <ostream>

#include "base/console.h"
#include "base/text.h"
#include "net/pace.h"

namespace orvandel::alltron {

Error RunShopSessionOrError(std::string_view shop_base_url, const std::string& user,
                            const std::string& password, ShopLogout logout,
                            const std::function<void(const ShopLogin&)>& work) {
  LoginResult shop = AlltronLogin(shop_base_url, user, password);
  if (shop.error) return shop.error;
  const ShopLogin login{shop.session, shop.csrf, user, password,
                        !user.empty() && !password.empty()};
  work(login);
  if (logout == ShopLogout::kYes) {
    // A logout the shop refused is told by AlltronLogout in its yellow line; the work is done
    // by then, and the shop ends a session it hears nothing more of on its own.
    (void)AlltronLogout(shop_base_url, user, password, shop.csrf, shop.session);
  }
  return Error();
}

void TellLongWaits() {
  pace::OnLongWait([](std::chrono::seconds pause) {
    console::Current().Out() << text::TagProgress()
                             << fmt::format("Alltron bittet zu warten, weiter in {} Sekunden...\n",
                                            pause.count())
                             << std::flush;
  });
}

bool RunShopSession(std::string_view shop_base_url, const std::string& user,
                    const std::string& password, ShopLogout logout,
                    const std::function<void(const ShopLogin&)>& work) {
  if (const Error err = RunShopSessionOrError(shop_base_url, user, password, logout, work)) {
    console::Current().Out() << text::TagX() << err.Text() << "\n" << std::flush;
    return false;
  }
  return true;
}

}  // namespace orvandel::alltron
