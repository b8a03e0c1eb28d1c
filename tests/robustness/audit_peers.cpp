// The peers of the secrets audit: a fake ERP (HTTP, any free port), the fake shop and the
// fake update server on the ports the demo program is built for. Accounts take the audit's
// passwords. Prints "ERP <port>" and "ready"; when its input closes it writes every request
// the ERP and the shop received to the record file (one after the other, each ended by a
// line holding the byte 0x1E) and ends.
//
//   audit_peers <shop-port> <update-port> <asset> <record-file> <erp-user> <erp-password>
//               <rest-api-password> <shop-user> <shop-password>
//
// The update folder offers a newer version signed with a key of its own, which no build
// trusts: the update goes as far as the check of the signature.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "crypto/signature.h"
#include "sim/erp/fake_erp.h"
#include "sim/shop/fake_shop.h"
#include "sim/update/fake_update_server.h"

using namespace orvandel;

int main(int argc, char** argv) {
  if (argc != 10) return 2;
  sim::FakeErp erp;
  erp.AddUser(argv[5], sim::Sha256Hex(argv[6]));
  erp.SetApiKey(sim::Sha256Hex(argv[7]));
  sim::FakeShop shop;
  shop.SetAccount(argv[8], argv[9]);
  sim::FakeUpdateServer update;
  const auto [keys, key_err] = signature::GenerateKeyPair();
  if (key_err || erp.Start() || shop.Start(std::atoi(argv[1])) ||
      update.Start(std::atoi(argv[2])) ||
      update.Publish("99.0.0", argv[3], "#!/bin/sh\n", keys.secret_key)) {
    std::fputs("peers did not start\n", stderr);
    return 1;
  }
  std::cout << "ERP " << erp.port() << "\nready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::ofstream record(argv[4], std::ios::binary);
  for (const auto& r : erp.Recorded()) {
    record << "ERP " << r.method << " " << r.target << "\n";
    for (const auto& h : r.headers) record << h.name << ": " << h.value << "\n";
    record << r.body << "\n\x1e\n";
  }
  for (const auto& r : shop.Requests()) {
    record << "SHOP " << r.method << " " << r.target << "\n";
    for (const auto& [name, value] : r.headers) record << name << ": " << value << "\n";
    record << r.body << "\n\x1e\n";
  }
  record.close();
  shop.Stop();
  update.Stop();
  erp.Stop();
  return 0;
}
