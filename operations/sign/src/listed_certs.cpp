#include "listed_certs.h"

#include <cstdlib>

#include "toolkit/cert_info.h"
#include "toolkit/cert_list.h"

namespace signops {
namespace {

std::u16string WithoutTerminator(const char16_t* text, int length) {
  std::u16string out(text, text + (length > 0 ? length : 0));
  const size_t zero = out.find(u'\0');
  if (zero != std::u16string::npos) out.resize(zero);
  return out;
}

}  // namespace

bool CertListExists() { return toolkit::CertStoreList != nullptr; }

void FreeCertList() {
  if (toolkit::CertStoreList != nullptr) toolkit::list_free(&toolkit::CertStoreList);
  toolkit::CertStoreList = nullptr;
}

bool CreateCertList() {
  FreeCertList();
  return toolkit::list_create(&toolkit::CertStoreList) == 0 && toolkit::CertStoreList != nullptr;
}

std::int64_t ListedCertificateItems() {
  if (toolkit::CertStoreList == nullptr) return 0;
  std::int64_t items = 0;
  for (const toolkit::ByteStringList* node = toolkit::CertStoreList->next; node != nullptr; node = node->next) {
    ++items;
  }
  return items / toolkit::kCertListItems;
}

std::u16string ListedText(std::int64_t index, int k) {
  if (index < 0 || index > 0x7FFFFFFF / toolkit::kCertListItems) return {};
  char16_t* text = nullptr;
  int length = 0;
  if (toolkit::cert_list_get_wide(static_cast<int>(index), k, &text, &length) != 0) return {};
  std::u16string out = WithoutTerminator(text, length);
  std::free(text);
  return out;
}

std::vector<std::uint8_t> ListedIssuer(std::int64_t index) {
  if (index < 0 || index > 0x7FFFFFFF / toolkit::kCertListItems) return {};
  void* bytes = nullptr;
  int length = 0;
  if (toolkit::cert_list_get_issuer_blob(static_cast<int>(index), 0, &bytes, &length) != 0) return {};
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  std::vector<std::uint8_t> out(begin, begin + (length > 0 ? length : 0));
  std::free(bytes);
  return out;
}

bool AppendStoreCertificate(PCCERT_CONTEXT cert, std::u16string_view storeName) {
  if (toolkit::CertStoreList == nullptr) return false;
  const std::u16string name(storeName);
  return toolkit::cert_list_add_store_cert(cert, name.c_str()) != -1;
}

std::u16string CertItemText(PCCERT_CONTEXT cert, int item) {
  int length = 0;
  if (toolkit::cert_get_item_text_wide(cert, item, nullptr, &length) != 0 || length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  if (toolkit::cert_get_item_text_wide(cert, item, text.data(), &length) != 0) return {};
  return WithoutTerminator(text.data(), length);
}

std::string CertItemNarrow(PCCERT_CONTEXT cert, int item) {
  int length = 0;
  if (toolkit::cert_get_item_text(cert, item, nullptr, &length) != 0 || length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (toolkit::cert_get_item_text(cert, item, text.data(), &length) != 0) return {};
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

std::optional<int> CertKeySpec(PCCERT_CONTEXT cert) {
  int keySpec = 0;
  if (!toolkit::cert_has_key_prov_info(cert) || toolkit::cert_get_key_spec(cert, &keySpec) != 0) return std::nullopt;
  return keySpec;
}

bool CertHasKeyProvider(PCCERT_CONTEXT cert) { return toolkit::cert_has_key_prov_info(cert); }

}  // namespace signops
