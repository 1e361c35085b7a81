// PKCS#10 certificate requests as keyhold writes them: the
// CertificationRequestInfo (version 0, the subject Name of a DN text or an
// empty SEQUENCE when the text holds no pair, the SubjectPublicKeyInfo as
// given, and optionally the single emailAddress attribute), and the signed
// request around it (signature algorithm with NULL parameters, signature
// BIT STRING).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace keyhold {

// The subject Name of a DN text: the empty SEQUENCE for no pair, nullopt
// when a pair cannot be encoded (an unknown key, a value too long).
std::optional<Bytes> requestSubject(std::u16string_view dn);

// SEQUENCE { SEQUENCE { OID, NULL }, BIT STRING key }.
std::optional<Bytes> publicKeyInfo(const std::vector<int>& algorithm, const Bytes& key);

std::optional<Bytes> requestInfo(const Bytes& subject, const Bytes& spki, const std::string* email);
std::optional<Bytes> signedRequest(const Bytes& info, const std::vector<int>& signatureAlgorithm,
                                   const Bytes& signature);

}  // namespace keyhold
