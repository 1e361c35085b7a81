// Certificates, chains and CRLs made with the openssl command line in a
// temporary folder, for the CryptoAPI stand-in's tests.
#pragma once

#include <string>
#include <vector>

namespace capitest {

// Runs an openssl command line; fails the test (and returns "") on error.
std::string Openssl(const std::string& arguments);
std::string ReadDer(const std::string& pemPath);

// A certificate authority kept by `openssl ca` in its own folder.
class OpensslCa {
 public:
  struct Issue {
    std::string subject = "/CN=Leaf";
    std::string startDate;  // YYYYMMDDHHMMSSZ, empty: now
    std::string endDate;    // empty: in a year
    bool ca = false;
    bool sm2 = false;
  };

  // A self-signed root (parent null) or an intermediate of `parent`.
  OpensslCa(const std::string& folder, const std::string& subject, bool sm2 = false, OpensslCa* parent = nullptr);
  // Issues a certificate; returns the path of its PEM (key beside it as .key).
  std::string IssueCert(const std::string& name, const Issue& issue);
  void Revoke(const std::string& certPem);
  // Writes the CRL (PEM) to `path`.
  void WriteCrl(const std::string& path);
  const std::string& cert() const { return cert_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string cert_;
  std::string key_;
  bool sm2_ = false;
};

// A self-signed certificate just over 1 MiB (DER), larger than a store keeps.
std::string BigCertificateDer();

// A fresh key (RSA 1024 or SM2) at `path`.
void MakeKey(const std::string& path, bool sm2);
// Signing options of openssl for a key type.
std::string SignOptions(bool sm2);

}  // namespace capitest

#include <memory>

#include "platform/capi/capi.h"

namespace capitest {

struct CertFree {
  void operator()(PCCERT_CONTEXT context) const { CertFreeCertificateContext(context); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// A context of the certificate in a PEM file (null when it does not decode).
CertPtr LoadCert(const std::string& pemPath);
// CertNameToStrW of a Name blob, as UTF-8.
std::string NameText(const CERT_NAME_BLOB& name, DWORD strType);
std::string Utf8(const std::u16string& text);

}  // namespace capitest
