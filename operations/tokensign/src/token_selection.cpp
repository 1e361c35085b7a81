#include "token_selection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "operations_tokensign/web_operate_pellary_skf.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "service/process_switches.h"
#include "token_cert_lists.h"
#include "token_conventions.h"
#include "toolkit/base64.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/cert_info.h"
#include "toolkit/cert_list.h"
#include "toolkit/dn_filters.h"

using toolkit::CertItem;
using toolkit::CertListItem;
using toolkit::ContainListItem;

namespace tokenops {
namespace {

std::u16string WithoutTerminator(std::u16string text) {
  const std::size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

std::int64_t SelectByName(const std::u16string& name, const std::string& keySpec, const std::string& library) {
  ReloadTokenCertLists(library);
  const std::vector<std::u16string> forms = toolkit::SplitBarList(name);
  std::int64_t chosen = -1;
  for (std::int64_t n = 0; n < g_certCount; ++n) {
    if (!forms.empty()) {
      const std::u16string subject = WithoutTerminator(toolkit::cert_list_get_wide(n, CertListItem::kSubject));
      bool found = false;
      for (const std::u16string& form : forms) found = found || subject.find(form) != std::u16string::npos;
      if (!found) continue;
    }
    if (keySpec == "2" && WithoutTerminator(toolkit::cert_list_get_wide(n, CertListItem::kKeyUsage)) != u"signature") continue;
    if (chosen >= 0) Fail(ErrorCode::kCertificateNotUnique, "the name matches several certificates");
    chosen = n;
  }
  if (chosen < 0) Fail(ErrorCode::kCertificateNotUnique, "the name matches no certificate");
  return chosen;
}

// True when the shared list's entry at `n` describes the certificate the
// container list holds there (same issuer and serial number).
bool ListsAgree(std::int64_t n, const toolkit::Bytes& der) {
  toolkit::CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                            static_cast<DWORD>(der.size())));
  if (!cert) return false;
  const CERT_NAME_BLOB& issuer = cert->pCertInfo->Issuer;
  const toolkit::Bytes listedIssuer = toolkit::cert_list_get_issuer_blob(n);
  if (listedIssuer.size() != issuer.cbData ||
      !std::equal(listedIssuer.begin(), listedIssuer.end(), issuer.pbData)) {
    return false;
  }
  std::u16string serial, subject;
  if (corvane::CodeOf([&] {
        serial = toolkit::cert_get_item_text_wide(cert.get(), CertItem::kSerial);
        subject = toolkit::cert_get_item_text_wide(cert.get(), CertItem::kSubject);
      }) != 0) {
    return false;
  }
  return WithoutTerminator(toolkit::cert_list_get_wide(n, CertListItem::kSerial)) == WithoutTerminator(serial) &&
         WithoutTerminator(toolkit::cert_list_get_wide(n, CertListItem::kSubject)) == WithoutTerminator(subject);
}

std::string LocationText(std::int64_t n, ContainListItem k) {
  const toolkit::Bytes item = toolkit::contain_list_get(n, k);
  std::string text = UpToZero(std::string(toolkit::AsText(item)));
  if (text.empty()) Fail(ErrorCode::kSigningCertificateNotOpened, "no token location for the certificate");
  return text;
}

}  // namespace

TokenLocation SelectSkfCertificate(const CWebServerBase& operation) {
  std::string nameText = operation.GetParam("defultDN");
  if (nameText.empty()) nameText = operation.GetParam("DefaultDN");
  const std::string index = operation.GetParam("CertIndex");
  const std::string keySpec = operation.GetParam("Keyspec");
  const std::string library = LibraryPathParam(operation);
  std::u16string name;
  if (!platform::Utf8ToWide(nameText, name)) Fail(ErrorCode::kNotWideConvertible, "name is not UTF-8");
  std::int64_t n = 0;
  if (!name.empty()) {
    n = SelectByName(name, keySpec, library);
  } else {
    if (index.empty()) Fail(ErrorCode::kBadSwitchValue, "no CertIndex");
    n = platform::LeadingNumber(index);
    if (n < 0) Fail(ErrorCode::kBadSwitchValue, "negative CertIndex");
  }
  if (!toolkit::CertStoreList) Fail(ErrorCode::kBadSwitchValue, "no certificate list");
  if (WithoutTerminator(toolkit::cert_list_get_wide(n, CertListItem::kKeyType)) != u"SM2") {
    Fail(ErrorCode::kNotSm2Certificate, "not an SM2 certificate");
  }
  TokenLocation location;
  location.device = LocationText(n, ContainListItem::kDevice);
  location.application = LocationText(n, ContainListItem::kApplication);
  location.container = LocationText(n, ContainListItem::kContainer);
  if (!ListsAgree(n, toolkit::contain_list_get(n, ContainListItem::kCertificate))) {
    Fail(ErrorCode::kSigningCertificateNotOpened, "the certificate list no longer matches the token list");
  }
  return location;
}

}  // namespace tokenops

namespace {

// The DER of the listed token certificate at "CertIndex"; empty when there
// is none or it does not decode.
toolkit::CertContextPtr ListedTokenCertificate(const CWebServerBase& operation) {
  const std::string index = operation.GetParam("CertIndex");
  if (index.empty()) return nullptr;
  const std::int64_t n = platform::LeadingNumber(index);
  if (n < 0) return nullptr;
  const toolkit::Bytes der = toolkit::contain_list_get(n, ContainListItem::kCertificate);
  if (der.empty()) return nullptr;
  return toolkit::CertContextPtr(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                              static_cast<DWORD>(der.size())));
}

}  // namespace

void CWebOperatePellarySKF::SkfGetCertInfoForIndexOperation() {
  std::string text;
  if (toolkit::CertContextPtr cert = ListedTokenCertificate(*this)) {
    corvane::CodeOf([&] {
      text = toolkit::EncodeBase64(toolkit::ByteView(cert->pbCertEncoded, cert->cbCertEncoded), false);
    });
  }
  SetAnswer("CertInfoData", text);
}

void CWebOperatePellarySKF::SkfGetCertPublicKeyInfoForIndexOperation() {
  std::string text;
  if (toolkit::CertContextPtr cert = ListedTokenCertificate(*this)) {
    corvane::CodeOf([&] { text = toolkit::cert_get_item_text(cert.get(), CertItem::kPublicKey); });
  }
  SetAnswer("CertPublicKeyInfoData", text);
}
