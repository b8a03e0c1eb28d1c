// Which spelling of a shop number the ERP holds: the shop shows its numbers with a blank in
// front (" 1000103"), and an article typed in by hand holds the number without it
// ("1000103"). The command line looks for both, so that one shop number stays one article.
#pragma once

#include <string>
#include <vector>

#include "erprest/client.h"
#include "proffix/article_mapping.h"

namespace orvandel::workflows {

/// What the ERP answered for an article and the number it holds it by.
struct HeldArticle {
  proffix::StoredArtikel stored;
  std::string number;  ///< the number the answer is for
  /// The ERP did not say whether it holds the number without the blanks: writing under the
  /// shop's spelling might make a second article, so nothing is written.
  bool unsure = false;
};

/// Reads the article under number (see proffix::ReadArtikel). When the ERP does not hold it
/// and the number begins with blanks, it is read without them too, and taken under that
/// spelling when the ERP holds it. The spelling asked for comes first, so when the ERP holds
/// both, the article under the shop's own spelling is the one used.
HeldArticle ReadHeldArticle(const erprest::Client& client, const std::string& number,
                            const std::vector<std::string>& members);

}  // namespace orvandel::workflows
