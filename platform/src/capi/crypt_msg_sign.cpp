// CryptSignMessage and the signature checks of PKCS#7 SignedData packages.
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <string>

#include "key_internal.h"
#include "msg_internal.h"
#include "platform/capi/cert_context.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

bool JoinBlocks(DWORD count, const BYTE* blocks[], const DWORD sizes[], std::string& out) {
  out.clear();
  if (count > 0 && (blocks == nullptr || sizes == nullptr)) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (blocks[i] == nullptr && sizes[i] != 0) return false;
    if (sizes[i] != 0) out.append(reinterpret_cast<const char*>(blocks[i]), sizes[i]);
  }
  return true;
}

}  // namespace

ossl::X509Ptr ToX509(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pbCertEncoded == nullptr) return nullptr;
  const unsigned char* p = cert->pbCertEncoded;
  return ossl::X509Ptr(d2i_X509(nullptr, &p, cert->cbCertEncoded));
}

PCCERT_CONTEXT ToContext(X509* cert) {
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509, cert);
  if (der.empty()) return nullptr;
  return CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                      static_cast<DWORD>(der.size()));
}

ossl::Pkcs7Ptr DecodePkcs7(const BYTE* data, DWORD size) {
  if (data == nullptr || size == 0) {
    SetLastError(CRYPT_E_OSS_ERROR);
    return nullptr;
  }
  const unsigned char* p = data;
  ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, size));
  if (!p7 || p != data + size) {
    SetLastError(CRYPT_E_OSS_ERROR);
    return nullptr;
  }
  return p7;
}

BOOL ReturnPkcs7(PKCS7* p7, BYTE* out, DWORD* outSize) {
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_PKCS7, p7);
  if (der.empty()) return Fail(NTE_FAIL);
  return ReturnBytes(der.data(), der.size(), out, outSize);
}

bool VerifySignedData(PKCS7* p7, DWORD signerIndex, const std::string* detached, std::string& content,
                      PCCERT_CONTEXT* signer) {
  if (!PKCS7_type_is_signed(p7)) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
  if (infos == nullptr || sk_PKCS7_SIGNER_INFO_num(infos) == 0) return Fail(CRYPT_E_NO_SIGNER);
  if (signerIndex != 0 || sk_PKCS7_SIGNER_INFO_num(infos) != 1) return Fail(CRYPT_E_NO_SIGNER);
  const bool isDetached = PKCS7_get_detached(p7) != 0;
  if ((detached != nullptr) != isDetached) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  ossl::BioPtr in;
  if (detached != nullptr) {
    in.reset(BIO_new_mem_buf(detached->data(), static_cast<int>(detached->size())));
    if (!in) return Fail(NTE_NO_MEMORY);
  }
  ossl::BioPtr out(BIO_new(BIO_s_mem()));
  ossl::X509StorePtr store(X509_STORE_new());
  if (!out || !store) return Fail(NTE_NO_MEMORY);
  ossl::X509BorrowedStackPtr signers(PKCS7_get0_signers(p7, nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) == 0) return Fail(CRYPT_E_SIGNER_NOT_FOUND);
  X509* signerCert = sk_X509_value(signers.get(), 0);
  X509_up_ref(signerCert);
  ossl::X509Ptr signerOwned(signerCert);
  signers.reset();
  ERR_clear_error();
  // The chain is the caller's business (CertGetCertificateChain); here only the signature.
  if (PKCS7_verify(p7, nullptr, store.get(), in.get(), out.get(), PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    ERR_clear_error();
    return Fail(NTE_BAD_SIGNATURE);
  }
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(out.get(), &bytes);
  content.assign(bytes != nullptr ? bytes : "", length > 0 ? static_cast<size_t>(length) : 0);
  if (signer != nullptr) {
    *signer = ToContext(signerCert);
    if (*signer == nullptr) return false;
  }
  return true;
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CryptSignMessage(PCRYPT_SIGN_MESSAGE_PARA pSignPara, BOOL fDetachedSignature, DWORD cToBeSigned,
                      const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[], BYTE* pbSignedBlob,
                      DWORD* pcbSignedBlob) {
  if (pSignPara == nullptr || pcbSignedBlob == nullptr || pSignPara->pSigningCert == nullptr ||
      pSignPara->HashAlgorithm.pszObjId == nullptr) {
    return Fail(E_INVALIDARG);
  }
  if (pSignPara->cAuthAttr != 0 || pSignPara->cUnauthAttr != 0 || pSignPara->cMsgCrl != 0 ||
      pSignPara->dwInnerContentType != 0 || (pSignPara->cMsgCert > 0 && pSignPara->rgpMsgCert == nullptr)) {
    return Fail(E_INVALIDARG);
  }
  std::string data;
  if (!JoinBlocks(cToBeSigned, rgpbToBeSigned, rgcbToBeSigned, data)) return Fail(E_INVALIDARG);
  ossl::Asn1ObjectPtr digestOid(OBJ_txt2obj(pSignPara->HashAlgorithm.pszObjId, 1));
  const EVP_MD* md = digestOid ? EVP_get_digestbyobj(digestOid.get()) : nullptr;
  if (md == nullptr) return Fail(CRYPT_E_UNKNOWN_ALGO);
  auto key = CertificatePrivateKey(pSignPara->pSigningCert);
  if (!key) return Fail(CRYPT_E_NO_KEY_PROPERTY);
  if (!EVP_PKEY_is_a(key->pkey.get(), "RSA")) return Fail(NTE_BAD_ALGID);
  if (!KeyBelongsTo(pSignPara->pSigningCert, *key)) return Fail(NTE_BAD_PUBLIC_KEY);
  auto signer = ToX509(pSignPara->pSigningCert);
  if (!signer) return Fail(CRYPT_E_ASN1_BADTAG);

  ossl::Pkcs7Ptr p7(PKCS7_new());
  if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_signed) != 1 || PKCS7_content_new(p7.get(), NID_pkcs7_data) != 1) {
    return Fail(NTE_NO_MEMORY);
  }
  PKCS7_SIGNER_INFO* info = PKCS7_add_signature(p7.get(), signer.get(), key->pkey.get(), md);
  if (info == nullptr) return Fail(NTE_BAD_KEY);
  for (DWORD i = 0; i < pSignPara->cMsgCert; ++i) {
    auto cert = ToX509(pSignPara->rgpMsgCert[i]);
    if (!cert || PKCS7_add_certificate(p7.get(), cert.get()) != 1) return Fail(CRYPT_E_ASN1_BADTAG);
  }
  if (fDetachedSignature) PKCS7_set_detached(p7.get(), 1);
  ossl::BioPtr body(PKCS7_dataInit(p7.get(), nullptr));
  if (!body || (data.size() > 0 && BIO_write(body.get(), data.data(), static_cast<int>(data.size())) !=
                                        static_cast<int>(data.size())) ||
      BIO_flush(body.get()) != 1 || PKCS7_dataFinal(p7.get(), body.get()) != 1) {
    ERR_clear_error();
    return Fail(NTE_FAIL);
  }
  return ReturnPkcs7(p7.get(), pbSignedBlob, pcbSignedBlob);
}

BOOL CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                 const BYTE* pbSignedBlob, DWORD cbSignedBlob, BYTE* pbDecoded, DWORD* pcbDecoded,
                                 PCCERT_CONTEXT* ppSignerCert) {
  if (ppSignerCert != nullptr) *ppSignerCert = nullptr;
  if (pVerifyPara == nullptr || pVerifyPara->pfnGetSignerCertificate != nullptr) return Fail(E_INVALIDARG);
  auto p7 = DecodePkcs7(pbSignedBlob, cbSignedBlob);
  if (!p7) return FALSE;
  std::string content;
  PCCERT_CONTEXT signer = nullptr;
  if (!VerifySignedData(p7.get(), dwSignerIndex, nullptr, content, ppSignerCert != nullptr ? &signer : nullptr)) {
    return FALSE;
  }
  if (pcbDecoded != nullptr &&
      !ReturnBytes(reinterpret_cast<const BYTE*>(content.data()), content.size(), pbDecoded, pcbDecoded)) {
    const DWORD error = GetLastError();
    if (signer != nullptr) CertFreeCertificateContext(signer);
    return Fail(error);
  }
  if (ppSignerCert != nullptr) *ppSignerCert = signer;
  return TRUE;
}

BOOL CryptVerifyDetachedMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                         const BYTE* pbDetachedSignBlob, DWORD cbDetachedSignBlob,
                                         DWORD cToBeSigned, const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[],
                                         PCCERT_CONTEXT* ppSignerCert) {
  if (ppSignerCert != nullptr) *ppSignerCert = nullptr;
  if (pVerifyPara == nullptr || pVerifyPara->pfnGetSignerCertificate != nullptr) return Fail(E_INVALIDARG);
  std::string data;
  if (!JoinBlocks(cToBeSigned, rgpbToBeSigned, rgcbToBeSigned, data)) return Fail(E_INVALIDARG);
  auto p7 = DecodePkcs7(pbDetachedSignBlob, cbDetachedSignBlob);
  if (!p7) return FALSE;
  std::string content;
  return VerifySignedData(p7.get(), dwSignerIndex, &data, content, ppSignerCert) ? TRUE : FALSE;
}

}  // extern "C"
