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

// Where the 32-byte values of a pair of 64-byte fields start: 32 when both
// stand right-aligned behind zero padding, 0 when both stand left-aligned
// before it; nullopt when neither half of the pair is zero padding (values
// wider than 32 bytes).
std::optional<size_t> PaddedValueOffset(const uint8_t* a, const uint8_t* b) {
  if (AllZero(a, 32) && AllZero(b, 32)) return 32;
  if (AllZero(a + 32, 32) && AllZero(b + 32, 32)) return 0;
  return std::nullopt;
}

// The same without refusing: 32 when both fields start with zero padding,
// else 0 (the left halves are taken).
size_t PaddedValueOffsetOrLeft(const uint8_t* a, const uint8_t* b) {
  return (AllZero(a, 32) && AllZero(b, 32)) ? 32 : 0;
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

// The finished encoding; nullopt when a step failed or an element is open.
std::optional<Bytes> Finish(der::Writer& writer, bool ok) {
  if (!ok || writer.openCount() != 0) return std::nullopt;
  Bytes out = writer.Take();
  if (out.empty()) return std::nullopt;
  return out;
}

// Writes SEQUENCE { x, y, hash, cipher } (x and y minimal positive
// INTEGERs) into `writer`.
bool WriteCipher(der::Writer& writer, const Sm2Cipher& cipher) {
  std::optional<size_t> half = PaddedValueOffset(cipher.XCoordinate, cipher.YCoordinate);
  if (!half) return false;
  writer.Open(der::kTagSequence);
  writer.AddUnsignedInteger({cipher.XCoordinate + *half, 32});
  writer.AddUnsignedInteger({cipher.YCoordinate + *half, 32});
  writer.Add(der::kTagOctetString, {cipher.HASH, 32});
  writer.Add(der::kTagOctetString, cipher.Cipher);
  writer.Close();
  return writer.ok();
}

// The content of the only element of `der` with the identifier `identifier`,
// split into its elements.
bool SplitSingle(const uint8_t* der, size_t length, uint8_t identifier,
                 std::vector<der::Element>& parts) {
  std::vector<der::Element> outer;
  if (!der || !splitDerElements({der, length}, outer) || outer.size() != 1 || outer[0].tag != identifier) {
    return false;
  }
  return splitDerElements(outer[0].contents, parts);
}

bool ReadCipherParts(const std::vector<der::Element>& parts, Sm2Cipher& cipher) {
  if (parts.size() != 4 || parts[0].tag != der::kTagInteger || parts[1].tag != der::kTagInteger ||
      parts[2].tag != der::kTagOctetString || parts[3].tag != der::kTagOctetString) {
    return false;
  }
  uint8_t x[32];
  uint8_t y[32];
  if (!RightAlign(parts[0].contents.data(), parts[0].contents.size(), x) ||
      !RightAlign(parts[1].contents.data(), parts[1].contents.size(), y) ||
      parts[2].contents.size() != 32) {
    return false;
  }
  std::memset(cipher.XCoordinate, 0, 64);
  std::memset(cipher.YCoordinate, 0, 64);
  std::memcpy(cipher.XCoordinate + 32, x, 32);
  std::memcpy(cipher.YCoordinate + 32, y, 32);
  std::memcpy(cipher.HASH, parts[2].contents.data(), 32);
  cipher.Cipher.assign(parts[3].contents.begin(), parts[3].contents.end());
  return true;
}

// BIT STRING content (unused-bits byte first) to its whole bytes.
bool ReadBitString(const der::Element& e, Bytes& out) {
  if (e.tag != der::kTagBitString || e.contents.empty() || e.contents[0] > 7) return false;
  out.assign(e.contents.begin() + 1, e.contents.end());
  return true;
}

// The first six arcs of an OBJECT IDENTIFIER with contents.
bool ReadOidArcs(const der::Element& e, std::vector<int>& arcs) {
  if (e.tag != der::kTagOid || e.contents.empty()) return false;
  der::Cursor reader(e.whole);
  std::vector<int> values;
  if (!derScanf(reader, "O", &values)) return false;
  arcs.assign(values.begin(), values.begin() + static_cast<long>(std::min<size_t>(values.size(), 6)));
  return true;
}

}  // namespace

Bytes sm2PublicKeyToSpki(const ECCPUBLICKEYBLOB& key) {
  size_t half = PaddedValueOffsetOrLeft(key.XCoordinate, key.YCoordinate);
  Bytes out(kSpkiPrefix, kSpkiPrefix + sizeof(kSpkiPrefix));
  out.insert(out.end(), key.XCoordinate + half, key.XCoordinate + half + 32);
  out.insert(out.end(), key.YCoordinate + half, key.YCoordinate + half + 32);
  return out;
}

Bytes sm2PublicKeyToPoint(const ECCPUBLICKEYBLOB& key) {
  size_t half = PaddedValueOffsetOrLeft(key.XCoordinate, key.YCoordinate);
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
  std::optional<size_t> half = PaddedValueOffset(signature.r, signature.s);
  if (!half) return std::nullopt;
  der::Writer writer;
  writer.Open(der::kTagSequence);
  writer.AddUnsignedInteger({signature.r + *half, 32});
  writer.AddUnsignedInteger({signature.s + *half, 32});
  writer.Close();
  return Finish(writer, writer.ok());
}

std::optional<ECCSIGNATUREBLOB> sm2SignatureFromDer(const uint8_t* der, size_t length) {
  std::vector<der::Element> parts;
  if (!SplitSingle(der, length, der::kTagSequence, parts) || parts.size() != 2 ||
      parts[0].tag != der::kTagInteger || parts[1].tag != der::kTagInteger) {
    return std::nullopt;
  }
  ECCSIGNATUREBLOB blob{};
  if (!RightAlign(parts[0].contents.data(), parts[0].contents.size(), blob.r + 32) ||
      !RightAlign(parts[1].contents.data(), parts[1].contents.size(), blob.s + 32)) {
    return std::nullopt;
  }
  return blob;
}

std::string bigIntegerText(const uint8_t value[32], bool positiveInteger) {
  std::string text = (positiveInteger && (value[0] & 0x80)) ? "00" : "";
  return text + HexText(Bytes(value, value + 32));
}

std::optional<std::pair<std::string, std::string>> sm2SignatureToTexts(
    const ECCSIGNATUREBLOB& signature) {
  std::optional<size_t> half = PaddedValueOffset(signature.r, signature.s);
  if (!half) return std::nullopt;
  return std::make_pair(bigIntegerText(signature.r + *half, true),
                        bigIntegerText(signature.s + *half, true));
}

std::optional<Bytes> sm2CipherToDer(const Sm2Cipher& cipher) {
  der::Writer writer;
  return Finish(writer, WriteCipher(writer, cipher));
}

std::optional<Sm2Cipher> sm2CipherFromDer(const uint8_t* der, size_t length) {
  std::vector<der::Element> parts;
  if (!SplitSingle(der, length, der::kTagSequence, parts)) return std::nullopt;
  Sm2Cipher cipher;
  if (!ReadCipherParts(parts, cipher)) return std::nullopt;
  return cipher;
}

std::optional<Bytes> sm2EnvelopedKeyToDer(const Sm2EnvelopedKey& key) {
  if (key.publicKey.size() > 0x0FFFFFFF || key.encryptedPrivateKey.size() > 0x0FFFFFFF) {
    return std::nullopt;
  }
  der::Writer writer;
  bool ok = derPrintf(writer, "{{");
  if (ok && !key.algorithm.empty()) {
    ok = derPrintf(writer, "O", key.algorithm.data(), static_cast<int>(key.algorithm.size()));
  }
  ok = ok && derPrintf(writer, "}") && WriteCipher(writer, key.cipher) &&
       derPrintf(writer, "BB}", key.publicKey.data(), static_cast<int>(8 * key.publicKey.size()),
                 key.encryptedPrivateKey.data(), static_cast<int>(8 * key.encryptedPrivateKey.size()));
  return Finish(writer, ok);
}

std::optional<Sm2EnvelopedKey> sm2EnvelopedKeyFromDer(const uint8_t* der, size_t length) {
  std::vector<der::Element> parts;
  if (!SplitSingle(der, length, der::kTagSequence, parts) || parts.size() != 4 ||
      parts[0].tag != der::kTagSequence || parts[1].tag != der::kTagSequence) {
    return std::nullopt;
  }
  std::vector<der::Element> algorithm;
  if (!splitDerElements(parts[0].contents, algorithm) || algorithm.empty() || algorithm.size() > 2 ||
      (algorithm.size() == 2 && (algorithm[1].tag != der::kTagNull || !algorithm[1].contents.empty()))) {
    return std::nullopt;
  }
  Sm2EnvelopedKey key;
  std::vector<der::Element> cipherParts;
  if (!ReadOidArcs(algorithm[0], key.algorithm) ||
      !splitDerElements(parts[1].contents, cipherParts) ||
      !ReadCipherParts(cipherParts, key.cipher) || !ReadBitString(parts[2], key.publicKey) ||
      !ReadBitString(parts[3], key.encryptedPrivateKey)) {
    return std::nullopt;
  }
  return key;
}

}  // namespace keyhold
