#include "listed_certs.h"

#include "corvane/failure.h"
#include "toolkit/cert_info.h"
#include "toolkit/cert_list.h"

namespace signops {
namespace {

std::u16string UpToZero(std::u16string text) {
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

}  // namespace

bool CertListExists() { return toolkit::CertStoreList.has_value(); }

void FreeCertList() { toolkit::CertStoreList.reset(); }

bool CreateCertList() {
  toolkit::CertStoreList.emplace();
  return true;
}

std::int64_t ListedCertificateItems() {
  if (!toolkit::CertStoreList) return 0;
  return static_cast<std::int64_t>(toolkit::CertStoreList->size() / toolkit::kCertListItems);
}

std::u16string ListedText(std::int64_t index, toolkit::CertListItem item) {
  return UpToZero(toolkit::cert_list_get_wide(index, item));
}

std::vector<std::uint8_t> ListedIssuer(std::int64_t index) { return toolkit::cert_list_get_issuer_blob(index); }

bool AppendStoreCertificate(PCCERT_CONTEXT cert, std::u16string_view storeName) {
  if (!toolkit::CertStoreList) return false;
  return toolkit::cert_list_add_store_cert(cert, storeName) != -1;
}

std::u16string CertItemText(PCCERT_CONTEXT cert, toolkit::CertItem item) {
  std::u16string text;
  if (corvane::CodeOf([&] { text = toolkit::cert_get_item_text_wide(cert, item); }) != 0) return {};
  return UpToZero(text);
}

std::string CertItemNarrow(PCCERT_CONTEXT cert, toolkit::CertItem item) {
  std::string text;
  if (corvane::CodeOf([&] { text = toolkit::cert_get_item_text(cert, item); }) != 0) return {};
  return text;
}

std::optional<int> CertKeySpec(PCCERT_CONTEXT cert) { return toolkit::cert_get_key_spec(cert); }

bool CertHasKeyProvider(PCCERT_CONTEXT cert) { return toolkit::cert_has_key_prov_info(cert); }

}  // namespace signops
