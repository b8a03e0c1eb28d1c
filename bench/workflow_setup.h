// The configuration store of a workflow run against the fakes: the ERP's address, port and
// demo account, the shop's demo account, and the document and article defaults. Nothing is
// written to a file.
#pragma once

#include <cstdint>
#include <string>

#include "configurator/configurator.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::bench {

inline void ConfigureForFakes(const std::string& erp_host_url, int erp_port) {
  configurator::ResetStore();
  configurator::Set("PROFFIX.URL", erp_host_url);
  configurator::Set("PROFFIX.Port", std::to_string(erp_port));
  configurator::Set("PROFFIX.Benutzer", std::string(sim::kErpUser));
  configurator::Set("PROFFIX.Passwort", sim::Sha256Hex(sim::kErpPassword));
  configurator::Set("PROFFIX.Datenbank", std::string(sim::kErpDatabase));
  configurator::Set("Alltron.Benutzer", std::string(sim::FakeShop::kDemoUser));
  configurator::Set("Alltron.Passwort", std::string(sim::FakeShop::kDemoPassword));
  configurator::Set("Standard.Dokument.Adresse", std::string("1"));
  configurator::Set("Standard.Dokument.Dokumenttyp", std::string("OF"));
  configurator::Set("Standard.Dokument.Kondition", std::string("1"));
  configurator::Set("Standard.Dokument.Lieferart", std::string("POST"));
  configurator::Set("Standard.Artikel.Steuercode", std::int64_t{101});
  configurator::Set("Standard.Artikel.Ertragskonto", std::int64_t{7000});
}

}  // namespace orvandel::bench
