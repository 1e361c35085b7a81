// CryptSignMessage and the signature checks of PKCS#7 SignedData packages.
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <algorithm>
#include <climits>
#include <string>

#include "buffer_bio.h"
#include "key_internal.h"
#include "msg_internal.h"
#include "platform/capi/cert_context.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

bool ValidBlocks(DWORD count, const BYTE* blocks[], const DWORD sizes[]) {
  if (count > 0 && (blocks == nullptr || sizes == nullptr)) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (blocks[i] == nullptr && sizes[i] != 0) return false;
  }
  return true;
}

bool JoinBlocks(DWORD count, const BYTE* blocks[], const DWORD sizes[], std::string& out) {
  out.clear();
  if (!ValidBlocks(count, blocks, sizes)) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (sizes[i] != 0) out.append(reinterpret_cast<const char*>(blocks[i]), sizes[i]);
  }
  return true;
}

// Writes every byte of [data, data + size) to `bio`.
bool WriteAll(BIO* bio, const BYTE* data, size_t size) {
  while (size > 0) {
    const int step = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (BIO_write(bio, data, step) != step) return false;
    data += step;
    size -= static_cast<size_t>(step);
  }
  return true;
}

}  // namespace

ContentOut::ContentOut(BYTE* out, DWORD* outSize, size_t bound) : out_(out), outSize_(outSize) {
  if (outSize == nullptr) {
    bio_.reset(BIO_new(BIO_s_null()));
    return;
  }
  direct_ = out != nullptr && *outSize >= bound;
  bio_ = direct_ ? NewBufferBio(out, *outSize) : ossl::BioPtr(BIO_new(BIO_s_mem()));
}

ContentOut::~ContentOut() {
  if (!bio_ || outSize_ == nullptr) return;
  if (direct_) {
    if (!finished_) OPENSSL_cleanse(out_, BufferBioWritten(bio_.get()));
  } else {
    const std::span<unsigned char> held = MemoryBioBytes(bio_.get());
    OPENSSL_cleanse(held.data(), held.size());
  }
}

BOOL ContentOut::Finish() {
  finished_ = true;
  if (outSize_ == nullptr) return TRUE;
  if (direct_) {
    *outSize_ = static_cast<DWORD>(BufferBioWritten(bio_.get()));
    return TRUE;
  }
  const std::span<unsigned char> held = MemoryBioBytes(bio_.get());
  finished_ = ReturnBytes(held.data(), held.size(), out_, outSize_) != FALSE;
  return finished_ ? TRUE : FALSE;
}

std::span<unsigned char> MemoryBioBytes(BIO* bio) {
  char* bytes = nullptr;
  const long length = bio != nullptr ? BIO_get_mem_data(bio, &bytes) : 0;
  if (bytes == nullptr || length <= 0) return {};
  return {reinterpret_cast<unsigned char*>(bytes), static_cast<size_t>(length)};
}

ossl::X509Ptr ToX509(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pbCertEncoded == nullptr) return nullptr;
  const unsigned char* p = cert->pbCertEncoded;
  return ossl::X509Ptr(d2i_X509(nullptr, &p, cert->cbCertEncoded));
}

platform::CertContextPtr ToContext(X509* cert) {
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509, cert);
  if (der.empty()) return nullptr;
  return platform::CertContextPtr(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                               static_cast<DWORD>(der.size())));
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
  if (outSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const int length = i2d_PKCS7(p7, nullptr);
  if (length <= 0) return Fail(NTE_FAIL);
  const DWORD available = *outSize;
  *outSize = static_cast<DWORD>(length);
  if (out == nullptr) return TRUE;
  if (available < static_cast<DWORD>(length)) return Fail(ERROR_MORE_DATA);
  unsigned char* end = out;
  if (i2d_PKCS7(p7, &end) != length) return Fail(NTE_FAIL);
  return TRUE;
}

BorrowedOctets::BorrowedOctets(ASN1_OCTET_STRING* string, const BYTE* bytes, size_t size) : string_(string) {
  OPENSSL_free(string_->data);
  string_->data = const_cast<BYTE*>(bytes);
  string_->length = static_cast<int>(size);
}

BorrowedOctets::~BorrowedOctets() {
  string_->data = nullptr;
  string_->length = 0;
}

bool VerifySignedData(PKCS7* p7, DWORD signerIndex, std::optional<std::span<const BYTE>> detached, BIO* content,
                      platform::CertContextPtr* signer) {
  if (!PKCS7_type_is_signed(p7)) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
  const int count = infos != nullptr ? sk_PKCS7_SIGNER_INFO_num(infos) : 0;
  if (count <= 0 || signerIndex >= static_cast<DWORD>(count)) return Fail(CRYPT_E_NO_SIGNER);
  const bool isDetached = PKCS7_get_detached(p7) != 0;
  if (detached.has_value() != isDetached) return Fail(CRYPT_E_UNEXPECTED_MSG_TYPE);
  ossl::BioPtr in;
  if (detached) {
    if (detached->size() > INT_MAX) return Fail(NTE_BAD_LEN);
    in.reset(BIO_new_mem_buf(detached->empty() ? reinterpret_cast<const BYTE*>("") : detached->data(),
                             static_cast<int>(detached->size())));
    if (!in) return Fail(NTE_NO_MEMORY);
  }
  // Only the signer asked for is checked, whatever the others carry.
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, static_cast<int>(signerIndex));
  X509* signerCert = PKCS7_cert_from_signer_info(p7, info);  // held by the package
  if (signerCert == nullptr) {
    ERR_clear_error();
    return Fail(CRYPT_E_SIGNER_NOT_FOUND);
  }
  // The content runs through a digest of each algorithm the package names
  // (the chain takes over the detached content's reader), then the signer's
  // signature is checked against its digest. The chain is the caller's
  // business (CertGetCertificateChain).
  ossl::BioPtr digests(PKCS7_dataInit(p7, in.get()));
  if (!digests) {
    ERR_clear_error();
    return Fail(NTE_BAD_SIGNATURE);
  }
  static_cast<void>(in.release());
  unsigned char buffer[16384];
  bool copied = true;
  int got = 0;
  while ((got = BIO_read(digests.get(), buffer, sizeof buffer)) > 0) {
    if (content != nullptr && copied) copied = BIO_write(content, buffer, got) == got;
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  if (!copied) return Fail(NTE_NO_MEMORY);
  if (PKCS7_signatureVerify(digests.get(), p7, info, signerCert) != 1) {
    ERR_clear_error();
    return Fail(NTE_BAD_SIGNATURE);
  }
  if (signer != nullptr) {
    *signer = ToContext(signerCert);
    if (!*signer) return false;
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
  if (!ValidBlocks(cToBeSigned, rgpbToBeSigned, rgcbToBeSigned)) return Fail(E_INVALIDARG);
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
  // The blocks go through the digest one after another as for a detached
  // signature, never joined nor kept. An attached package then takes the
  // content where it lies (several blocks joined) for its encoding only.
  PKCS7_set_detached(p7.get(), 1);
  ossl::BioPtr body(PKCS7_dataInit(p7.get(), nullptr));
  bool written = body != nullptr;
  for (DWORD i = 0; written && i < cToBeSigned; ++i) written = WriteAll(body.get(), rgpbToBeSigned[i], rgcbToBeSigned[i]);
  if (!written || BIO_flush(body.get()) != 1 || PKCS7_dataFinal(p7.get(), body.get()) != 1) {
    ERR_clear_error();
    return Fail(NTE_FAIL);
  }
  body.reset();
  if (fDetachedSignature) return ReturnPkcs7(p7.get(), pbSignedBlob, pcbSignedBlob);
  std::string joined;
  const BYTE* content = cToBeSigned == 1 ? rgpbToBeSigned[0] : nullptr;
  size_t contentSize = cToBeSigned == 1 ? rgcbToBeSigned[0] : 0;
  if (cToBeSigned != 1) {
    JoinBlocks(cToBeSigned, rgpbToBeSigned, rgcbToBeSigned, joined);
    content = reinterpret_cast<const BYTE*>(joined.data());
    contentSize = joined.size();
  }
  if (contentSize > INT_MAX) return Fail(NTE_BAD_LEN);
  ossl::Asn1OctetStringPtr octets(ASN1_OCTET_STRING_new());
  if (!octets) return Fail(NTE_NO_MEMORY);
  const BorrowedOctets borrowed(octets.get(), content, contentSize);
  PKCS7_set_detached(p7.get(), 0);
  p7->d.sign->contents->d.data = octets.get();
  const BOOL returned = ReturnPkcs7(p7.get(), pbSignedBlob, pcbSignedBlob);
  p7->d.sign->contents->d.data = nullptr;  // the octets' own owner frees them
  return returned;
}

BOOL CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                 const BYTE* pbSignedBlob, DWORD cbSignedBlob, BYTE* pbDecoded, DWORD* pcbDecoded,
                                 PCCERT_CONTEXT* ppSignerCert) {
  if (ppSignerCert != nullptr) *ppSignerCert = nullptr;
  if (pVerifyPara == nullptr || pVerifyPara->pfnGetSignerCertificate != nullptr) return Fail(E_INVALIDARG);
  const DecodedSignedData decoded = DecodeSignedData(pbSignedBlob, cbSignedBlob);
  if (!decoded.p7) return FALSE;
  // The content lies inside the package: never longer than it. Where it is
  // read from the package itself and written to the same buffer, each piece
  // is read before its place is written, which never lies past it.
  ContentOut content(pbDecoded, pcbDecoded, cbSignedBlob);
  if (!content.bio()) return Fail(NTE_NO_MEMORY);
  platform::CertContextPtr signer;
  if (!VerifySignedData(decoded.p7.get(), dwSignerIndex, std::nullopt, content.bio(),
                        ppSignerCert != nullptr ? &signer : nullptr)) {
    return FALSE;
  }
  if (!content.Finish()) return FALSE;  // the signer's context goes with the call
  if (ppSignerCert != nullptr) *ppSignerCert = signer.release();
  return TRUE;
}

BOOL CryptVerifyDetachedMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA pVerifyPara, DWORD dwSignerIndex,
                                         const BYTE* pbDetachedSignBlob, DWORD cbDetachedSignBlob,
                                         DWORD cToBeSigned, const BYTE* rgpbToBeSigned[], DWORD rgcbToBeSigned[],
                                         PCCERT_CONTEXT* ppSignerCert) {
  if (ppSignerCert != nullptr) *ppSignerCert = nullptr;
  if (pVerifyPara == nullptr || pVerifyPara->pfnGetSignerCertificate != nullptr) return Fail(E_INVALIDARG);
  if (!ValidBlocks(cToBeSigned, rgpbToBeSigned, rgcbToBeSigned)) return Fail(E_INVALIDARG);
  // One block is read where it lies; several are joined first.
  std::string joined;
  std::span<const BYTE> data;
  if (cToBeSigned == 1) {
    data = std::span<const BYTE>(rgpbToBeSigned[0], rgcbToBeSigned[0]);
  } else {
    JoinBlocks(cToBeSigned, rgpbToBeSigned, rgcbToBeSigned, joined);
    data = std::span<const BYTE>(reinterpret_cast<const BYTE*>(joined.data()), joined.size());
  }
  const DecodedSignedData decoded = DecodeSignedData(pbDetachedSignBlob, cbDetachedSignBlob);
  if (!decoded.p7) return FALSE;
  platform::CertContextPtr signer;
  if (!VerifySignedData(decoded.p7.get(), dwSignerIndex, data, nullptr,
                        ppSignerCert != nullptr ? &signer : nullptr)) {
    return FALSE;
  }
  if (ppSignerCert != nullptr) *ppSignerCert = signer.release();
  return TRUE;
}

}  // extern "C"
