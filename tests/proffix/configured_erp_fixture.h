// A fake ERP plus a fresh working directory with an empty configuration store, filled with
// the fake's address and the demo credentials (as the assistant would store them).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "configurator/configurator.h"
#include "platform/secret.h"
#include "tests/erprest/erp_fixture.h"

namespace orvandel::testsupport {

class ConfiguredErpFixture : public ErpFixture {
 protected:
  void SetUp() override {
    ErpFixture::SetUp();
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/orvandel-erp-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    secret::SetKeyFileForTesting(dir_ + "/keys/secret.key");
    configurator::ResetStore();
    configurator::Set("PROFFIX.URL", fake.HostUrl());
    configurator::Set("PROFFIX.Port", std::to_string(fake.port()));
    configurator::Set("PROFFIX.Benutzer", std::string(sim::kErpUser));
    configurator::Set("PROFFIX.Passwort", sim::Sha256Hex(sim::kErpPassword));
    configurator::Set("PROFFIX.Datenbank", std::string(sim::kErpDatabase));
    configurator::Set("PROFFIX.RestApiPasswort", sim::Sha256Hex(sim::kErpApiPassword));
  }

  void TearDown() override {
    configurator::ResetStore();
    secret::SetKeyFileForTesting("");
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ErpFixture::TearDown();
  }

  std::string dir_;

 private:
  std::filesystem::path previous_;
};

}  // namespace orvandel::testsupport
