// The descriptive texts of a certificate context: subject and issuer in the
// X.500 text form of CertNameToStrW (CERT_X500_NAME_STR) with "OID." removed
// at the start and after every ", " (an unnamed attribute reads
// "1.2.3.4=value"), validity in local time as "YYYY-MM-DD hh:mm:ss", the
// serial number's bytes most significant first as upper-case hex, and the
// key spec of the context's key-provider property ("AT_SIGNATURE",
// "AT_KEYEXCHANGE", "UNKNOWN"; empty without the property).
#pragma once

#include <memory>
#include <string>

#include "bytes.h"
#include "platform/capi/capi.h"
#include "platform/capi/capi_handles.h"

namespace keyhold {

using CertContextPtr = platform::CertContextPtr;

// A context of DER bytes (X.509 and PKCS#7 encodings); null when they do not
// decode as a certificate.
CertContextPtr decodeCertificate(const uint8_t* der, size_t length);
inline CertContextPtr decodeCertificate(const Bytes& der) {
  return decodeCertificate(der.data(), der.size());
}
Bytes encodeCertificate(PCCERT_CONTEXT certificate);

std::u16string certSubjectText(PCCERT_CONTEXT certificate);
std::u16string certIssuerText(PCCERT_CONTEXT certificate);
std::u16string certValidFromText(PCCERT_CONTEXT certificate);
std::u16string certValidToText(PCCERT_CONTEXT certificate);
std::u16string certSerialText(PCCERT_CONTEXT certificate);
std::u16string certKeySpecText(PCCERT_CONTEXT certificate);

}  // namespace keyhold
