// CryptEncryptMessage, CryptDecryptMessage and
// CryptDecryptAndVerifyMessageSignature over PKCS#7 EnvelopedData.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>

#include <cstring>
#include <string>

#include "key_internal.h"
#include "msg_internal.h"
#include "platform/capi/cert_context.h"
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

bool OpenAnyEnvelope(const BYTE* data, DWORD size, const CRYPT_DECRYPT_MESSAGE_PARA& para, std::string& content,
                     PCCERT_CONTEXT* recipient) {
  if (auto p7 = DecodePkcs7(data, size)) return OpenEnvelope(p7.get(), para, content, recipient);
  if (auto cms = DecodeCmsEnvelope(data, size)) return OpenCmsEnvelope(cms.get(), para, content, recipient);
  return Fail(CRYPT_E_OSS_ERROR);
}

bool OpenEnvelope(PKCS7* p7, const CRYPT_DECRYPT_MESSAGE_PARA& para, std::string& content, PCCERT_CONTEXT* recipient) {
  if (!PKCS7_type_is_enveloped(p7)) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  if (para.cCertStore > 0 && para.rghCertStore == nullptr) return Fail(E_INVALIDARG);
  STACK_OF(PKCS7_RECIP_INFO)* infos = p7->d.enveloped->recipientinfo;
  LoadLegacyCiphers();
  for (DWORD s = 0; s < para.cCertStore; ++s) {
    PCCERT_CONTEXT candidate = nullptr;
    while ((candidate = CertEnumCertificatesInStore(para.rghCertStore[s], candidate)) != nullptr) {
      auto cert = ToX509(candidate);
      if (!cert) continue;
      bool listed = false;
      for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(infos) && !listed; ++i) {
        listed = Matches(cert.get(), sk_PKCS7_RECIP_INFO_value(infos, i));
      }
      if (!listed) continue;
      auto key = CertificatePrivateKey(candidate);
      if (!key || !KeyBelongsTo(candidate, *key)) continue;
      ossl::BioPtr out(BIO_new(BIO_s_mem()));
      if (!out) {
        CertFreeCertificateContext(candidate);
        return Fail(NTE_NO_MEMORY);
      }
      ERR_clear_error();
      if (PKCS7_decrypt(p7, key->pkey.get(), cert.get(), out.get(), PKCS7_BINARY) != 1) {
        ERR_clear_error();
        CertFreeCertificateContext(candidate);
        return Fail(NTE_BAD_DATA);
      }
      char* bytes = nullptr;
      const long length = BIO_get_mem_data(out.get(), &bytes);
      content.assign(bytes != nullptr ? bytes : "", length > 0 ? static_cast<size_t>(length) : 0);
      if (recipient != nullptr) {
        *recipient = candidate;
      } else {
        CertFreeCertificateContext(candidate);
      }
      return true;
    }
  }
  return Fail(CRYPT_E_NO_DECRYPT_CERT);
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
  ossl::BioPtr in(BIO_new_mem_buf(cbToBeEncrypted > 0 ? pbToBeEncrypted : reinterpret_cast<const BYTE*>(""),
                                  static_cast<int>(cbToBeEncrypted)));
  if (!in) return Fail(NTE_NO_MEMORY);
  ERR_clear_error();
  ossl::Pkcs7Ptr p7(PKCS7_encrypt(recipients.get(), in.get(), cipher.get(), PKCS7_BINARY));
  if (!p7) {
    ERR_clear_error();
    return Fail(NTE_FAIL);
  }
  return ReturnPkcs7(p7.get(), pbEncryptedBlob, pcbEncryptedBlob);
}

BOOL CryptDecryptMessage(PCRYPT_DECRYPT_MESSAGE_PARA pDecryptPara, const BYTE* pbEncryptedBlob,
                         DWORD cbEncryptedBlob, BYTE* pbDecrypted, DWORD* pcbDecrypted, PCCERT_CONTEXT* ppXchgCert) {
  if (ppXchgCert != nullptr) *ppXchgCert = nullptr;
  if (pDecryptPara == nullptr) return Fail(E_INVALIDARG);
  std::string content;
  PCCERT_CONTEXT recipient = nullptr;
  if (!OpenAnyEnvelope(pbEncryptedBlob, cbEncryptedBlob, *pDecryptPara, content, &recipient)) return FALSE;
  BOOL ok = TRUE;
  if (pcbDecrypted != nullptr) {
    ok = ReturnBytes(reinterpret_cast<const BYTE*>(content.data()), content.size(), pbDecrypted, pcbDecrypted);
  }
  OPENSSL_cleanse(content.data(), content.size());
  if (ok && ppXchgCert != nullptr) {
    *ppXchgCert = recipient;
  } else {
    const DWORD error = GetLastError();
    CertFreeCertificateContext(recipient);
    SetLastError(error);
  }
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
  std::string inner;
  PCCERT_CONTEXT recipient = nullptr;
  if (!OpenAnyEnvelope(pbEncryptedBlob, cbEncryptedBlob, *pDecryptPara, inner, &recipient)) return FALSE;
  auto signedData = DecodePkcs7(reinterpret_cast<const BYTE*>(inner.data()), static_cast<DWORD>(inner.size()));
  std::string content;
  PCCERT_CONTEXT signer = nullptr;
  BOOL ok = signedData && VerifySignedData(signedData.get(), dwSignerIndex, nullptr, content,
                                           ppSignerCert != nullptr ? &signer : nullptr);
  if (ok && pcbDecrypted != nullptr) {
    ok = ReturnBytes(reinterpret_cast<const BYTE*>(content.data()), content.size(), pbDecrypted, pcbDecrypted);
  }
  OPENSSL_cleanse(inner.data(), inner.size());
  OPENSSL_cleanse(content.data(), content.size());
  const DWORD error = GetLastError();
  if (ok && ppXchgCert != nullptr) {
    *ppXchgCert = recipient;
  } else {
    CertFreeCertificateContext(recipient);
  }
  if (ok && ppSignerCert != nullptr) {
    *ppSignerCert = signer;
  } else if (signer != nullptr) {
    CertFreeCertificateContext(signer);
  }
  if (!ok) SetLastError(error);
  return ok;
}

}  // extern "C"
