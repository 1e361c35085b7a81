// Texts and tests of a CryptoAPI certificate context: subject, issuer,
// validity and serial texts (narrow and wide), the public key as hex, a
// search by issuer and serial, the chain check with a caller's mask, and the
// key-provider and key-algorithm tests. Every function takes a context the
// caller owns and returns 0 or a negative service code:
//   -20001 null pointer, -20016 name or time not decodable, -20081 text not
//   convertible to wide characters, -20000 no memory, -20013 chain not built
//   (also, with any mask but 0, a chain through a certificate that is not a
//   CA or may not sign certificates),
//   -20017 bad signature in the chain, -20011 outside validity, -20012 revoked,
//   -20061 partial chain, -20027 property unreadable, -20037 key algorithm
//   parameters not decodable.
// Item texts: a null buffer asks for the length; the caller allocates at least
// length + 1 cleared units and calls again. Items: 1 subject, 2 issuer (X.500
// text without quoting; length counts the terminator), 3 notBefore, 4 notAfter
// ("2024-05-01 08:30:00GMT", UTC, 22 characters), 5 serial ("0123 4567 89",
// most significant byte first), 6 public key bits ("%02X " per byte, narrow
// only). Wide lengths always count the terminator. Record members are malloc'd
// and released by cert_info_free / cert_info_free_wide.
#pragma once

#include "platform/capi/capi.h"

namespace toolkit {

struct CertInfoText {
  char* subject;
  char16_t* subjectWide;
  char* issuer;
  char* notBefore;
  char* notAfter;
  char* serial;
};

struct CertInfoTextW {
  char16_t* subject;
  char16_t* issuer;
  char16_t* notBefore;
  char16_t* notAfter;
  char16_t* serial;
};

// The chain tests of check_cert_chain's mask, in the order they are applied.
inline constexpr unsigned kChainMaskSignature = 2;  // -20017
inline constexpr unsigned kChainMaskTime = 4;       // -20011
inline constexpr unsigned kChainMaskRevoked = 1;    // -20012
inline constexpr unsigned kChainMaskPartial = 8;    // -20061
inline constexpr unsigned kChainMaskAll = 15;

int cert_get_item_text(PCCERT_CONTEXT cert, int item, char* buffer, int* length);
int cert_get_item_text_wide(PCCERT_CONTEXT cert, int item, char16_t* buffer, int* length);
// Writes the 22-character UTC text of the time; -1 (length 0) when it cannot
// be converted; -20001 for a null length.
int cert_time_text(FILETIME time, char* buffer, int* length);

int cert_info_fill(PCCERT_CONTEXT cert, CertInfoText* record);
void cert_info_free(CertInfoText* record);
int cert_info_fill_wide(PCCERT_CONTEXT cert, CertInfoTextW* record);
void cert_info_free_wide(CertInfoTextW* record);

// First certificate (stores in order, then each store's order) with this
// encoded issuer Name whose wide serial text (item 5, terminator counted)
// equals the first serialLength units of `serial`; null when none. The caller
// frees the returned context.
PCCERT_CONTEXT find_cert_by_issuer(const HCERTSTORE* stores, int storeCount, const BYTE* issuer,
                                   int issuerLength, const char16_t* serial, int serialLength);

int check_cert_chain(PCCERT_CONTEXT cert, unsigned mask);
bool cert_has_key_prov_info(PCCERT_CONTEXT cert);
// Stores dwKeySpec of the key-provider information; leaves *keySpec alone
// when the certificate has none.
int cert_get_key_spec(PCCERT_CONTEXT cert, int* keySpec);
// 2 for a key on the SM2 curve, 1 for any other key, or a negative code.
int cert_key_algorithm(PCCERT_CONTEXT cert);

}  // namespace toolkit
