// Envelopes that PKCS#7 cannot describe: CMS EnvelopedData whose recipient
// is named by subject key identifier (`openssl cms -encrypt -keyid`). The
// recipient is found among the stores' certificates either way.
#include <openssl/cms.h>
#include <openssl/err.h>

#include "key_internal.h"
#include "msg_internal.h"
#include "platform/capi/cert_context.h"
#include "platform/capi/cert_store.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

bool Lists(CMS_ContentInfo* cms, X509* cert) {
  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
  for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
    CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
    if (CMS_RecipientInfo_type(info) == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(info, cert) == 0)
      return true;
  }
  return false;
}

}  // namespace

ossl::CmsPtr DecodeCmsEnvelope(const BYTE* data, DWORD size) {
  if (data == nullptr || size == 0) return nullptr;
  const unsigned char* p = data;
  ossl::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, size));
  if (!cms || p != data + size || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) cms.reset();
  ERR_clear_error();
  return cms;
}

bool OpenCmsEnvelope(CMS_ContentInfo* cms, const CRYPT_DECRYPT_MESSAGE_PARA& para, BIO* content,
                     PCCERT_CONTEXT* recipient) {
  if (para.cCertStore > 0 && para.rghCertStore == nullptr) return Fail(E_INVALIDARG);
  LoadLegacyCiphers();
  for (DWORD s = 0; s < para.cCertStore; ++s) {
    PCCERT_CONTEXT candidate = nullptr;
    while ((candidate = CertEnumCertificatesInStore(para.rghCertStore[s], candidate)) != nullptr) {
      auto cert = ToX509(candidate);
      if (!cert || !Lists(cms, cert.get())) continue;
      auto key = CertificatePrivateKey(candidate);
      if (!key || !KeyBelongsTo(candidate, *key)) continue;
      if (content == nullptr) {
        CertFreeCertificateContext(candidate);
        return Fail(NTE_NO_MEMORY);
      }
      ERR_clear_error();
      if (CMS_decrypt_set1_pkey(cms, key->pkey.get(), cert.get()) != 1 ||
          CMS_decrypt(cms, nullptr, nullptr, nullptr, content, CMS_BINARY) != 1) {
        ERR_clear_error();
        CertFreeCertificateContext(candidate);
        return Fail(NTE_BAD_DATA);
      }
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
