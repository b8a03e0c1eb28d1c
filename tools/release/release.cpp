#include "tools/release/release.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "base/error.h"
#include "crypto/signature.h"
#include "files/private_file.h"

namespace orvandel::release {

namespace {

constexpr const char* kUsage =
    "Aufruf:\n"
    "  orvandel-release keygen <privater-schlüssel>\n"
    "      erzeugt ein Schlüsselpaar; der private Schlüssel wird in die (neue) Datei\n"
    "      geschrieben, nur für den Besitzer lesbar; der öffentliche Schlüssel wird\n"
    "      ausgegeben: der Wert für ORVANDEL_UPDATE_PUBLIC_KEY\n"
    "  orvandel-release public-key <privater-schlüssel>\n"
    "      gibt den öffentlichen Schlüssel zu einem privaten Schlüssel aus\n"
    "  orvandel-release sign <privater-schlüssel> <programm>\n"
    "      signiert das Programm und schreibt <programm>.sig\n"
    "  orvandel-release verify <öffentlicher-schlüssel> <programm> [<signatur>]\n"
    "      prüft die Signatur (Vorgabe: <programm>.sig) wie das Update es tut\n";

std::pair<std::string, Error> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {"", Errorf("Datei {} kann nicht gelesen werden", path)};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {"", Errorf("Datei {} kann nicht gelesen werden", path)};
  return {std::move(bytes), Error()};
}

Error WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) return Errorf("Datei {} kann nicht geschrieben werden", path);
  return Error();
}

int Fail(std::ostream& err, const Error& error) {
  err << "Fehler: " << error.message() << "\n";
  return 1;
}

int Keygen(const std::string& key_file, std::ostream& out, std::ostream& err) {
  auto [pair, gen_err] = signature::GenerateKeyPair();
  if (gen_err) return Fail(err, gen_err);
  if (Error write_err = private_file::CreateNew(key_file, pair.secret_key + "\n")) {
    return Fail(err, write_err);
  }
  err << "Privater Schlüssel in " << key_file
      << " gespeichert (nur für den Besitzer lesbar; gehört nicht ins Repository).\n"
      << "Öffentlicher Schlüssel, der Wert für ORVANDEL_UPDATE_PUBLIC_KEY:\n";
  out << pair.public_key << "\n";
  return 0;
}

int PublicKey(const std::string& key_file, std::ostream& out, std::ostream& err) {
  auto [secret, read_err] = ReadFile(key_file);
  if (read_err) return Fail(err, read_err);
  auto [public_key, key_err] = signature::PublicKeyOf(secret);
  if (key_err) return Fail(err, key_err);
  out << public_key << "\n";
  return 0;
}

int Sign(const std::string& key_file, const std::string& program, std::ostream& out,
         std::ostream& err) {
  auto [secret, read_err] = ReadFile(key_file);
  if (read_err) return Fail(err, read_err);
  auto [bytes, program_err] = ReadFile(program);
  if (program_err) return Fail(err, program_err);
  auto [sig, sign_err] = signature::Sign(bytes, secret);
  if (sign_err) return Fail(err, sign_err);
  const std::string sig_file = program + ".sig";
  if (Error write_err = WriteFile(sig_file, sig + "\n")) return Fail(err, write_err);
  out << "Signatur geschrieben: " << sig_file << "\n";
  return 0;
}

int Verify(const std::string& public_key, const std::string& program, const std::string& sig_file,
           std::ostream& out, std::ostream& err) {
  auto [bytes, program_err] = ReadFile(program);
  if (program_err) return Fail(err, program_err);
  auto [sig, sig_err] = ReadFile(sig_file);
  if (sig_err) return Fail(err, sig_err);
  if (Error bad = signature::Verify(bytes, sig, public_key)) return Fail(err, bad);
  out << "Signatur gültig: " << program << "\n";
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string command = args.empty() ? "" : args[0];
  if (command == "keygen" && args.size() == 2) return Keygen(args[1], out, err);
  if (command == "public-key" && args.size() == 2) return PublicKey(args[1], out, err);
  if (command == "sign" && args.size() == 3) return Sign(args[1], args[2], out, err);
  if (command == "verify" && (args.size() == 3 || args.size() == 4)) {
    return Verify(args[1], args[2], args.size() == 4 ? args[3] : args[2] + ".sig", out, err);
  }
  err << kUsage;
  return 2;
}

}  // namespace orvandel::release
