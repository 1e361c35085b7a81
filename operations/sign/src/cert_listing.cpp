// "/PelGetCertsListInfo": the current user's store certificates that match a
// page's filters, listed as a JSON array whose positions later requests name
// by "CertIndex". Every listing frees the previous list and rebuilds it.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "listed_certs.h"
#include "operations_sign/web_operate_pellary.h"
#include "platform/capi/capi_handles.h"
#include "platform/code_page_text.h"
#include "platform/percent_coding.h"
#include "platform/split_wide.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "store_collect.h"
#include "toolkit/dn_filters.h"

namespace {

using signops::ErrorCode;
using signops::Fail;
using signops::ListFilters;

std::u16string Wide(const std::string& utf8) {
  std::u16string wide;
  if (!platform::Utf8ToWide(utf8, wide)) Fail(ErrorCode::kNotWideConvertible, "parameter is not UTF-8");
  return wide;
}

// The serial filter in the form of the serial text: blanks removed, then a
// blank after every fourth character but the last ("A1B2C3D4E5" becomes
// "A1B2 C3D4 E5").
std::u16string SerialFilter(const std::u16string& given) {
  std::u16string compact;
  for (char16_t c : given) {
    if (c != u' ') compact.push_back(c);
  }
  std::u16string out;
  for (size_t i = 0; i < compact.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back(u' ');
    out.push_back(compact[i]);
  }
  return out;
}

bool AnyOccurs(const std::vector<std::u16string>& filters, const std::u16string& text) {
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::u16string& filter) { return text.find(filter) != std::u16string::npos; });
}

bool IsPersonalStore(const std::u16string& name) {
  if (name.size() != 2) return false;
  return (name[0] == u'M' || name[0] == u'm') && (name[1] == u'Y' || name[1] == u'y');
}

bool Matches(PCCERT_CONTEXT cert, const std::u16string& storeName, const ListFilters& filters) {
  if (IsPersonalStore(storeName) && !signops::CertHasKeyProvider(cert)) return false;
  if (filters.keyType != 0) {
    const std::optional<int> keySpec = signops::CertKeySpec(cert);
    if (!keySpec || *keySpec != filters.keyType) return false;
  }
  using toolkit::CertItem;
  if (!filters.subjects.empty() && !AnyOccurs(filters.subjects, signops::CertItemText(cert, CertItem::kSubject))) {
    return false;
  }
  if (!filters.issuers.empty()) {
    if (!AnyOccurs(filters.issuers, signops::CertItemText(cert, CertItem::kIssuer))) return false;
    if (signops::CertItemText(cert, CertItem::kSerial).find(filters.serial) == std::u16string::npos) return false;
  }
  return true;
}

// The list text: one object per listed certificate with its eight texts,
// each percent-encoded twice.
std::string CertListToJson(std::int64_t count) {
  count = std::min(count, signops::ListedCertificateItems());
  std::string text = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += '{';
    for (const toolkit::CertListField& field : toolkit::kCertListFields) {
      std::string utf8;
      platform::WideToUtf8(signops::ListedText(i, field.item), utf8);
      if (&field != toolkit::kCertListFields) text += ',';
      text += '"';
      text += field.key;
      text += "\":\"";
      text += platform::UrlEncodeTwice(utf8);
      text += '"';
    }
    text += '}';
  }
  text += ']';
  return text;
}

}  // namespace

namespace signops {

// Nothing of a name the store rules refuse reaches the disk.
ErrorCode CollectStoreCertificates(const std::u16string& storeName, const ListFilters& filters, int& count) {
  count = 0;
  const platform::CheckedStoreHandle store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, storeName.c_str()));
  if (!store) return ErrorCode::kStoreNotOpened;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store.get(), nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(store.get(), cert)) {
    if (Matches(cert, storeName, filters) && signops::AppendStoreCertificate(cert, storeName)) ++count;
  }
  return ErrorCode::kSuccess;
}

}  // namespace signops

void CWebOperatePellary::GetCertsListInfo() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string storesText = GetParam("CertStore");
    ListFilters filters;
    const std::u16string stores = Wide(storesText);
    const std::u16string subjects = Wide(GetParam("defultDN"));
    const std::u16string issuers = Wide(GetParam("IssuerDN"));
    const std::u16string serial = Wide(GetParam("CertSN"));
    if (storesText.empty()) Fail(ErrorCode::kMissingInput, "parameter CertStore is empty");
    filters.serial = SerialFilter(serial);
    const std::string keySpec = GetParam("Keyspec");
    filters.keyType = keySpec == "1" ? AT_KEYEXCHANGE : keySpec == "2" ? AT_SIGNATURE : 0;
    std::list<std::u16string> names;
    platform::SplitWide(stores, u',', names);

    DestroyCertStoreList();
    if (!signops::CreateCertList()) Fail(ErrorCode::kListNotCreated, "cannot create the certificate list");
    filters.subjects = toolkit::SplitBarList(subjects);
    filters.issuers = toolkit::SplitBarList(issuers);

    g_certCount = 0;
    int total = 0;
    for (const std::u16string& name : names) {
      int count = 0;
      if (signops::CollectStoreCertificates(name, filters, count) == ErrorCode::kSuccess) total += count;
    }
    g_certCount = total;
    SetRawAnswer(CertListToJson(total));
  });
}
