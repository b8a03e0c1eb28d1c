/*
 * Command line tool that makes a key pair, prints the public key of a secret one, signs a program
 * file and checks such a signature. Run parses the arguments into a key file path or a Release and
 * calls the function of the chosen subcommand. Results go to out, errors and hints to err; the
 * status is 0 on success or help, 1 when a command fails and 2 when the arguments do not parse.
 */
#include "tools/release/release.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/error.h"
#include "crypto/signature.h"
#include "files/private_file.h"

namespace orvandel::release {

namespace {

// Binary mode keeps the bytes as they are on disk, which matters because signatures are computed
// over them. An empty file gives an empty string and no error.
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
  // Closing flushes the buffer, so a write that fails only then is still seen by the check below.
  // A failed open ends there too.
  out.close();
  if (!out) return Errorf("Datei {} kann nicht geschrieben werden", path);
  return Error();
}

int Fail(std::ostream& err, const Error& error) {
  err << "Fehler: " << error.message() << "\n";
  return 1;
}

// "<asset>.sig" in the folder of the executable: the update folder the program reads.
std::string SignatureBeside(const std::string& file, const std::string& asset) {
  // The name comes from the asset and only the folder from the file: "dist/build.exe" with asset
  // "app.exe" gives "dist/app.exe.sig". Sign and Verify both use this, so they agree on the path.
  return (std::filesystem::path(file).parent_path() / (asset + ".sig")).string();
}

struct Release {
  // For Sign the path of the secret key file, for Verify the public key text itself.
  std::string key;
  std::string version;
  std::string asset;
  std::string file;
};

int Keygen(const std::string& key_file, std::ostream& out, std::ostream& err) {
  const signature::NewKeys generated = signature::GenerateKeyPair();
  if (generated.error) return Fail(err, generated.error);
  const signature::KeyPair& pair = generated.keys;
  // The secret key is stored before anything is printed, so no public key is given out whose
  // secret half was not saved.
  if (Error write_err = private_file::CreateNew(key_file, pair.secret_key + "\n")) {
    return Fail(err, write_err);
  }
  // The explanation goes to err, so that out carries the key alone and can be redirected.
  err << "Privater Schlüssel in " << key_file
      << " gespeichert (nur für den Besitzer lesbar; gehört nicht ins Repository).\n"
      << "Öffentlicher Schlüssel, der Wert für ORVANDEL_UPDATE_PUBLIC_KEY:\n";
  out << pair.public_key << "\n";
  return 0;
}

int PublicKey(const std::string& key_file, std::ostream& out, std::ostream& err) {
  auto [secret, read_err] = ReadFile(key_file);
  if (read_err) return Fail(err, read_err);
  // The text is passed on as read, including the newline Keygen puts at the end of the file.
  const signature::Base64Text public_key = signature::PublicKeyOf(secret);
  if (public_key.error) return Fail(err, public_key.error);
  out << public_key.text << "\n";
  return 0;
}

int Sign(const Release& r, std::ostream& out, std::ostream& err) {
  auto [secret, read_err] = ReadFile(r.key);
  if (read_err) return Fail(err, read_err);
  auto [bytes, program_err] = ReadFile(r.file);
  if (program_err) return Fail(err, program_err);
  // Version and asset name are signed along with the bytes, so Verify needs the same two values
  // and not just the same file.
  const signature::Base64Text sig = signature::SignRelease(r.version, r.asset, bytes, secret);
  if (sig.error) return Fail(err, sig.error);
  const std::string sig_file = SignatureBeside(r.file, r.asset);
  if (Error write_err = WriteFile(sig_file, sig.text)) return Fail(err, write_err);
  out << "Signatur geschrieben: " << sig_file << "\n";
  return 0;
}

int Verify(const Release& r, std::ostream& out, std::ostream& err) {
  auto [bytes, program_err] = ReadFile(r.file);
  if (program_err) return Fail(err, program_err);
  const std::string sig_file = SignatureBeside(r.file, r.asset);
  auto [sig, sig_err] = ReadFile(sig_file);
  if (sig_err) return Fail(err, sig_err);
  if (Error bad = signature::VerifyRelease(r.version, r.asset, bytes, sig, r.key)) {
    return Fail(err, bad);
  }
  out << "Signatur gültig: " << r.file << "\n"
      << signature::ReleaseStatement(r.version, r.asset, bytes);
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app("Schlüssel und Signaturen für Orvandel-Updates", "orvandel-release");
  // Exactly one subcommand must be given; the dispatch at the end relies on it.
  app.require_subcommand(1);

  std::string key_file;
  auto* keygen = app.add_subcommand("keygen",
                                    "erzeugt ein Schlüsselpaar; der private Schlüssel "
                                    "kommt in die (neue) Datei, nur für den Besitzer "
                                    "lesbar; ausgegeben wird der öffentliche Schlüssel");
  keygen->add_option("privater-schluessel", key_file, "Datei für den privaten Schlüssel")
      ->required();
  auto* public_key = app.add_subcommand(
      "public-key", "gibt den öffentlichen Schlüssel zu einem privaten Schlüssel aus");
  public_key->add_option("privater-schluessel", key_file, "Datei mit dem privaten Schlüssel")
      ->required();

  Release release;
  // Binds the options to the one Release by reference, so it must outlive the parse. Both commands
  // can share it because only one of them runs.
  auto release_options = [&release](CLI::App* command) {
    command->add_option("--version", release.version, "Inhalt von version.txt")->required();
    command->add_option("--asset", release.asset, "Name des Programms im Update-Ordner")
        ->required();
    command->add_option("datei", release.file, "das Programm")->required();
  };
  auto* sign = app.add_subcommand(
      "sign",
      "signiert die Freigabe (Version, Name, Größe und SHA-256 des Programms) und "
      "schreibt <asset>.sig neben das Programm");
  sign->add_option("--key", release.key, "Datei mit dem privaten Schlüssel")->required();
  release_options(sign);
  auto* verify = app.add_subcommand("verify",
                                    "prüft <asset>.sig neben dem Programm wie das "
                                    "Update es tut");
  verify->add_option("--public-key", release.key, "öffentlicher Schlüssel (Base64)")->required();
  release_options(verify);

  // CLI11 takes a vector of arguments in reverse order and reads it from the back: "sign",
  // "--key", "k" has to arrive as "k", "--key", "sign".
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // A request for help is also a ParseError in CLI11, so its handler must stand first, or help
    // would end with status 2.
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "Fehler: " << e.what() << "\n" << app.help();
    return 2;
  }
  if (keygen->parsed()) return Keygen(key_file, out, err);
  if (public_key->parsed()) return PublicKey(key_file, out, err);
  if (sign->parsed()) return Sign(release, out, err);
  // With one subcommand required and the other three ruled out, only verify is left.
  return Verify(release, out, err);
}

}  // namespace orvandel::release
