// The build settings are only defined in the executables, so the entries that read them
// live apart from the workflows, which take the shop's base address as a parameter.
#include "workflows/workflow_entries.h"

#include "app/build_settings.h"
#include "workflows/csv_export.h"

namespace orvandel::workflows {

void MenuAddNewArticle() { MenuAddNewArticle(app::Build().shop_base_url); }
void CreateJustArticles() { CreateJustArticles(app::Build().shop_base_url); }
void CreateDokumentWithArticles() { CreateDokumentWithArticles(app::Build().shop_base_url); }
void WriteCsv(const std::vector<SearchSuggestionAlltron>& list) {
  csvexport::WriteCsv(list, app::Build().shop_base_url);
}

}  // namespace orvandel::workflows
