// Helpers shared by the SKF operator's files: failure records, argument
// tests, text conversions towards the token, GM/T 0016 name lists, the SM2
// key of a certificate and the SM3 digests the token computes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "operators/skf_functions.h"
#include "operators/skf_handles.h"
#include "operators/skf_operator.h"

namespace keyhold {

// Records the failure and returns 1.
int skfFail(std::u16string_view operation, int step, std::u16string_view message,
            uint32_t code = 0);

inline bool present(const TextArg& text) { return text.has_value(); }
inline bool filled(const TextArg& text) { return text && !text->empty(); }

// A text in the current code page (what is sent to a token) and back.
std::string toToken(const std::u16string& text);
std::u16string fromToken(std::string_view bytes);
// The text of a fixed-size field, up to its first NUL or the field's end.
std::u16string fieldText(const char* field, size_t size);

// A GM/T 0016 multi-string (names each ended by NUL, the list by an empty
// name), read within the buffer; a list without its final NUL ends there.
std::vector<std::string> splitNameList(const std::vector<char>& buffer);

// Asks for the length of a name list, then the names: `list(buffer, &size)`.
// The first call's failure is returned as is; the second one's too.
template <typename F>
uint32_t readNameList(F&& list, std::vector<std::string>& names, uint32_t* firstResult = nullptr) {
  skf::ULONG size = 0;
  uint32_t rc = list(nullptr, &size);
  if (firstResult) *firstResult = rc;
  if (rc != 0) return rc;
  if (size == 0 || size > (1u << 20)) {
    names.clear();
    return 0;
  }
  std::vector<char> buffer(size, 0);
  rc = list(buffer.data(), &size);
  if (rc != 0) return rc;
  buffer.resize(std::min<size_t>(buffer.size(), size));
  names = splitNameList(buffer);
  return 0;
}

// X and Y (32 bytes each) of the SM2 key in a certificate's
// SubjectPublicKeyInfo; nullopt when the DER holds no such key.
std::optional<std::array<uint8_t, 64>> certificateSm2Key(const Bytes& der);
// True when X and Y equal the first 32 bytes of the blob's coordinate
// fields, or else their last 32 bytes.
bool keyMatchesBlob(const std::array<uint8_t, 64>& key, const skf::ECCPUBLICKEYBLOB& blob);

// The user ID for a Z digest: the decoded Base64 text, the GM/T 0009
// default ID for an empty text; nullopt when a non-empty text decodes to nothing.
std::optional<Bytes> userIdForDigest(const std::u16string& userIdBase64);

// Connects device `name` into `device` (held only when the token says so)
// and reads its information into `info`. Answers the failing call's result,
// or 0; `readFailed` tells whether the read failed (the device is then
// disconnected again, that result ignored) rather than the connection.
uint32_t connectAndReadInfo(const SkfFunctions& fns, std::string& name, SkfDevice& device, skf::DEVINFO& info,
                            bool& readFailed);

// Starts an SM3 digest on `device`: with `publicKey`, over Z of that key and
// `userId`. Returns the SKF result; `hash` holds the handle on success.
uint32_t startSm3(const SkfFunctions& fns, void* device, skf::ECCPUBLICKEYBLOB* publicKey,
                  Bytes* userId, SkfDigest& hash);

}  // namespace keyhold
