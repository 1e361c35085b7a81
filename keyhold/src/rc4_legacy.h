// RC4 (the published stream cipher) through OpenSSL's legacy provider,
// loaded into a library context of its own for the one call and unloaded
// after it. nullopt when the provider or the cipher is not available.
#pragma once

#include <optional>

#include "bytes.h"

namespace keyhold {

std::optional<Bytes> rc4Crypt(const Bytes& key, const Bytes& data);

}  // namespace keyhold
