// Appending certificates to CertStoreList and reading both lists by position.
#include <string>

#include "corvane/failure.h"
#include "platform/code_page.h"
#include "toolkit/cert_info.h"
#include "toolkit/cert_list.h"

namespace toolkit {

std::optional<ByteStringList> CertStoreList;
std::optional<ByteStringList> ContainList;

namespace {

// The wide item text (subject to serial) with its counted terminator, or the
// replacement text. Returns 0 or the item function's code.
int AppendItem(ByteStringList& list, PCCERT_CONTEXT cert, CertItem item, std::u16string_view replacement) {
  std::u16string text;
  const int rc = corvane::CodeOf([&] { text = cert_get_item_text_wide(cert, item); });
  if (rc == 0) {
    text.push_back(u'\0');
    list_append_wide(list, text);
    return 0;
  }
  list_append_wide(list, replacement);
  return rc;
}

int AppendCertificate(PCCERT_CONTEXT cert, std::u16string_view storeName, std::u16string_view usage) {
  if (cert == nullptr || cert->pCertInfo == nullptr) return -1;
  ByteStringList scratch;
  ByteStringList& list = CertStoreList ? *CertStoreList : scratch;
  const CERT_NAME_BLOB& issuer = cert->pCertInfo->Issuer;
  if (issuer.cbData > 0) {
    list_append_bytes(list, ByteView(issuer.pbData, issuer.cbData));
  } else {
    const std::u16string missing = u"没有主题索引";
    std::string ansi(missing.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, missing.data(), static_cast<int>(missing.size()), ansi.data(),
                                      static_cast<int>(ansi.size()), nullptr, nullptr);
    list_append_bytes(list, AsBytes(std::string_view(ansi).substr(0, n > 0 ? static_cast<size_t>(n) : 0)));
  }
  AppendItem(list, cert, CertItem::kSubject, u"没有主题");
  AppendItem(list, cert, CertItem::kIssuer, u"没有颁发者");
  AppendItem(list, cert, CertItem::kNotBefore, u"没有起始日期");
  AppendItem(list, cert, CertItem::kNotAfter, u"没有截止日期");
  const int serialResult = AppendItem(list, cert, CertItem::kSerial, u"没有序列号");
  list_append_wide(list, storeName.empty() ? std::u16string_view(u"没有存储区") : storeName);
  list_append_wide(list, usage);
  int type = 0;
  try {
    type = cert_key_algorithm(cert);
  } catch (const corvane::Failure&) {
    type = 0;
  }
  list_append_wide(list, type == kKeyAlgorithmSm2 ? u"SM2" : type == kKeyAlgorithmRsa ? u"RSA" : u"没有证书类型");
  return serialResult;
}

std::u16string_view UsageText(int usage) {
  return usage == 1 ? u"encryption" : usage == 2 ? u"signature" : u"公钥证书";
}

// The list position of item k of certificate certIndex, or -1 when it cannot exist.
std::int64_t Position(std::int64_t certIndex, int k, int items) {
  if (certIndex < 0 || k < 0 || k >= items || certIndex > (INT64_MAX - k) / items) return -1;
  return certIndex * items + k;
}

const ByteStringItem* ItemAt(const std::optional<ByteStringList>& list, std::int64_t position) {
  if (!list || position < 0 || static_cast<std::uint64_t>(position) >= list->size()) return nullptr;
  return &(*list)[static_cast<std::size_t>(position)];
}

}  // namespace

int cert_list_add_store_cert(PCCERT_CONTEXT cert, std::u16string_view storeName) {
  if (cert == nullptr) return -1;
  int keySpec = 0;
  try {
    keySpec = cert_get_key_spec(cert).value_or(0);
  } catch (const corvane::Failure&) {
    keySpec = 0;
  }
  return AppendCertificate(cert, storeName, UsageText(keySpec));
}

int cert_list_add_token_cert(PCCERT_CONTEXT cert, std::u16string_view storeName, int usage) {
  return AppendCertificate(cert, storeName, UsageText(usage));
}

std::u16string cert_list_get_wide(std::int64_t certIndex, CertListItem k) {
  const ByteStringItem* item = ItemAt(CertStoreList, Position(certIndex, static_cast<int>(k), kCertListItems));
  return item != nullptr ? item->wide : std::u16string();
}

Bytes cert_list_get_issuer_blob(std::int64_t certIndex) {
  const ByteStringItem* item =
      ItemAt(CertStoreList, Position(certIndex, static_cast<int>(CertListItem::kIssuerName), kCertListItems));
  return item != nullptr ? item->bytes : Bytes();
}

Bytes contain_list_get(std::int64_t certIndex, ContainListItem k) {
  const ByteStringItem* item = ItemAt(ContainList, Position(certIndex, static_cast<int>(k), kContainListItems));
  return item != nullptr ? item->bytes : Bytes();
}

}  // namespace toolkit
