#include "tls_certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace tarnwick::sim {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, ExtFree>;

// Only the oldest error code is reported; the rest of the thread's queue is cleared so later
// messages do not pick up stale errors.
std::string openssl_error(const char* what) {
  std::string text = what;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

PkeyPtr make_key() {
  // EVP_EC_gen gives null on failure; make_tls_material checks both keys.
  return PkeyPtr(EVP_EC_gen("P-256"));
}

bool set_name(X509_NAME* name, const char* common_name) {
  // Appends O then CN; length -1 means a NUL-terminated text.
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("Tarnwick simulator"),
                                    -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                    0) == 1;
}

bool add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject both go into the context because "hash" and "keyid:always" read their keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  // The certificate keeps its own copy of the extension, so the local one is freed by ExtPtr.
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // Clearing the top bit keeps the 128-bit serial a positive integer.
  bytes[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(bytes, sizeof bytes, nullptr), &BN_free);
  return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// A certificate for `key`'s public half; self-signed when `issuer` is null.
X509Ptr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                  bool is_ca, const std::string& alt_names) {
  X509Ptr cert(X509_new());
  // Version value 2 means X.509 v3, which is needed for the extensions added below. The validity
  // runs from an hour back to 24 hours ahead.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !random_serial(cert.get())) return {};
  // An hour of slack backwards covers a clock a little behind the client's.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600))
    return {};
  if (X509_set_pubkey(cert.get(), key) != 1) return {};
  if (!set_name(X509_get_subject_name(cert.get()), common_name)) return {};
  // For the CA, issuer is null, so the certificate names and signs itself.
  X509* signer = issuer ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return {};
  bool ext_ok = true;
  if (is_ca) {
    // The CA gets a subject key identifier so that the server certificate's "keyid:always"
    // authority key identifier has a key id to copy.
    ext_ok = add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    ext_ok = add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             add_ext(cert.get(), signer, NID_subject_alt_name, alt_names) &&
             add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  if (!ext_ok) return {};
  // Signed with the issuer's key, or with its own key when self-signed, over SHA-256.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) return {};
  return cert;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // Copies the memory BIO's bytes; a length of zero or less gives an empty text.
  return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

std::string cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  return bio_text(bio.get());
}

}  // namespace

TlsResult make_tls_material(const std::vector<std::string>& extra_dns_names) {
  TlsResult result;
  PkeyPtr ca_key = make_key();
  PkeyPtr leaf_key = make_key();
  if (!ca_key || !leaf_key) {
    result.error = openssl_error("key generation failed");
    return result;
  }
  X509Ptr ca = make_cert(ca_key.get(), "Tarnwick simulator CA", nullptr, nullptr, true, {});
  if (!ca) {
    result.error = openssl_error("CA certificate failed");
    return result;
  }
  std::string alt = "IP:127.0.0.1,DNS:localhost";
  for (const std::string& name : extra_dns_names) alt += ",DNS:" + name;
  X509Ptr leaf = make_cert(leaf_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, alt);
  if (!leaf) {
    result.error = openssl_error("server certificate failed");
    return result;
  }
  result.material.ca_cert_pem = cert_pem(ca.get());
  result.material.server_cert_pem = cert_pem(leaf.get());
  result.material.server_key_pem = key_pem(leaf_key.get());
  // An empty PEM marks a failed encoding; the error is set while the material keeps whatever did
  // encode.
  if (result.material.ca_cert_pem.empty() || result.material.server_cert_pem.empty() ||
      result.material.server_key_pem.empty())
    result.error = openssl_error("PEM encoding failed");
  return result;
}

std::string write_pem_file(const std::string& path, const std::string& pem) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot open " + path + " for writing";
  out.write(pem.data(), static_cast<std::streamsize>(pem.size()));
  // Closing before the check makes a failed flush show in the stream's state; an empty return
  // means success.
  out.close();
  if (!out) return "cannot write " + path;
  return {};
}

}  // namespace tarnwick::sim
