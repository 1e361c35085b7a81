// Byte ranges of a DER X.509 certificate's parts, found in one walk.
// A DerSpan is an element's content offset and length and the number of
// long-form length bytes (0 for the short form); its header begins at
// offset - 2 - extra. tbsCertificate, signatureAlgorithm and signatureValue
// count from the certificate's first byte; the fields inside the TBS count
// from the TBS's first content byte. Spans of absent optional fields
// (version, unique identifiers, extensions) and `reserved` are left as they
// were. The elements are read by der::Cursor (platform/der_cursor.h) and
// under its rules. SplitCertificateSpans returns false (spans unspecified)
// when the bytes are not a certificate whose elements all lie within the
// bytes and within their enclosing elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace toolkit {

struct DerSpan {
  int32_t offset;
  int32_t length;
  int32_t extra;
};

struct CertificateSpans {
  const unsigned char* certificate;
  int32_t certificateSize;
  int32_t certificateExtra;
  DerSpan version;
  DerSpan tbsSignature;
  DerSpan notBefore;
  DerSpan notAfter;
  DerSpan reserved;
  DerSpan serialNumber;
  DerSpan issuer;
  DerSpan subject;
  DerSpan publicKeyAlgorithm;
  DerSpan subjectPublicKey;
  DerSpan extensions;
  DerSpan signatureAlgorithm;
  DerSpan signatureValue;
  DerSpan issuerUniqueID;
  DerSpan subjectUniqueID;
  DerSpan tbsCertificate;
};

bool SplitCertificateSpans(std::span<const unsigned char> certificate, CertificateSpans& spans);

}  // namespace toolkit
