#include "sm2_structures.h"

#include <algorithm>
#include <cstring>

#include "der_codec.h"
#include "der_elements.h"
#include "platform/hex_text.h"

namespace keyhold {
namespace {

constexpr uint8_t kSpkiPrefix[27] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                     0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x81, 0x1C,
                                     0xCF, 0x55, 0x01, 0x82, 0x2D, 0x03, 0x42, 0x00, 0x04};

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Offset (0 or 32) of the values in a pair of 64-byte fields; nullopt when
// neither half of the pair is zero (values wider than 32 bytes).
std::optional<size_t> HalfOffset(const uint8_t* a, const uint8_t* b) {
  if (AllZero(a, 32) && AllZero(b, 32)) return 32;
  if (AllZero(a + 32, 32) && AllZero(b + 32, 32)) return 0;
  return std::nullopt;
}

size_t LenientHalfOffset(const uint8_t* a, const uint8_t* b) {
  return (AllZero(a, 32) && AllZero(b, 32)) ? 32 : 0;
}

// Minimal positive INTEGER content of a 32-byte big-endian value.
Bytes MinimalPositive(const uint8_t* value) {
  size_t start = 0;
  while (start < 31 && value[start] == 0) ++start;
  Bytes content;
  if (value[start] & 0x80) content.push_back(0);
  content.insert(content.end(), value + start, value + 32);
  return content;
}

// An INTEGER content right-aligned into 32 bytes; leading zero bytes are
// dropped, more than 32 significant bytes or a negative value refused.
bool RightAlign(const uint8_t* content, size_t length, uint8_t* out32) {
  if (length == 0 || (content[0] & 0x80)) return false;
  size_t start = 0;
  while (start < length && content[start] == 0) ++start;
  size_t significant = length - start;
  if (significant > 32) return false;
  std::memset(out32, 0, 32);
  std::memcpy(out32 + 32 - significant, content + start, significant);
  return true;
}

std::string HexText(const Bytes& bytes) { return platform::HexText(bytes, platform::HexCase::kUpper); }

Bytes Finish(DerBuffer* writer, bool ok) {
  Bytes out;
  if (ok && derBufferOpenCount(writer) == 0) {
    out.assign(derBufferData(writer), derBufferData(writer) + derBufferLength(writer));
  }
  derBufferFree(writer);
  return out;
}

// Writes "{IIoo}" of a cipher (minimal positive x and y) into `writer`.
bool WriteCipher(DerBuffer* writer, const Sm2Cipher& cipher) {
  std::optional<size_t> half = HalfOffset(cipher.XCoordinate, cipher.YCoordinate);
  if (!half) return false;
  std::string x = HexText(MinimalPositive(cipher.XCoordinate + *half));
  std::string y = HexText(MinimalPositive(cipher.YCoordinate + *half));
  return derPrintf(writer, "{IIoo}", x.c_str(), static_cast<int>(x.size()), y.c_str(),
                   static_cast<int>(y.size()), cipher.HASH, 32, cipher.Cipher.data(),
                   static_cast<int>(cipher.Cipher.size())) >= 0;
}

// The content of the only element of `der` with the identifier `identifier`,
// split into its elements.
bool SplitSingle(const uint8_t* der, size_t length, uint8_t identifier,
                 std::vector<DerElement>& parts) {
  std::vector<DerElement> outer;
  if (!der || !splitDerElements(der, length, outer) || outer.size() != 1 ||
      outer[0].identifier != identifier) {
    return false;
  }
  return splitDerElements(outer[0].content, parts);
}

bool ReadCipherParts(const std::vector<DerElement>& parts, Sm2Cipher& cipher) {
  if (parts.size() != 4 || parts[0].identifier != 0x02 || parts[1].identifier != 0x02 ||
      parts[2].identifier != 0x04 || parts[3].identifier != 0x04) {
    return false;
  }
  uint8_t x[32];
  uint8_t y[32];
  if (!RightAlign(parts[0].content.data(), parts[0].content.size(), x) ||
      !RightAlign(parts[1].content.data(), parts[1].content.size(), y) ||
      parts[2].content.size() != 32) {
    return false;
  }
  std::memset(cipher.XCoordinate, 0, 64);
  std::memset(cipher.YCoordinate, 0, 64);
  std::memcpy(cipher.XCoordinate + 32, x, 32);
  std::memcpy(cipher.YCoordinate + 32, y, 32);
  std::memcpy(cipher.HASH, parts[2].content.data(), 32);
  cipher.Cipher = parts[3].content;
  return true;
}

// BIT STRING content (unused-bits byte first) to its whole bytes.
bool ReadBitString(const DerElement& e, Bytes& out) {
  if (e.identifier != 0x03 || e.content.empty() || e.content[0] > 7) return false;
  out.assign(e.content.begin() + 1, e.content.end());
  return true;
}

bool ReadOidArcs(const DerElement& e, std::vector<int>& arcs) {
  if (e.identifier != 0x06) return false;
  Bytes whole = buildDerElement(0x06, e.content);
  if (whole.empty()) return false;
  DerInput* reader = derInputNew(static_cast<int>(whole.size()), whole.data());
  if (!reader) return false;
  int* values = nullptr;
  int count = 0;
  bool ok = derScanf(reader, "O", &values, &count) == 0;
  derInputFree(reader);
  if (ok) arcs.assign(values, values + std::min(count, 6));
  derFree(values);
  return ok;
}

}  // namespace

Bytes sm2PublicKeyToSpki(const ECCPUBLICKEYBLOB& key) {
  size_t half = LenientHalfOffset(key.XCoordinate, key.YCoordinate);
  Bytes out(kSpkiPrefix, kSpkiPrefix + sizeof(kSpkiPrefix));
  out.insert(out.end(), key.XCoordinate + half, key.XCoordinate + half + 32);
  out.insert(out.end(), key.YCoordinate + half, key.YCoordinate + half + 32);
  return out;
}

Bytes sm2PublicKeyToPoint(const ECCPUBLICKEYBLOB& key) {
  size_t half = LenientHalfOffset(key.XCoordinate, key.YCoordinate);
  Bytes out{0x04};
  out.insert(out.end(), key.XCoordinate + half, key.XCoordinate + half + 32);
  out.insert(out.end(), key.YCoordinate + half, key.YCoordinate + half + 32);
  return out;
}

std::optional<Bytes> sm2CspBlobToSpki(const Bytes& blob) {
  static constexpr uint8_t kSign[12] = {0x06, 0x02, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00,
                                        0x00, 0x01, 0x00, 0x00};
  static constexpr uint8_t kExchange[12] = {0x06, 0x02, 0x00, 0x00, 0x00, 0xBE, 0x00, 0x00,
                                            0x00, 0x01, 0x00, 0x00};
  if (blob.size() != 140 || (std::memcmp(blob.data(), kSign, 12) != 0 &&
                             std::memcmp(blob.data(), kExchange, 12) != 0)) {
    return std::nullopt;
  }
  // Little-endian fields: the value sits in the low (first) 32 bytes unless
  // they are zero.
  bool low = !AllZero(blob.data() + 12, 32);
  size_t x = low ? 12 : 44;
  size_t y = low ? 76 : 108;
  Bytes out(kSpkiPrefix, kSpkiPrefix + sizeof(kSpkiPrefix));
  out.insert(out.end(), blob.begin() + static_cast<long>(x), blob.begin() + static_cast<long>(x + 32));
  out.insert(out.end(), blob.begin() + static_cast<long>(y), blob.begin() + static_cast<long>(y + 32));
  std::reverse(out.begin() + 27, out.begin() + 59);
  std::reverse(out.begin() + 59, out.begin() + 91);
  return out;
}

ECCSIGNATUREBLOB sm2CspSignatureToBlob(const uint8_t signature[64]) {
  ECCSIGNATUREBLOB blob{};
  std::reverse_copy(signature, signature + 32, blob.r + 32);
  std::reverse_copy(signature + 32, signature + 64, blob.s + 32);
  return blob;
}

std::optional<Bytes> sm2SignatureToDer(const ECCSIGNATUREBLOB& signature) {
  std::optional<size_t> half = HalfOffset(signature.r, signature.s);
  if (!half) return std::nullopt;
  std::string r = HexText(MinimalPositive(signature.r + *half));
  std::string s = HexText(MinimalPositive(signature.s + *half));
  DerBuffer* writer = derBufferNew();
  if (!writer) return std::nullopt;
  bool ok = derPrintf(writer, "{II}", r.c_str(), static_cast<int>(r.size()), s.c_str(),
                      static_cast<int>(s.size())) >= 0;
  Bytes out = Finish(writer, ok);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<ECCSIGNATUREBLOB> sm2SignatureFromDer(const uint8_t* der, size_t length) {
  std::vector<DerElement> parts;
  if (!SplitSingle(der, length, 0x30, parts) || parts.size() != 2 ||
      parts[0].identifier != 0x02 || parts[1].identifier != 0x02) {
    return std::nullopt;
  }
  ECCSIGNATUREBLOB blob{};
  if (!RightAlign(parts[0].content.data(), parts[0].content.size(), blob.r + 32) ||
      !RightAlign(parts[1].content.data(), parts[1].content.size(), blob.s + 32)) {
    return std::nullopt;
  }
  return blob;
}

std::string bigIntegerText(const uint8_t value[32], bool patch) {
  std::string text = (patch && (value[0] & 0x80)) ? "00" : "";
  return text + HexText(Bytes(value, value + 32));
}

std::optional<std::pair<std::string, std::string>> sm2SignatureToTexts(
    const ECCSIGNATUREBLOB& signature) {
  std::optional<size_t> half = HalfOffset(signature.r, signature.s);
  if (!half) return std::nullopt;
  return std::make_pair(bigIntegerText(signature.r + *half, true),
                        bigIntegerText(signature.s + *half, true));
}

std::optional<Bytes> sm2CipherToDer(const Sm2Cipher& cipher) {
  DerBuffer* writer = derBufferNew();
  if (!writer) return std::nullopt;
  Bytes out = Finish(writer, WriteCipher(writer, cipher));
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Sm2Cipher> sm2CipherFromDer(const uint8_t* der, size_t length) {
  std::vector<DerElement> parts;
  if (!SplitSingle(der, length, 0x30, parts)) return std::nullopt;
  Sm2Cipher cipher;
  if (!ReadCipherParts(parts, cipher)) return std::nullopt;
  return cipher;
}

std::optional<Bytes> sm2EnvelopedKeyToDer(const Sm2EnvelopedKey& key) {
  if (key.publicKey.size() > 0x0FFFFFFF || key.encryptedPrivateKey.size() > 0x0FFFFFFF) {
    return std::nullopt;
  }
  DerBuffer* writer = derBufferNew();
  if (!writer) return std::nullopt;
  bool ok = derPrintf(writer, "{{") >= 0;
  if (ok && !key.algorithm.empty()) {
    ok = derPrintf(writer, "O", key.algorithm.data(), static_cast<int>(key.algorithm.size())) >= 0;
  }
  ok = ok && derPrintf(writer, "}") >= 0 && WriteCipher(writer, key.cipher) &&
       derPrintf(writer, "BB}", key.publicKey.data(), static_cast<int>(8 * key.publicKey.size()),
                 key.encryptedPrivateKey.data(),
                 static_cast<int>(8 * key.encryptedPrivateKey.size())) >= 0;
  Bytes out = Finish(writer, ok);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Sm2EnvelopedKey> sm2EnvelopedKeyFromDer(const uint8_t* der, size_t length) {
  std::vector<DerElement> parts;
  if (!SplitSingle(der, length, 0x30, parts) || parts.size() != 4 ||
      parts[0].identifier != 0x30 || parts[1].identifier != 0x30) {
    return std::nullopt;
  }
  std::vector<DerElement> algorithm;
  if (!splitDerElements(parts[0].content, algorithm) || algorithm.empty() || algorithm.size() > 2 ||
      (algorithm.size() == 2 && (algorithm[1].identifier != 0x05 || algorithm[1].length != 0))) {
    return std::nullopt;
  }
  Sm2EnvelopedKey key;
  std::vector<DerElement> cipherParts;
  if (!ReadOidArcs(algorithm[0], key.algorithm) ||
      !splitDerElements(parts[1].content, cipherParts) ||
      !ReadCipherParts(cipherParts, key.cipher) || !ReadBitString(parts[2], key.publicKey) ||
      !ReadBitString(parts[3], key.encryptedPrivateKey)) {
    return std::nullopt;
  }
  return key;
}

}  // namespace keyhold
