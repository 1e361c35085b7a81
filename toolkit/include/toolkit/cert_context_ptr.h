// Ownership of a CryptoAPI certificate context and of a chain context inside
// the toolkit: the platform's scoped handles, freed with
// CertFreeCertificateContext and CertFreeCertificateChain when they go.
#pragma once

#include "platform/capi/capi_handles.h"

namespace toolkit {

using CertContextPtr = platform::CertContextPtr;
using CertChainPtr = platform::CertChainPtr;

}  // namespace toolkit
