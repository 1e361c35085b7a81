// Envelopes that PKCS#7 cannot describe: CMS EnvelopedData whose recipient
// is named by subject key identifier (`openssl cms -encrypt -keyid`). The
// recipient is found among the stores' certificates either way.
#include <openssl/cms.h>
#include <openssl/err.h>

#include "msg_internal.h"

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
                     platform::CertContextPtr* recipient) {
  return OpenForStoreRecipient(
      para, content, recipient, [cms](X509* cert) { return Lists(cms, cert); },
      [&](EVP_PKEY* key, X509* cert) {
        return CMS_decrypt_set1_pkey(cms, key, cert) == 1 &&
               CMS_decrypt(cms, nullptr, nullptr, nullptr, content, CMS_BINARY) == 1;
      });
}

}  // namespace capi::internal
