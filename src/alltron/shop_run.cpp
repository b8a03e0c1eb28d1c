#include "alltron/shop_run.h"

#include <ostream>

#include "base/console.h"
#include "base/text.h"

namespace orvandel::alltron {

bool RunShopSession(std::string_view shop_base_url, const std::string& user,
                    const std::string& password, ShopLogout logout,
                    const std::function<void(const ShopLogin&)>& work) {
  LoginResult shop = AlltronLogin(shop_base_url, user, password);
  if (shop.error) {
    console::Current().Out() << text::TagX() << shop.error.Text() << "\n" << std::flush;
    return false;
  }
  const ShopLogin login{shop.session, shop.csrf, user, password,
                        !user.empty() && !password.empty()};
  work(login);
  if (logout == ShopLogout::kYes) {
    AlltronLogout(shop_base_url, user, password, shop.csrf, shop.session);
  }
  return true;
}

}  // namespace orvandel::alltron
