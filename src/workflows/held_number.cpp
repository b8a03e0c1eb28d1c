/*
 * Asks the ERP for an article under the number as given and, if that brings no 200, under the
 * number without leading blanks, telling which spelling the answer belongs to.
 */
#include "workflows/held_number.h"

#include <string_view>

namespace orvandel::workflows {

HeldArticle ReadHeldArticle(const erprest::Client& client, const std::string& number,
                            const std::vector<std::string>& members) {
  HeldArticle found{proffix::ReadArtikel(client, number, members), number};
  const std::size_t start = number.find_first_not_of(" \t");
  if (found.stored.status == 200 || start == 0 || start == std::string::npos) return found;
  const std::string bare = number.substr(start);
  proffix::StoredArtikel stored = proffix::ReadArtikel(client, bare, members);
  if (stored.status == 404) return found;
  // Reached with 200 or an answer that settles nothing, never with 404.
  found.unsure = stored.status != 200;
  found.stored = std::move(stored);
  found.number = bare;
  return found;
}

}  // namespace orvandel::workflows
