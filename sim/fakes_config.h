// The configuration store of a workflow run against the fakes: the ERP's address, port and
// demo account, the shop's demo account, and the document and article defaults. Nothing is
// written to a file. Used by the workflow tests and the benchmarks (header only: the fakes
// themselves do not depend on the configurator).
#pragma once

#include <cstdint>
#include <string>

#include "configurator/record.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"

namespace orvandel::sim {

inline void ConfigureForFakes(const std::string& erp_host_url, int erp_port) {
  configurator::Set("PROFFIX.URL", erp_host_url);
  configurator::Set("PROFFIX.Port", std::to_string(erp_port));
  configurator::Set("PROFFIX.Benutzer", std::string(kErpUser));
  configurator::Set("PROFFIX.Passwort", Sha256Hex(kErpPassword));
  configurator::Set("PROFFIX.Datenbank", std::string(kErpDatabase));
  configurator::Set("Alltron.Benutzer", std::string(FakeShop::kDemoUser));
  configurator::Set("Alltron.Passwort", std::string(FakeShop::kDemoPassword));
  configurator::Set("Standard.Dokument.Adresse", std::string("1"));
  configurator::Set("Standard.Dokument.Dokumenttyp", std::string("OF"));
  configurator::Set("Standard.Dokument.Kondition", std::string("1"));
  configurator::Set("Standard.Dokument.Lieferart", std::string("POST"));
  configurator::Set("Standard.Artikel.Steuercode", std::int64_t{101});
  configurator::Set("Standard.Artikel.Ertragskonto", std::int64_t{7000});
}

}  // namespace orvandel::sim
