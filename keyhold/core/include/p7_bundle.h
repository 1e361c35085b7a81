// A PKCS#7 certificate bundle (ContentInfo of signedData) taken apart
// without the message functions, and its certificates put in chain order:
// the root (self-issued), the intermediates from the one nearest the root
// down, and the end entity (issued by nobody in the bundle). Names compare as
// exact texts. A bundle without its root orders the same way: every
// certificate but the root and the end entity is an intermediate.
#pragma once

#include <vector>

#include "bytes.h"
#include "cert_texts.h"

namespace keyhold {

// The DER of each certificate of the set, as it stands, in bundle order; the
// bundle is read by BER (indefinite lengths too). Empty when the structure
// is not a signedData ContentInfo with a certificate set.
std::vector<Bytes> splitP7Certificates(const uint8_t* der, size_t length);

struct CertificateChain {
  PCCERT_CONTEXT root = nullptr;
  std::vector<PCCERT_CONTEXT> intermediates;  // nearest the root first
  PCCERT_CONTEXT endEntity = nullptr;
};

// The chain refers to the certificates of `certificates`, which stay owned there.
CertificateChain orderCertificateChain(const std::vector<CertContextPtr>& certificates);

}  // namespace keyhold
