// The certificate list (the toolkit's CertStoreList) as the operations of
// this table use it: created by a listing, read by position, freed.
// Positions are 64-bit; a position that the list does not hold reads as
// empty, never past the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capi/capi.h"
#include "toolkit/cert_info.h"
#include "toolkit/cert_list.h"

namespace signops {

bool CertListExists();
void FreeCertList();
// A new empty list in place of none; false when it cannot be made.
bool CreateCertList();
// Whole certificates (nine items each) the list holds; 0 without a list.
std::int64_t ListedCertificateItems();
// A text item of the certificate at `index`, without terminator; empty when
// there is no such item.
std::u16string ListedText(std::int64_t index, toolkit::CertListItem item);
// The issuer Name DER of the certificate at `index`.
std::vector<std::uint8_t> ListedIssuer(std::int64_t index);
// Appends a store certificate (nine items); false when nothing was appended.
bool AppendStoreCertificate(PCCERT_CONTEXT cert, std::u16string_view storeName);

// Item texts of a certificate (subject, issuer, serial), without terminator;
// empty when the text cannot be formed.
std::u16string CertItemText(PCCERT_CONTEXT cert, toolkit::CertItem item);
// Narrow item text (kPublicKey: the public key as hex); empty when it cannot be formed.
std::string CertItemNarrow(PCCERT_CONTEXT cert, toolkit::CertItem item);
// dwKeySpec of the key-provider information, if the certificate has one.
std::optional<int> CertKeySpec(PCCERT_CONTEXT cert);
bool CertHasKeyProvider(PCCERT_CONTEXT cert);

}  // namespace signops
