// Test fixture: a fake ERP on 127.0.0.1 (started in SetUp, stopped in TearDown), the console
// swapped for string streams, and the process-wide ERP session forgotten between tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "erprest/client.h"
#include "sim/erp/fake_erp.h"

namespace orvandel::testsupport {

inline std::string CertFile(const std::string& name) {
  return std::string(ORVANDEL_BINARY_DIR) + "/test-certs/" + name;
}

/// Removes the log time stamp ("YYYY/MM/DD HH:MM:SS ") from every line.
inline std::string WithoutStamps(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' &&
        line[13] == ':' && line[16] == ':' && line[19] == ' ') {
      line.erase(0, 20);
    }
    out += line + "\n";
  }
  return out;
}

class ErpFixture : public ::testing::Test {
 protected:
  explicit ErpFixture(sim::FakeErp::Setup setup = {}) : fake(std::move(setup)) {}

  void SetUp() override {
    ASSERT_FALSE(fake.Start()) << "fake ERP did not start";
    erprest::testing::ResetSession();
  }

  void TearDown() override {
    fake.Stop();
    erprest::testing::ResetSession();
  }

  /// A client of the fake with the demo credentials.
  erprest::Client MakeClient(std::vector<std::string> modules = {"ADR"},
                             std::shared_ptr<erprest::Options> options = nullptr,
                             std::string password = sim::Sha256Hex(sim::kErpPassword)) {
    auto [client, err] =
        erprest::NewClient(fake.BaseUrl(), std::string(sim::kErpUser), password,
                           std::string(sim::kErpDatabase), std::move(modules), std::move(options));
    EXPECT_FALSE(err) << err.Text();
    return client;
  }

  /// Method and target of every recorded request, one "METHOD target" per entry.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const auto& r : fake.Recorded()) out.push_back(r.method + " " + r.target);
    return out;
  }

  sim::FakeErp fake;
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  console::ScopedConsole scoped{in, out, err};
};

}  // namespace orvandel::testsupport
