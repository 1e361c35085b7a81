// CryptEncryptMessage, CryptDecryptMessage and
// CryptDecryptAndVerifyMessageSignature over PKCS#7 EnvelopedData.
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "buffer_bio.h"
#include "key_internal.h"
#include "msg_internal.h"
#include "platform/capi/capi_handles.h"
#include "platform/capi/cert_store.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

ossl::EvpCipherPtr CipherFor(const char* oid) {
  struct Entry {
    const char* oid;
    const char* name;
    bool legacy;
  };
  static const Entry kCiphers[] = {
      {szOID_NIST_AES128_CBC, "AES-128-CBC", false}, {szOID_NIST_AES192_CBC, "AES-192-CBC", false},
      {szOID_NIST_AES256_CBC, "AES-256-CBC", false}, {szOID_RSA_DES_EDE3_CBC, "DES-EDE3-CBC", false},
      {szOID_OIWSEC_desCBC, "DES-CBC", true},        {szOID_RSA_RC2CBC, "RC2-CBC", true},
      {szOID_RSA_RC4, "RC4", true},
  };
  for (const Entry& entry : kCiphers) {
    if (std::strcmp(entry.oid, oid) != 0) continue;
    if (entry.legacy) LoadLegacyCiphers();
    return ossl::EvpCipherPtr(EVP_CIPHER_fetch(nullptr, entry.name, nullptr));
  }
  return nullptr;
}

// The size of `size` bytes encrypted with `cipher` (every cipher of the
// table: a block cipher adds one to one block of padding).
size_t EncryptedSize(const EVP_CIPHER* cipher, size_t size) {
  const size_t block = static_cast<size_t>(EVP_CIPHER_get_block_size(cipher));
  return block > 1 ? (size / block + 1) * block : size;
}

// What PKCS7_encrypt does, with the envelope written into the caller's buffer
// by the size-query rule: once the recipients' keys are encrypted the
// envelope's size is known (the encrypted content comes last), so the
// content is encrypted straight to its place behind the structure's other
// parts, which are then encoded in front of it.
BOOL EncryptInto(STACK_OF(X509)* recipients, const BYTE* data, size_t size, const EVP_CIPHER* cipher, BYTE* out,
                 DWORD* outSize) {
  ossl::Pkcs7Ptr p7(PKCS7_new());
  if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_enveloped) != 1 || PKCS7_set_cipher(p7.get(), cipher) != 1) {
    return Fail(NTE_FAIL);
  }
  for (int i = 0; i < sk_X509_num(recipients); ++i) {
    if (PKCS7_add_recipient(p7.get(), sk_X509_value(recipients, i)) == nullptr) return Fail(NTE_FAIL);
  }
  const size_t encrypted = EncryptedSize(cipher, size);
  if (encrypted > INT_MAX) return Fail(NTE_BAD_LEN);
  ossl::Asn1OctetStringPtr octets(ASN1_OCTET_STRING_new());
  if (!octets) return Fail(NTE_NO_MEMORY);
  // The sink is set on the caller's buffer once the place is known; until
  // then it takes nothing.
  ossl::BioPtr sink = NewBufferBio(nullptr, 0);
  if (!sink) return Fail(NTE_NO_MEMORY);
  BIO* const chain = PKCS7_dataInit(p7.get(), sink.get());
  if (chain == nullptr) return Fail(NTE_FAIL);
  BIO* const sinkInChain = sink.release();
  const ossl::BioPtr body(chain);
  // The size with the content's length in place (its bytes are not read).
  octets->length = static_cast<int>(encrypted);
  p7->d.enveloped->enc_data->enc_data = octets.get();
  const int length = i2d_PKCS7(p7.get(), nullptr);
  p7->d.enveloped->enc_data->enc_data = nullptr;
  octets->length = 0;
  if (length <= 0 || static_cast<size_t>(length) < encrypted) return Fail(NTE_FAIL);
  const DWORD available = *outSize;
  *outSize = static_cast<DWORD>(length);
  if (out == nullptr) return TRUE;
  if (available < static_cast<DWORD>(length)) return Fail(ERROR_MORE_DATA);
  BYTE* const place = out + (static_cast<size_t>(length) - encrypted);
  if (!SetBufferBio(sinkInChain, place, encrypted)) return Fail(NTE_FAIL);
  while (size > 0) {
    const int step = static_cast<int>(std::min<size_t>(size, 1u << 30));
    if (BIO_write(body.get(), data, step) != step) return Fail(NTE_FAIL);
    data += step;
    size -= static_cast<size_t>(step);
  }
  if (BIO_flush(body.get()) != 1 || BufferBioWritten(sinkInChain) != encrypted) return Fail(NTE_FAIL);
  // The encoding copies the content onto itself: it already lies in place.
  const BorrowedOctets borrowed(octets.get(), place, encrypted);
  p7->d.enveloped->enc_data->enc_data = octets.get();
  unsigned char* end = out;
  const int written = i2d_PKCS7(p7.get(), &end);
  p7->d.enveloped->enc_data->enc_data = nullptr;  // the octets' own owner frees them
  return written == length ? TRUE : Fail(NTE_FAIL);
}

bool Matches(X509* cert, const PKCS7_RECIP_INFO* info) {
  return info->issuer_and_serial != nullptr &&
         X509_NAME_cmp(X509_get_issuer_name(cert), info->issuer_and_serial->issuer) == 0 &&
         ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), info->issuer_and_serial->serial) == 0;
}

}  // namespace

// RC2, DES and RC4 live in OpenSSL's legacy provider; loading it by name
// turns off the implicit default provider, so both are loaded, once, and
// unloaded when the process ends.
void LoadLegacyCiphers() {
  static ossl::OsslProviderPtr defaultProvider(OSSL_PROVIDER_load(nullptr, "default"));
  static ossl::OsslProviderPtr legacyProvider(OSSL_PROVIDER_load(nullptr, "legacy"));
}

bool OpenAnyEnvelope(const BYTE* data, DWORD size, const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                     platform::CertContextPtr* recipient) {
  if (auto p7 = DecodePkcs7(data, size)) return OpenEnvelope(p7.get(), para, content, recipient);
  if (auto cms = DecodeCmsEnvelope(data, size)) return OpenCmsEnvelope(cms.get(), para, content, recipient);
  return Fail(CRYPT_E_OSS_ERROR);
}

bool OpenForStoreRecipient(const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                           platform::CertContextPtr* recipient, const std::function<bool(X509* cert)>& listed,
                           const std::function<bool(EVP_PKEY* key, X509* cert)>& decrypt) {
  if (para.cCertStore > 0 && para.rghCertStore == nullptr) return Fail(E_INVALIDARG);
  LoadLegacyCiphers();
  for (DWORD s = 0; s < para.cCertStore; ++s) {
    platform::CertContextPtr candidate;
    while (platform::NextCertificate(para.rghCertStore[s], candidate)) {
      auto cert = ToX509(candidate.get());
      if (!cert || !listed(cert.get())) continue;
      auto key = CertificatePrivateKey(candidate.get());
      if (!key || !KeyBelongsTo(candidate.get(), *key)) continue;
      if (content == nullptr) return Fail(NTE_NO_MEMORY);
      ERR_clear_error();
      if (!decrypt(key->pkey.get(), cert.get())) {
        ERR_clear_error();
        return Fail(NTE_BAD_DATA);
      }
      if (recipient != nullptr) *recipient = std::move(candidate);
      return true;
    }
  }
  return Fail(CRYPT_E_NO_DECRYPT_CERT);
}

bool OpenEnvelope(PKCS7* p7, const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                  platform::CertContextPtr* recipient) {
  if (!PKCS7_type_is_enveloped(p7)) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  STACK_OF(PKCS7_RECIP_INFO)* infos = p7->d.enveloped->recipientinfo;
  const auto listed = [infos](X509* cert) {
    for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(infos); ++i) {
      if (Matches(cert, sk_PKCS7_RECIP_INFO_value(infos, i))) return true;
    }
    return false;
  };
  return OpenForStoreRecipient(para, content, recipient, listed, [&](EVP_PKEY* key, X509* cert) {
    return PKCS7_decrypt(p7, key, cert, content, PKCS7_BINARY) == 1;
  });
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CryptEncryptMessage(PCRYPT_ENCRYPT_MESSAGE_PARA pEncryptPara, DWORD cRecipientCert,
                         PCCERT_CONTEXT rgpRecipientCert[], const BYTE* pbToBeEncrypted, DWORD cbToBeEncrypted,
                         BYTE* pbEncryptedBlob, DWORD* pcbEncryptedBlob) {
  if (pEncryptPara == nullptr || pcbEncryptedBlob == nullptr || cRecipientCert == 0 || rgpRecipientCert == nullptr ||
      pEncryptPara->ContentEncryptionAlgorithm.pszObjId == nullptr ||
      (pbToBeEncrypted == nullptr && cbToBeEncrypted != 0) || pEncryptPara->dwInnerContentType != 0) {
    return Fail(E_INVALIDARG);
  }
  auto cipher = CipherFor(pEncryptPara->ContentEncryptionAlgorithm.pszObjId);
  if (!cipher) return Fail(CRYPT_E_UNKNOWN_ALGO);
  ossl::X509StackPtr recipients(sk_X509_new_null());
  if (!recipients) return Fail(NTE_NO_MEMORY);
  for (DWORD i = 0; i < cRecipientCert; ++i) {
    auto cert = ToX509(rgpRecipientCert[i]);
    if (!cert) return Fail(E_INVALIDARG);
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (key == nullptr || !EVP_PKEY_is_a(key, "RSA")) return Fail(NTE_BAD_ALGID);
    if (sk_X509_push(recipients.get(), cert.get()) <= 0) return Fail(NTE_NO_MEMORY);
    cert.release();
  }
  ERR_clear_error();
  const BOOL made = EncryptInto(recipients.get(), pbToBeEncrypted, cbToBeEncrypted, cipher.get(), pbEncryptedBlob,
                                pcbEncryptedBlob);
  ERR_clear_error();
  return made;
}

BOOL CryptDecryptMessage(PCRYPT_DECRYPT_MESSAGE_PARA pDecryptPara, const BYTE* pbEncryptedBlob,
                         DWORD cbEncryptedBlob, BYTE* pbDecrypted, DWORD* pcbDecrypted, PCCERT_CONTEXT* ppXchgCert) {
  if (ppXchgCert != nullptr) *ppXchgCert = nullptr;
  if (pDecryptPara == nullptr) return Fail(E_INVALIDARG);
  // The content is never longer than the envelope.
  ContentOut content(pbDecrypted, pcbDecrypted, cbEncryptedBlob);
  if (!content.bio()) return Fail(NTE_NO_MEMORY);
  platform::CertContextPtr recipient;
  if (!OpenAnyEnvelope(pbEncryptedBlob, cbEncryptedBlob, *pDecryptPara, content.bio(), &recipient)) return FALSE;
  const BOOL ok = content.Finish();
  if (ok && ppXchgCert != nullptr) *ppXchgCert = recipient.release();
  return ok;
}

BOOL CryptDecryptAndVerifyMessageSignature(PCRYPT_DECRYPT_MESSAGE_PARA pDecryptPara,
                                           PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                           const BYTE* pbEncryptedBlob, DWORD cbEncryptedBlob, BYTE* pbDecrypted,
                                           DWORD* pcbDecrypted, PCCERT_CONTEXT* ppXchgCert,
                                           PCCERT_CONTEXT* ppSignerCert) {
  if (ppXchgCert != nullptr) *ppXchgCert = nullptr;
  if (ppSignerCert != nullptr) *ppSignerCert = nullptr;
  if (pDecryptPara == nullptr || pVerifyPara == nullptr || pVerifyPara->pfnGetSignerCertificate != nullptr) {
    return Fail(E_INVALIDARG);
  }
  // A caller's buffer with room for the whole envelope first takes the
  // inner package, then the content in its place (the decoded package keeps
  // its own copy of what it verifies); otherwise both go through memory of
  // their own.
  const bool inPlace = pbDecrypted != nullptr && pcbDecrypted != nullptr && *pcbDecrypted >= cbEncryptedBlob;
  ossl::BioPtr innerBio = inPlace ? NewBufferBio(pbDecrypted, *pcbDecrypted) : ossl::BioPtr(BIO_new(BIO_s_mem()));
  if (!innerBio) return Fail(NTE_NO_MEMORY);
  platform::CertContextPtr recipient;
  const bool opened = OpenAnyEnvelope(pbEncryptedBlob, cbEncryptedBlob, *pDecryptPara, innerBio.get(), &recipient);
  const std::span<unsigned char> inner =
      inPlace ? std::span<unsigned char>(pbDecrypted, BufferBioWritten(innerBio.get())) : MemoryBioBytes(innerBio.get());
  if (!opened) {
    OPENSSL_cleanse(inner.data(), inner.size());
    return FALSE;
  }
  platform::CertContextPtr signer;
  size_t contentSize = 0;
  BOOL ok = TRUE;
  {
    auto signedData = DecodePkcs7(inner.data(), static_cast<DWORD>(inner.size()));
    if (inPlace) {
      const ossl::BioPtr contentBio = NewBufferBio(pbDecrypted, *pcbDecrypted);
      ok = contentBio && signedData &&
           VerifySignedData(signedData.get(), dwSignerIndex, std::nullopt, contentBio.get(),
                            ppSignerCert != nullptr ? &signer : nullptr);
      if (contentBio) contentSize = BufferBioWritten(contentBio.get());
      if (!contentBio) SetLastError(NTE_NO_MEMORY);
    } else {
      ContentOut content(pbDecrypted, pcbDecrypted, SIZE_MAX);
      ok = content.bio() && signedData &&
           VerifySignedData(signedData.get(), dwSignerIndex, std::nullopt, content.bio(),
                            ppSignerCert != nullptr ? &signer : nullptr);
      if (!content.bio()) SetLastError(NTE_NO_MEMORY);
      if (ok) ok = content.Finish();
    }
  }
  if (inPlace) {
    // What is left of the inner package behind the content, or everything
    // written when the call fails.
    const size_t keep = ok ? contentSize : 0;
    const size_t written = std::max(inner.size(), contentSize);
    if (written > keep) OPENSSL_cleanse(pbDecrypted + keep, written - keep);
    if (ok) *pcbDecrypted = static_cast<DWORD>(contentSize);
  } else {
    OPENSSL_cleanse(inner.data(), inner.size());
  }
  // The contexts not handed out are freed on the way out; a free leaves
  // the last error as it is.
  if (ok && ppXchgCert != nullptr) *ppXchgCert = recipient.release();
  if (ok && ppSignerCert != nullptr) *ppSignerCert = signer.release();
  return ok;
}

}  // extern "C"
