// Helpers shared by the message functions of the CryptoAPI stand-in.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/capi/capi_handles.h"
#include "platform/capi/crypt_msg.h"
#include "platform/ossl_ptr.h"

namespace capi::internal {

ossl::X509Ptr ToX509(PCCERT_CONTEXT cert);
// A new certificate context of an OpenSSL certificate.
platform::CertContextPtr ToContext(X509* cert);
// Decodes a whole PKCS#7 package; null with CRYPT_E_OSS_ERROR when it is not one.
ossl::Pkcs7Ptr DecodePkcs7(const BYTE* data, DWORD size);
// DER of a package into a caller's buffer (size-query rule), encoded in
// place: no copy of it is made on the way.
BOOL ReturnPkcs7(PKCS7* p7, BYTE* out, DWORD* outSize);

// An octet string that holds bytes it does not own for as long as it lives
// (an encoding reads them where they lie); they are handed back before the
// string is freed.
class BorrowedOctets {
 public:
  BorrowedOctets(ASN1_OCTET_STRING* string, const BYTE* bytes, size_t size);
  ~BorrowedOctets();
  BorrowedOctets(const BorrowedOctets&) = delete;
  BorrowedOctets& operator=(const BorrowedOctets&) = delete;

 private:
  ASN1_OCTET_STRING* string_;
};

// A decoded SignedData whose attached content may be borrowed from the bytes
// it was decoded from; those bytes must outlive it. The borrowed content is
// handed back before the package is freed (members end in reverse order).
struct DecodedSignedData {
  ossl::Pkcs7Ptr p7;
  std::unique_ptr<BorrowedOctets> borrowed;
};
// Decodes a whole package as DecodePkcs7 does. A SignedData whose content is
// one primitive OCTET STRING, every element on the way to it of definite
// length (DER), is decoded without that content, which it then reads where it
// lies in `data`: a large package is not held twice. The result is the same.
DecodedSignedData DecodeSignedData(const BYTE* data, DWORD size);

// Where a message function puts the content it hands back: straight into the
// caller's buffer when that has room for `bound` bytes (the most the content
// can be), else into memory of its own that Finish copies out by the
// size-query rule; with no size pointer the content is dropped. Content
// written into the caller's buffer by a call that then fails is wiped.
class ContentOut {
 public:
  ContentOut(BYTE* out, DWORD* outSize, size_t bound);
  ~ContentOut();
  ContentOut(const ContentOut&) = delete;
  ContentOut& operator=(const ContentOut&) = delete;
  BIO* bio() const { return bio_.get(); }
  BOOL Finish();

 private:
  BYTE* out_;
  DWORD* outSize_;
  bool direct_ = false;
  bool finished_ = false;
  ossl::BioPtr bio_;
};

// The bytes a memory BIO holds.
std::span<unsigned char> MemoryBioBytes(BIO* bio);

// Verifies a SignedData (content from the package or `detached`); writes the
// attached content to `content` (when not null) and fills the signer's
// context (when asked). Last error set on failure.
bool VerifySignedData(PKCS7* p7, DWORD signerIndex, std::optional<std::span<const BYTE>> detached, BIO* content,
                      platform::CertContextPtr* signer);
// Opens an EnvelopedData with a key of a matching certificate of the stores.
bool OpenEnvelope(PKCS7* p7, const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                  platform::CertContextPtr* recipient);
// The same for a CMS EnvelopedData (recipients also by subject key
// identifier); null when the bytes are not a whole one.
ossl::CmsPtr DecodeCmsEnvelope(const BYTE* data, DWORD size);
bool OpenCmsEnvelope(CMS_ContentInfo* cms, const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                     platform::CertContextPtr* recipient);
// An envelope in either form; CRYPT_E_OSS_ERROR when it is neither. The
// content is never longer than the envelope.
bool OpenAnyEnvelope(const BYTE* data, DWORD size, const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                     platform::CertContextPtr* recipient);
// Loads OpenSSL's legacy provider (RC2, DES, RC4) beside the default one, once.
void LoadLegacyCiphers();
// The recipient search of both envelope forms: the first certificate of the
// stores that `listed` names and whose private key is at hand opens the
// envelope through `decrypt` (key and certificate in, content into
// `content`; false when the envelope does not open). Gives that certificate
// to `recipient` (when not null); E_INVALIDARG for a store count without
// stores, NTE_NO_MEMORY without `content`, NTE_BAD_DATA when `decrypt`
// fails, CRYPT_E_NO_DECRYPT_CERT when no certificate fits.
bool OpenForStoreRecipient(const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                           platform::CertContextPtr* recipient, const std::function<bool(X509* cert)>& listed,
                           const std::function<bool(EVP_PKEY* key, X509* cert)>& decrypt);

}  // namespace capi::internal
