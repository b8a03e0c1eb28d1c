/*
 * Builds a self-signed P-256 certificate in memory with OpenSSL and writes it and its key as two
 * PEM files. The certificate is filled in completely before it is signed, and both PEM texts exist
 * before either file is touched. OpenSSL objects are held in owning pointers, so an early error
 * return frees them.
 */
#include "tools/simulator/tls_cert.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>

#include "files/private_file.h"

namespace orvandel::simulator {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// BIO_free returns int and so does not fit Deleter's void function parameter; this wrapper drops
// the result.
void FreeBio(BIO* b) { BIO_free(b); }
using Bio = std::unique_ptr<BIO, Deleter<BIO, FreeBio>>;

// Copies the text out, because the memory BIO keeps ownership of the buffer; an empty BIO gives an
// empty string.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

Error MakeSelfSignedCertificate(const std::string& cert_file, const std::string& key_file) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return Error("TLS: Schlüssel kann nicht erzeugt werden");
  Cert cert(X509_new());
  if (!cert) return Error("TLS: Zertifikat kann nicht erzeugt werden");
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting an hour back tolerates a client clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Orvandel-Simulator"), -1, -1,
                             0);
  // Issuer equals subject in a self-signed certificate; the name is copied, so both entries must
  // be added first.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext still frees its own object each round.
    if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1) {
      return Error("TLS: Zertifikatserweiterung kann nicht gesetzt werden");
    }
  }
  // The signature covers all fields above; a later change would invalidate it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return Error("TLS: Zertifikat kann nicht signiert werden");
  }

  Bio key_pem(BIO_new(BIO_s_mem()));
  Bio cert_pem(BIO_new(BIO_s_mem()));
  if (!key_pem || !cert_pem ||
      PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1 ||
      PEM_write_bio_X509(cert_pem.get(), cert.get()) != 1) {
    return Error("TLS: PEM kann nicht geschrieben werden");
  }
  // The key goes first: if its file exists, the old certificate stays untouched.
  if (Error err = private_file::CreateNew(key_file, BioText(key_pem.get()))) return err;
  std::ofstream out(cert_file, std::ios::binary | std::ios::trunc);
  out << BioText(cert_pem.get());
  // Closing flushes the buffer, so the check below also catches late write errors.
  out.close();
  if (!out) return Errorf("TLS: {} kann nicht geschrieben werden", cert_file);
  return Error();
}

}  // namespace orvandel::simulator
