// SM2 structures between the GM/T 0016 blobs and their DER forms.
// Coordinates and signature halves sit in 64-byte fields, big-endian; the
// 32-byte value is in the right half when the left halves of a pair are zero,
// otherwise in the left half (a pair with neither half zero is refused by the
// signature and ciphertext writers). Signatures and ciphertexts are written
// with minimal positive DER INTEGERs and read right-aligned whatever their
// length (up to 32 significant bytes). Readers are bounded and return nullopt
// for anything they do not accept.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace keyhold {

#pragma pack(push, 1)
struct ECCPUBLICKEYBLOB {
  uint32_t BitLen;
  uint8_t XCoordinate[64];
  uint8_t YCoordinate[64];
};
struct ECCSIGNATUREBLOB {
  uint8_t r[64];
  uint8_t s[64];
};
#pragma pack(pop)

// ECCCIPHERBLOB with its cipher bytes held separately.
struct Sm2Cipher {
  uint8_t XCoordinate[64] = {};
  uint8_t YCoordinate[64] = {};
  uint8_t HASH[32] = {};
  Bytes Cipher;
};

struct Sm2EnvelopedKey {
  std::vector<int> algorithm;  // at most 6 arcs
  Sm2Cipher cipher;            // the SM2 cipher of the symmetric key
  Bytes publicKey;
  Bytes encryptedPrivateKey;
};

inline constexpr size_t kSm2SpkiLength = 91;

Bytes sm2PublicKeyToSpki(const ECCPUBLICKEYBLOB& key);
Bytes sm2PublicKeyToPoint(const ECCPUBLICKEYBLOB& key);
// From the CFCA CSP's 140-byte public key blob; nullopt for another length or header.
std::optional<Bytes> sm2CspBlobToSpki(const Bytes& blob);
// The CSP's 64-byte little-endian signature (r, s) to a blob (right halves).
ECCSIGNATUREBLOB sm2CspSignatureToBlob(const uint8_t signature[64]);

std::optional<Bytes> sm2SignatureToDer(const ECCSIGNATUREBLOB& signature);
std::optional<ECCSIGNATUREBLOB> sm2SignatureFromDer(const uint8_t* der, size_t length);
// Upper-case hex texts of r and s for the codec letter "I", "00" in front of
// a value whose top bit is set.
std::optional<std::pair<std::string, std::string>> sm2SignatureToTexts(
    const ECCSIGNATUREBLOB& signature);
// A 32-byte big-endian number as 64 upper-case digits, with "00" in front
// when `positiveInteger` and its top bit is set (the digits then read as a
// positive DER INTEGER).
std::string bigIntegerText(const uint8_t value[32], bool positiveInteger);

std::optional<Bytes> sm2CipherToDer(const Sm2Cipher& cipher);
std::optional<Sm2Cipher> sm2CipherFromDer(const uint8_t* der, size_t length);

std::optional<Bytes> sm2EnvelopedKeyToDer(const Sm2EnvelopedKey& key);
std::optional<Sm2EnvelopedKey> sm2EnvelopedKeyFromDer(const uint8_t* der, size_t length);

}  // namespace keyhold
