// Fixture of the command line's tests that run whole commands in the process against the fake
// ERP and shop: the configuration is read from its file, as the program reads it.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/workflows/workflow_fixture.h"

namespace orvandel::cli::testing {

/// What a run gave: its status and every byte it wrote.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

class CommandLineTest : public testsupport::WorkflowTest {
 public:
  void SetUp() override {
    WorkflowTest::SetUp();
    configurator::WriteConfig();
    configurator::ResetStore();
  }

  /// Runs the command line against the shop at shop_url, output piped.
  Ran RunAt(const std::string& shop_url, const std::vector<std::string>& args,
            const std::string& input = "") {
    std::istringstream cin(input);
    std::ostringstream cout;
    std::ostringstream cerr;
    const Environment env{shop_url, "9.8.7", cin, cout, cerr, false, false};
    const int status = cli::Run(args, env);
    return {status, cout.str(), cerr.str()};
  }
  Ran Run(const std::vector<std::string>& args) { return RunAt(shop.BaseUrl(), args); }

  /// The bodies of the ERP's requests with this method and path, in order.
  std::vector<std::string> Bodies(const std::string& method, const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : erp.Recorded()) {
      if (r.method == method && r.path == path) out.push_back(r.body);
    }
    return out;
  }

  /// "METHOD path" of the ERP requests that change something, the session's own excepted.
  std::vector<std::string> ErpWrites() const {
    std::vector<std::string> out;
    for (const auto& r : erp.Recorded()) {
      if (r.method == "GET" || r.path == "/pxapi/v2/PRO/Login") continue;
      out.push_back(r.method + " " + r.path);
    }
    return out;
  }
};

/// A catalogue article of the kind "kabel" with the given number, name and prices.
inline sim::ShopArticle CatalogueArticle(const std::string& id, const std::string& name,
                                         const std::string& uvp, const std::string& price) {
  sim::ShopArticle a = sim::SampleCatalogue().front();
  a.id = id;
  a.category = "kabel";
  a.name = name;
  a.uvp = uvp;
  a.price = price;
  return a;
}

}  // namespace orvandel::cli::testing
