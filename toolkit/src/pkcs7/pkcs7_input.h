// Decoding the Base64 texts that the verifiers and envelope openers take:
// kBase64Decode for text that is not Base64.
#pragma once

#include <string_view>

#include "toolkit/bytes.h"

namespace toolkit {

Bytes DecodeBase64Text(std::string_view text);
// The decoded package, uncompressed when it is gzip data.
Bytes DecodePackageText(std::string_view text);

}  // namespace toolkit
