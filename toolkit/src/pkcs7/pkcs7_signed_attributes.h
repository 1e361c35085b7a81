// The signed attributes of a SignerInfo as its signature covers them: the
// [0] element re-tagged as the SET it stands for. The signature covers their
// DER encoding, so they are taken only when they are DER as they stand in
// the package (der::IsDer); nothing otherwise.
#pragma once

#include <optional>
#include <span>

#include "toolkit/bytes.h"

namespace toolkit {

std::optional<Bytes> SignedAttributesAsSigned(std::span<const std::uint8_t> whole);

}  // namespace toolkit
