// Ownership of a CryptoAPI certificate context inside the toolkit: the
// platform's scoped handle, freed with CertFreeCertificateContext when it goes.
#pragma once

#include "platform/capi/capi_handles.h"

namespace toolkit {

using CertContextPtr = platform::CertContextPtr;

}  // namespace toolkit
