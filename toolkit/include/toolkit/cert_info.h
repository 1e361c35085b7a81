// Texts and tests of a CryptoAPI certificate context: subject, issuer,
// validity and serial texts (narrow and wide), the public key as hex, a
// search by issuer and serial, the chain check with a caller's mask, and the
// key-provider and key-algorithm tests. Every function takes a context the
// caller owns; failures (corvane::Failure) carry:
//   kMissingInput null context, kItemUndecodable name or time not decodable,
//   kNotWideConvertible text not convertible to wide characters,
//   kChainNotBuilt (also, with any mask but 0, a chain that path validation
//   refuses for its structure: an issuer that is not a CA or may not sign
//   certificates, a proxy certificate, a name outside the name constraints, a
//   critical extension nobody handles), kChainSignatureInvalid,
//   kOutsideValidity, kRevoked, kPartialChain (the chain check), kPropertyUnreadable, kUndecodable (key
//   algorithm parameters).
// Items: 1 subject, 2 issuer (X.500 text without quoting), 3 notBefore,
// 4 notAfter ("2024-05-01 08:30:00GMT", UTC, 22 characters), 5 serial
// ("0123 4567 89", most significant byte first), 6 public key bits ("%02X "
// per byte, narrow only); any other item is an empty text. Texts carry no
// terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/capi/capi.h"
#include "toolkit/bytes.h"
#include "toolkit/cert_context_ptr.h"

namespace toolkit {

struct CertInfoText {
  std::string subject;
  std::u16string subjectWide;
  std::string issuer;
  std::string notBefore;
  std::string notAfter;
  std::string serial;
};

struct CertInfoTextW {
  std::u16string subject;
  std::u16string issuer;
  std::u16string notBefore;
  std::u16string notAfter;
  std::u16string serial;
};

// The chain tests of check_cert_chain's mask, in the order they are applied.
inline constexpr unsigned kChainMaskSignature = 2;  // kChainSignatureInvalid
inline constexpr unsigned kChainMaskTime = 4;       // kOutsideValidity
inline constexpr unsigned kChainMaskRevoked = 1;    // kRevoked
inline constexpr unsigned kChainMaskPartial = 8;    // kPartialChain, also for a root no ROOT store holds
inline constexpr unsigned kChainMaskAll = 15;

// The items of the item-text functions (see above); a value outside them
// gives an empty text.
enum class CertItem : int { kSubject = 1, kIssuer, kNotBefore, kNotAfter, kSerial, kPublicKey };

std::string cert_get_item_text(PCCERT_CONTEXT cert, CertItem item);
std::u16string cert_get_item_text_wide(PCCERT_CONTEXT cert, CertItem item);
// The 22-character UTC text of the time; kItemUndecodable when it cannot be
// converted.
std::string cert_time_text(FILETIME time);

CertInfoText cert_info_fill(PCCERT_CONTEXT cert);
CertInfoTextW cert_info_fill_wide(PCCERT_CONTEXT cert);

// First certificate (stores in order, then each store's order) with this
// encoded issuer Name whose wide serial text (item 5) equals `serial`; null
// when none.
CertContextPtr find_cert_by_issuer(std::span<const HCERTSTORE> stores, ByteView issuer,
                                   std::u16string_view serial);

// Fails with the code of the first test of the mask that the certificate's
// chain does not pass (kChainNotBuilt when there is no chain), then, with any
// mask but 0, with kChainNotBuilt for a fault of the chain's structure.
void check_cert_chain(PCCERT_CONTEXT cert, unsigned mask);
bool cert_has_key_prov_info(PCCERT_CONTEXT cert);
// dwKeySpec of the key-provider information; nothing when the certificate
// has none.
std::optional<int> cert_get_key_spec(PCCERT_CONTEXT cert);

// The key algorithm of the certificate's public key.
inline constexpr int kKeyAlgorithmRsa = 1;  // any key that is not SM2
inline constexpr int kKeyAlgorithmSm2 = 2;  // the SM2 algorithm OID, or id-ecPublicKey on the SM2 curve
int cert_key_algorithm(PCCERT_CONTEXT cert);

}  // namespace toolkit
