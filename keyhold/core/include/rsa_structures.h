// RSA key structures between CryptoAPI's little-endian blobs and DER:
// byte reversal, dotted OID text to arcs, the RSAPublicKey of a request, and
// a DER RSAPrivateKey to a PRIVATEKEYBLOB (CALG_RSA_KEYX). Every reader checks
// its bounds: a blob shorter than its header says, a component longer than
// its field or an arc beyond 31 bits is refused (nullopt / empty).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"

namespace keyhold {

void reverseBytes(size_t length, uint8_t* buffer);
std::optional<std::vector<int>> oidTextToArcs(std::u16string_view text);
// (exponent, modulus), both big-endian.
std::optional<std::pair<Bytes, Bytes>> rsaPublicKeyFromBlob(const Bytes& blob);
Bytes rsaPublicKeyToDer(const Bytes& modulus);
Bytes rsaPrivateKeyToBlob(const Bytes& der);

}  // namespace keyhold
