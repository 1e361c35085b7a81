// The exports that need no operator, the library handle and the store-name
// accessors.
#include <new>

#include "base64.h"
#include "bstr_text.h"
#include "cert_texts.h"
#include "cert_time.h"
#include "code_pages.h"
#include "dn_text.h"
#include "keyhold/keyhold_api.h"
#include "last_error.h"
#include "library_handle.h"
#include "p7_bundle.h"
#include "text_list.h"

using namespace keyhold;

namespace {

constexpr char16_t kVersion[] = u"Ver:6.31.76.3";

KH_LONG GetStore(const CSPOperator& op, BSTR* store) {
  if (!store) return 1;
  BSTR name = op.certStore();
  *store = name ? SysAllocStringLen(name, SysStringLen(name)) : nullptr;
  return 0;
}

KH_LONG PutStore(CSPOperator& op, BSTR store) {
  op.setCertStore(store);
  return 0;
}

}  // namespace

extern "C" {

KH_HANDLE getLibraryHandle() {
  try {
    auto handle = std::make_unique<EnrollLibraryHandle>();
    handle->skf = std::make_unique<SKFOperator>();
    handle->rsa = std::make_unique<CSPOperator>(u"MY");
    handle->cfca = std::make_unique<CSPOperator>(u"Corvane.sm2");
    if (!handle->rsa->certStore() || !handle->cfca->certStore()) return nullptr;
    return handle.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void releaseLibraryHandle(KH_HANDLE handle) { delete handle; }

KH_LONG isShowErrorWindow(KH_HANDLE, VARIANT_BOOL show) {
  setShowErrorWindow(show == VARIANT_TRUE);
  return 0;
}

KH_LONG getEnrollError(KH_HANDLE, BSTR* text) {
  std::u16string error = takeEnrollError();
  if (text) *text = NewBstr(error);
  return 0;
}

KH_LONG get_Version(KH_HANDLE, BSTR* version) {
  if (!version) return 1;
  *version = SysAllocString(kVersion);
  return 0;
}

KH_LONG get_smCFCACertStore(KH_HANDLE handle, BSTR* store) {
  return handle ? GetStore(*handle->cfca, store) : 1;
}

KH_LONG put_smCFCACertStore(KH_HANDLE handle, BSTR store) {
  return handle ? PutStore(*handle->cfca, store) : 1;
}

KH_LONG get_rsaCertStore(KH_HANDLE handle, BSTR* store) {
  return handle ? GetStore(*handle->rsa, store) : 1;
}

KH_LONG put_rsaCertStore(KH_HANDLE handle, BSTR store) {
  return handle ? PutStore(*handle->rsa, store) : 1;
}

KH_LONG rsa_csp_get_CertStore(KH_HANDLE, BSTR*) __attribute__((alias("get_rsaCertStore")));
KH_LONG rsa_csp_put_CertStore(KH_HANDLE, BSTR) __attribute__((alias("put_rsaCertStore")));

KH_LONG getDistinctNameKeyValuePairNumber(KH_HANDLE, BSTR dn, KH_LONG* count) {
  if (!count) return 1;
  *count = 0;
  if (IsEmptyBstr(dn)) return 1;
  *count = static_cast<KH_LONG>(splitDistinguishedName(FromBstr(dn)).size());
  return 0;
}

KH_LONG getDistinctNameKeyValuePair(KH_HANDLE, BSTR dn, KH_LONG index, VARIANT* pair) {
  if (!pair) return 1;
  VariantInit(pair);
  if (IsEmptyBstr(dn)) return 1;
  std::vector<DnPair> pairs = splitDistinguishedName(FromBstr(dn));
  if (static_cast<uint32_t>(index) >= pairs.size()) return 1;
  const DnPair& chosen = pairs[static_cast<size_t>(index)];
  return makeTextList(pair, {chosen.first, chosen.second});
}

KH_LONG compareCertTime(KH_HANDLE, BSTR first, BSTR second, KH_LONG* result) {
  if (!result) return 1;
  *result = 2;
  std::optional<int> order = compareCertTimeTexts(FromBstr(first), FromBstr(second));
  if (!order) return 1;
  *result = *order;
  return 0;
}

KH_LONG setCodePage(KH_HANDLE, BSTR name) {
  setCodePageByName(FromBstr(name));
  return 0;
}

KH_LONG getX509CertInfo(KH_HANDLE, BSTR certificate, VARIANT* info) {
  if (IsEmptyBstr(certificate) || !info) return 1;
  VariantInit(info);
  std::optional<Bytes> der = decodeWideBase64(certTextToDer(FromBstr(certificate)));
  if (!der || der->empty()) return 1;
  CertContextPtr cert = decodeCertificate(*der);
  if (!cert) return 1;
  return makeTextList(info, {certSubjectText(cert.get()), certIssuerText(cert.get()),
                             certValidFromText(cert.get()), certValidToText(cert.get()),
                             certSerialText(cert.get()), certKeySpecText(cert.get())});
}

KH_LONG getX509FromP7Cert(KH_HANDLE, BSTR bundle, BSTR* certificate) {
  if (IsEmptyBstr(bundle) || !certificate) return 1;
  *certificate = SysAllocString(u"");
  std::optional<Bytes> der = decodeWideBase64(FromBstr(bundle));
  if (!der || der->empty()) return 1;
  std::vector<Bytes> parts = splitP7Certificates(der->data(), der->size());
  if (parts.empty()) return 1;  // not a PKCS#7 certificate bundle
  std::vector<CertContextPtr> certificates;
  for (const Bytes& part : parts) {
    if (CertContextPtr cert = decodeCertificate(part)) certificates.push_back(std::move(cert));
  }
  CertificateChain chain = orderCertificateChain(certificates);
  if (!chain.endEntity) return 1;
  BSTR text = NewBstr(encodeWideBase64(encodeCertificate(chain.endEntity)));
  if (!text) return 1;
  SysFreeString(*certificate);
  *certificate = text;
  return 0;
}

KH_LONG genSecureAuthCode(KH_HANDLE, BSTR, BSTR, BSTR, BSTR* text) {
  recordEnrollError(0, u"Function is obsolete", u"genSecureAuthCode", 0);
  if (text) *text = SysAllocString(u"");
  return 1;
}

KH_LONG rsa_csp_genSecureAuthCode(KH_HANDLE, BSTR, BSTR, BSTR, BSTR*)
    __attribute__((alias("genSecureAuthCode")));
KH_LONG sm_csp_cfca_genSecureAuthCode(KH_HANDLE, BSTR, BSTR, BSTR, BSTR*)
    __attribute__((alias("genSecureAuthCode")));
KH_LONG sm_skf_genSecureAuthCode(KH_HANDLE, BSTR, BSTR, BSTR, BSTR*)
    __attribute__((alias("genSecureAuthCode")));

}  // extern "C"
