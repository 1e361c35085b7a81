#include "pkcs7/pkcs7_signed_attributes.h"

#include "platform/der_cursor.h"
#include "platform/der_strict.h"

namespace toolkit {

std::optional<Bytes> SignedAttributesAsSigned(std::span<const std::uint8_t> whole) {
  if (whole.empty()) return std::nullopt;
  Bytes attributes(whole.begin(), whole.end());
  attributes[0] = der::kTagSet;
  if (!der::IsDer(attributes)) return std::nullopt;
  return attributes;
}

}  // namespace toolkit
