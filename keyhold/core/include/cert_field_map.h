// The fields of a DER certificate located by offset and content length.
// certificate, tbs, signatureAlgorithm and signatureValue count from the
// certificate's first byte (certificate covers the whole element); the TBS
// fields count from the start of the TBS content. version, issuerUniqueID,
// subjectUniqueID and extensions are present only when their [0]..[3]
// element is. Every header and length is checked against the buffer; a
// certificate that does not fit is refused (nullopt). Headers are read by
// der::Cursor.
#pragma once

#include <optional>
#include <span>

#include "bytes.h"

namespace keyhold {

struct CertField {
  size_t offset = 0;
  size_t length = 0;
  bool present = false;
};

struct CertFieldMap {
  CertField certificate, tbs, signatureAlgorithm, signatureValue;
  CertField version, serialNumber, signature, issuer, validity, subject, subjectPublicKeyInfo;
  CertField issuerUniqueID, subjectUniqueID, extensions;
  CertField notBefore, notAfter;
};

std::optional<CertFieldMap> locateCertFields(std::span<const uint8_t> der);

}  // namespace keyhold
