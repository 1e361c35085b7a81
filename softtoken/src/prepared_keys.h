// Signing keys made ready once per process. Opening a sealed private key is
// cheap, but setting it up for signing (its public point, the key object and
// the signing context) costs about as much as a signature, and every request
// opens a fresh container handle. So a key made ready is kept, by the sealed
// form it came from, for later handles. It is handed out only to a caller
// whose master key opens that sealed form now, to the same scalar: a login
// is still needed, and a key replaced or resealed in the stored file is made
// ready afresh. At most a few keys are kept; their scalars are wiped when
// they are dropped and when the library is unloaded. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "softtoken/sm_crypto.h"

namespace softtoken {

// The signing key of `sealed` opened with `master`; null with `rc` set
// (SAR_KEYINFOTYPEERR) when it does not open to a valid key.
std::shared_ptr<const Sm2PrivateKey> ReadySigningKey(const Bytes& master, const Bytes& sealed, std::uint32_t& rc);

}  // namespace softtoken
