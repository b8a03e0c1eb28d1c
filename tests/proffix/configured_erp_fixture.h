// A fake ERP plus a fresh working directory with an empty configuration store, filled with
// the fake's address and the demo credentials (as the assistant would store them).
#pragma once

#include <string>

#include "configurator/record.h"
#include "tests/configurator/config_fixture.h"
#include "tests/erprest/erp_fixture.h"

namespace orvandel::testsupport {

class ConfiguredErpFixture : public ErpFixture {
 protected:
  void SetUp() override {
    ErpFixture::SetUp();
    ASSERT_TRUE(scratch_.Enter("orvandel-erp"));
    dir_ = scratch_.path();
    configurator::Set("PROFFIX.URL", fake.HostUrl());
    configurator::Set("PROFFIX.Port", std::to_string(fake.port()));
    configurator::Set("PROFFIX.Benutzer", std::string(sim::kErpUser));
    configurator::Set("PROFFIX.Passwort", sim::Sha256Hex(sim::kErpPassword));
    configurator::Set("PROFFIX.Datenbank", std::string(sim::kErpDatabase));
    configurator::Set("PROFFIX.RestApiPasswort", sim::Sha256Hex(sim::kErpApiPassword));
  }

  void TearDown() override {
    scratch_.Leave();
    ErpFixture::TearDown();
  }

  std::string dir_;

 private:
  testing::ScratchConfigDir scratch_;
};

}  // namespace orvandel::testsupport
