// The certificate imports the two SM2 families answer alike (the CFCA SM2 CSP
// of route table 2 and the SKF token of route table 3), as steps for the
// handlers' Steps: each fails with FailEnrollStep when keyhold's import
// fails. `Enroll` is the family's keyhold wrapper.
#pragma once

#include <string>

#include "operations_enroll/enroll_steps.h"
#include "service/web_server_base.h"

// "X509Cert" as the signing certificate of `container`.
template <class Enroll>
void ImportSignCertificate(const CWebServerBase& operation, Enroll& enroll, const std::string& container) {
  if (!enroll.importSignX509Cert(container, operation.GetParam("X509Cert"))) FailEnrollStep("importSignX509Cert");
}

// "X509Cert" as the encryption certificate of `container`, with its
// encrypted key "EncPrikey".
template <class Enroll>
void ImportEncryptionCertificate(const CWebServerBase& operation, Enroll& enroll, const std::string& container) {
  if (!enroll.importEncX509Cert(container, operation.GetParam("X509Cert"), operation.GetParam("EncPrikey"))) {
    FailEnrollStep("importEncX509Cert");
  }
}

// "SignCert" as the signing certificate of keyhold's last container, then,
// when both are given, "EncCert" with its encrypted key "EncPrikey" as the
// encryption certificate.
template <class Enroll>
void ImportSignAndEncryptionCertificates(const CWebServerBase& operation, Enroll& enroll) {
  if (!enroll.importSignX509Cert(std::string(), operation.GetParam("SignCert"))) FailEnrollStep("importSignX509Cert");
  const std::string encCert = operation.GetParam("EncCert");
  const std::string encKey = operation.GetParam("EncPrikey");
  if (!encCert.empty() && !encKey.empty() && !enroll.importEncX509Cert(std::string(), encCert, encKey)) {
    FailEnrollStep("importEncX509Cert");
  }
}
