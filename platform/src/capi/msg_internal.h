// Helpers shared by the message functions of the CryptoAPI stand-in.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>

#include "platform/capi/crypt_msg.h"
#include "platform/ossl_ptr.h"

namespace capi::internal {

ossl::X509Ptr ToX509(PCCERT_CONTEXT cert);
// A new certificate context of an OpenSSL certificate (caller frees it).
PCCERT_CONTEXT ToContext(X509* cert);
// Decodes a whole PKCS#7 package; null with CRYPT_E_OSS_ERROR when it is not one.
ossl::Pkcs7Ptr DecodePkcs7(const BYTE* data, DWORD size);
// DER of a package into a caller's buffer (size-query rule).
BOOL ReturnPkcs7(PKCS7* p7, BYTE* out, DWORD* outSize);
// Verifies a SignedData (content from the package or `detached`); fills
// `content` and the signer's context (when asked). Last error set on failure.
bool VerifySignedData(PKCS7* p7, DWORD signerIndex, const std::string* detached, std::string& content,
                      PCCERT_CONTEXT* signer);
// Opens an EnvelopedData with a key of a matching certificate of the stores.
bool OpenEnvelope(PKCS7* p7, const CRYPT_DECRYPT_MESSAGE_PARA& para, std::string& content, PCCERT_CONTEXT* recipient);
// The same for a CMS EnvelopedData (recipients also by subject key
// identifier); null when the bytes are not a whole one.
ossl::CmsPtr DecodeCmsEnvelope(const BYTE* data, DWORD size);
bool OpenCmsEnvelope(CMS_ContentInfo* cms, const CRYPT_DECRYPT_MESSAGE_PARA& para, std::string& content,
                     PCCERT_CONTEXT* recipient);
// An envelope in either form; CRYPT_E_OSS_ERROR when it is neither.
bool OpenAnyEnvelope(const BYTE* data, DWORD size, const CRYPT_DECRYPT_MESSAGE_PARA& para, std::string& content,
                     PCCERT_CONTEXT* recipient);
// Loads OpenSSL's legacy provider (RC2, DES, RC4) beside the default one, once.
void LoadLegacyCiphers();

}  // namespace capi::internal
