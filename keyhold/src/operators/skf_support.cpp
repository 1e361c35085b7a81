#include "operators/skf_support.h"

#include <algorithm>
#include <cstring>

#include "base64.h"
#include "cert_field_map.h"
#include "code_pages.h"
#include "der_elements.h"
#include "last_error.h"

namespace keyhold {

int skfFail(std::u16string_view operation, int step, std::u16string_view message, uint32_t code) {
  recordEnrollError(step, message, operation, static_cast<int32_t>(code));
  return 1;
}

std::string toToken(const std::u16string& text) { return wideToCodePage(text); }

std::u16string fromToken(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return codePageToWide(bytes);
}

std::u16string fieldText(const char* field, size_t size) {
  return fromToken(std::string_view(field, strnlen(field, size)));
}

std::vector<std::string> splitNameList(const std::vector<char>& buffer) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < buffer.size()) {
    const char* start = buffer.data() + at;
    size_t length = strnlen(start, buffer.size() - at);
    if (length == 0) break;
    names.emplace_back(start, length);
    at += length + 1;
  }
  return names;
}

std::optional<std::array<uint8_t, 64>> certificateSm2Key(const Bytes& der) {
  std::optional<CertFieldMap> fields = locateCertFields(der);
  if (!fields || !fields->subjectPublicKeyInfo.present) return std::nullopt;
  // Offsets of the TBS fields count from the start of the TBS content and
  // name the content of each field.
  const size_t at = fields->tbs.offset + fields->subjectPublicKeyInfo.offset;
  std::vector<der::Element> parts;
  if (!splitDerElements(std::span(der).subspan(at, fields->subjectPublicKeyInfo.length), parts) ||
      parts.size() != 2 || parts[0].tag != der::kTagSequence || parts[1].tag != der::kTagBitString) {
    return std::nullopt;
  }
  const std::span<const uint8_t> bits = parts[1].contents;
  if (bits.size() != 66 || bits[0] != 0 || bits[1] != 0x04) return std::nullopt;
  std::array<uint8_t, 64> key{};
  std::copy(bits.begin() + 2, bits.end(), key.begin());
  return key;
}

bool keyMatchesBlob(const std::array<uint8_t, 64>& key, const skf::ECCPUBLICKEYBLOB& blob) {
  for (size_t half : {size_t{0}, size_t{32}}) {
    if (std::memcmp(key.data(), blob.XCoordinate + half, 32) == 0 &&
        std::memcmp(key.data() + 32, blob.YCoordinate + half, 32) == 0) {
      return true;
    }
  }
  return false;
}

std::optional<Bytes> userIdForDigest(const std::u16string& userIdBase64) {
  if (userIdBase64.empty()) {
    return Bytes(skf::kDefaultSm2UserId, skf::kDefaultSm2UserId + 16);
  }
  std::optional<Bytes> id = decodeWideBase64(userIdBase64);
  if (!id || id->empty()) return std::nullopt;
  return id;
}

uint32_t startSm3(const SkfFunctions& fns, void* device, skf::ECCPUBLICKEYBLOB* publicKey,
                  Bytes* userId, SkfDigest& hash) {
  hash.reset();
  return platform::HoldOpened(hash, [&](skf::HANDLE* started) {
    if (publicKey && userId) {
      return fns.DigestInit(device, skf::SGD_SM3, publicKey, userId->data(),
                            static_cast<skf::ULONG>(userId->size()), started);
    }
    return fns.DigestInit(device, skf::SGD_SM3, nullptr, nullptr, 0, started);
  });
}

}  // namespace keyhold
