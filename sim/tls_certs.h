#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost,
// made in memory at start. Nothing is kept between runs: each run trusts only its own CA,
// whose PEM text a client is given as its CA file.

#include <string>
#include <vector>

namespace tarnwick::sim {

struct TlsMaterial {
  std::string ca_cert_pem;      // the CA a client trusts
  std::string server_cert_pem;  // leaf for 127.0.0.1 / localhost, signed by the CA
  std::string server_key_pem;   // the leaf's private key (unencrypted PKCS#8)
};

struct TlsResult {
  TlsMaterial material;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Makes a fresh CA (EC P-256 key) and a leaf certificate valid for a day with
// subjectAltName IP:127.0.0.1, DNS:localhost and any `extra_dns_names`.
TlsResult make_tls_material(const std::vector<std::string>& extra_dns_names = {});

// Writes `pem` to `path` (replacing it). Returns an empty text or the reason it failed.
std::string write_pem_file(const std::string& path, const std::string& pem);

}  // namespace tarnwick::sim
