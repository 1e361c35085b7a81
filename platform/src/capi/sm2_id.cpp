#include "sm2_id.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "der_reader.h"
#include "platform/ossl_ptr.h"

namespace capi::internal {
namespace {

constexpr char kSignerId[] = "1234567812345678";

}  // namespace

void UseSm2SignerId(X509* cert) {
  if (cert == nullptr || X509_get_signature_nid(cert) != NID_SM2_with_SM3) return;
  ossl::Asn1OctetStringPtr id(ASN1_OCTET_STRING_new());
  if (!id ||
      ASN1_OCTET_STRING_set(id.get(), reinterpret_cast<const unsigned char*>(kSignerId), sizeof kSignerId - 1) != 1) {
    return;
  }
  X509_set0_distinguishing_id(cert, id.release());  // takes ownership
}

bool IsSm2Signed(const X509_CRL* crl) { return X509_CRL_get_signature_nid(crl) == NID_SM2_with_SM3; }

bool VerifySm2Crl(X509_CRL* crl, EVP_PKEY* issuerKey) {
  if (crl == nullptr || issuerKey == nullptr) return false;
  const std::vector<unsigned char> encoded = ossl::I2dToVector(i2d_X509_CRL, crl);
  if (encoded.empty()) return false;
  bool ok = false;
  der::Reader top(encoded.data(), encoded.size());
  der::Tlv list, tbs, algorithm, signature;
  if (top.NextIf(der::kTagSequence, list)) {
    der::Reader fields(list);
    if (fields.NextIf(der::kTagSequence, tbs) && fields.NextIf(der::kTagSequence, algorithm) &&
        fields.NextIf(der::kTagBitString, signature) && signature.length > 1 && signature.content[0] == 0) {
      ossl::EvpPkeyCtxPtr pctx(EVP_PKEY_CTX_new(issuerKey, nullptr));
      ossl::EvpMdCtxPtr md(EVP_MD_CTX_new());  // released before the key context it borrows
      if (md && pctx &&
          EVP_PKEY_CTX_set1_id(pctx.get(), reinterpret_cast<const unsigned char*>(kSignerId), sizeof kSignerId - 1) ==
              1) {
        EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
        ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, issuerKey) == 1 &&
             EVP_DigestVerify(md.get(), signature.content + 1, signature.length - 1, tbs.start, tbs.total()) == 1;
      }
    }
  }
  ERR_clear_error();
  return ok;
}

bool VerifyCrlSignature(X509_CRL* crl, EVP_PKEY* issuerKey) {
  if (IsSm2Signed(crl)) return VerifySm2Crl(crl, issuerKey);
  bool ok = issuerKey && X509_CRL_verify(crl, issuerKey) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace capi::internal
