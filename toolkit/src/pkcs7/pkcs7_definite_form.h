// A PKCS#7 SignedData package in the form CryptoAPI's message functions are
// given, so that they read the BER packages the toolkit's own verifiers read
// and refuse those they refuse: der::DefiniteForm writes the package with
// definite lengths and its constructed OCTET STRINGs (content, signatures)
// joined, read as the parser reads it (up to der::kMaxBerDepth indefinite
// lengths open at once, strings as deep). Kept as they stand: the
// certificates and CRLs, whose signatures cover them as they are encoded,
// and the first SignerInfo's signed attributes, which must be DER
// (SignedAttributesAsSigned): the first signer is the one CryptoAPI is asked
// to check. A package that needs no writing (DER) is left as it is; one that
// does is replaced by its written form, never much longer. False, the
// package unchanged, when it cannot be read so or those attributes are not
// DER.
#pragma once

#include "toolkit/bytes.h"

namespace toolkit {

bool Pkcs7DefiniteForm(Bytes& package);

}  // namespace toolkit
