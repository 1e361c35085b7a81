#include "rsa_structures.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "der_codec.h"
#include "der_elements.h"

namespace keyhold {
namespace {

constexpr size_t kBlobHeader = 20;

void PutLittle32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// An INTEGER's big-endian contents to little-endian bytes without one
// leading zero byte.
Bytes LittleEndianNumber(std::span<const uint8_t> contents) {
  if (!contents.empty() && contents[0] == 0) contents = contents.subspan(1);
  return Bytes(contents.rbegin(), contents.rend());
}

}  // namespace

void reverseBytes(size_t length, uint8_t* buffer) {
  if (!buffer) return;
  std::reverse(buffer, buffer + length);
}

std::optional<std::vector<int>> oidTextToArcs(std::u16string_view text) {
  std::vector<int> arcs;
  uint64_t value = 0;
  int digits = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    char16_t c = i < text.size() ? text[i] : u'.';
    if (c >= u'0' && c <= u'9') {
      value = value * 10 + static_cast<uint64_t>(c - u'0');
      if (++digits > 31 || value > 0x7FFFFFFF) return std::nullopt;
    } else if (c == u'.') {
      if (digits) arcs.push_back(static_cast<int>(value));
      value = 0;
      digits = 0;
    }
  }
  return arcs;
}

std::optional<std::pair<Bytes, Bytes>> rsaPublicKeyFromBlob(const Bytes& blob) {
  if (blob.size() < kBlobHeader) return std::nullopt;
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t{blob[12 + i]} << (8 * i);
  size_t modulusLength = bits / 8;
  if (modulusLength == 0 || modulusLength > blob.size() - kBlobHeader) return std::nullopt;
  Bytes exponent(blob.begin() + 16, blob.begin() + 20);
  std::reverse(exponent.begin(), exponent.end());
  Bytes modulus(blob.begin() + kBlobHeader, blob.begin() + static_cast<long>(kBlobHeader + modulusLength));
  std::reverse(modulus.begin(), modulus.end());
  return std::make_pair(exponent, modulus);
}

Bytes rsaPublicKeyToDer(const Bytes& modulus) {
  Bytes content;
  content.reserve(modulus.size() + 1);
  content.push_back(0);
  content.insert(content.end(), modulus.begin(), modulus.end());
  der::Writer writer;
  if (!derPrintf(writer, "{ToI}", 2, 0, content.data(), static_cast<int>(content.size()), "010001", 6) ||
      writer.openCount() != 0) {
    return {};
  }
  return writer.Take();
}

Bytes rsaPrivateKeyToBlob(const Bytes& der) {
  std::vector<der::Element> outer;
  if (!splitDerElements(der, outer) || outer.size() != 1) return {};
  std::vector<der::Element> numbers;
  if (!splitDerElements(outer[0].contents, numbers) || numbers.size() != 9) return {};
  for (const der::Element& e : numbers) {
    if (e.tag != der::kTagInteger) return {};
  }
  // version, modulus, publicExponent, privateExponent, prime1, prime2,
  // exponent1, exponent2, coefficient
  Bytes blob;
  Bytes exponentBytes = LittleEndianNumber(numbers[2].contents);
  Bytes n[9];
  for (int i = 0; i < 9; ++i) {
    if (i != 2) n[i] = LittleEndianNumber(numbers[i].contents);
  }
  size_t j = n[1].size();
  size_t half = j / 2;
  bool fits = j >= 2 && j % 2 == 0 && exponentBytes.size() <= 4 && n[3].size() <= j;
  for (int i : {4, 5, 6, 7, 8}) fits = fits && n[i].size() <= half;
  if (fits) {
    blob.assign(kBlobHeader + 2 * j + 5 * half, 0);
    const uint8_t header[8] = {0x07, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00};
    std::memcpy(blob.data(), header, 8);
    std::memcpy(blob.data() + 8, "RSA2", 4);
    PutLittle32(blob.data() + 12, static_cast<uint32_t>(8 * j));
    std::copy(exponentBytes.begin(), exponentBytes.end(), blob.begin() + 16);
    size_t offset = kBlobHeader;
    auto place = [&](const Bytes& value, size_t field) {
      std::copy(value.begin(), value.end(), blob.begin() + static_cast<long>(offset));
      offset += field;
    };
    place(n[1], j);
    place(n[4], half);
    place(n[5], half);
    place(n[6], half);
    place(n[7], half);
    place(n[8], half);
    place(n[3], j);
  }
  for (Bytes& value : n) SecureClear(value);
  return blob;
}

}  // namespace keyhold
