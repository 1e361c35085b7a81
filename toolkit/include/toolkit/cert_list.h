// The process-wide certificate lists that let later requests name a listed
// certificate by its position ("CertIndex"):
//   CertStoreList  nine items per certificate at 9 * index + k: 0 the DER
//                  issuer Name (bytes); then wide texts 1 subject, 2 issuer,
//                  3 notBefore, 4 notAfter, 5 serial (each followed by the
//                  NUL that the item lengths of the list count), 6 store name, 7 key
//                  usage ("encryption", "signature", "公钥证书"), 8 key type
//                  ("RSA", "SM2").
//   ContainList    four byte items per token certificate at 4 * index + k:
//                  device, application, container, certificate DER.
// An item that cannot be formed is replaced by a fixed "没有..." text, so every
// certificate adds exactly nine items. An empty optional stands for no list:
// emplace() creates one, reset() destroys it. The lists are unlocked: only
// the one request being served touches them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/capi/capi.h"
#include "toolkit/byte_lists.h"

namespace toolkit {

extern std::optional<ByteStringList> CertStoreList;
extern std::optional<ByteStringList> ContainList;

inline constexpr int kCertListItems = 9;
inline constexpr int kContainListItems = 4;

// The items of a certificate in CertStoreList and of a token certificate in
// ContainList, by their place among the certificate's items.
enum class CertListItem : int {
  kIssuerName, kSubject, kIssuer, kNotBefore, kNotAfter, kSerial, kStoreName, kKeyUsage, kKeyType
};
enum class ContainListItem : int { kDevice, kApplication, kContainer, kCertificate };

// The text items of a certificate as a list answer names them, in its order.
struct CertListField {
  const char* key;
  CertListItem item;
};
inline constexpr CertListField kCertListFields[] = {
    {"certDN", CertListItem::kSubject},      {"issuerDN", CertListItem::kIssuer},
    {"validBegin", CertListItem::kNotBefore}, {"validEnd", CertListItem::kNotAfter},
    {"certSN", CertListItem::kSerial},       {"CertStore", CertListItem::kStoreName},
    {"KeyUsage", CertListItem::kKeyUsage},   {"CertType", CertListItem::kKeyType},
};

// Appends a certificate of a Windows store (key usage from its key-provider
// information) to CertStoreList (nothing is kept when there is none). Returns 0, or
// the code of the serial text when it could not be formed; -1 for a null
// certificate (nothing appended).
int cert_list_add_store_cert(PCCERT_CONTEXT cert, std::u16string_view storeName);
// Appends a token certificate; usage 1 encryption, 2 signature, else public-key certificate.
int cert_list_add_token_cert(PCCERT_CONTEXT cert, std::u16string_view storeName, int usage);

// An item of certificate certIndex; empty when the list, the position or the
// item's form does not exist (positions are computed in 64 bits).
std::u16string cert_list_get_wide(std::int64_t certIndex, CertListItem item);
Bytes cert_list_get_issuer_blob(std::int64_t certIndex);
Bytes contain_list_get(std::int64_t certIndex, ContainListItem item);

}  // namespace toolkit
