// Ownership of a CryptoAPI certificate context inside the toolkit: freed with
// CertFreeCertificateContext when the pointer goes.
#pragma once

#include <memory>

#include "platform/capi/capi.h"

namespace toolkit {

struct CertContextFree {
  void operator()(PCCERT_CONTEXT context) const { CertFreeCertificateContext(context); }
};
using CertContextPtr = std::unique_ptr<const CERT_CONTEXT, CertContextFree>;

}  // namespace toolkit
