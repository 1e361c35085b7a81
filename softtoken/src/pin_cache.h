// The process's memory of PINs it has already checked, so a caller that
// verifies the same PIN for every operation pays the stretched PIN check
// once, as with a token that checks PINs in hardware. An entry holds a
// keyed MAC of the PIN (under a random key made for this process, never the
// PIN itself), the PIN record it was checked against and the master key that
// PIN opened. It answers only for the same PIN against a record whose stored
// bytes (salt, verifier, sealed master key, cost) are unchanged; anything
// else is a miss and takes the full check. Secrets are wiped when an entry
// is replaced or dropped and when the library is unloaded. Thread-safe.
#pragma once

#include <string>

#include "softtoken/token_state.h"

namespace softtoken {

// Which PIN an entry belongs to: the device file, the application instance
// and the PIN type.
std::string PinCacheKey(const std::string& deviceFile, const ApplicationRecord& app, std::uint32_t pinType);

// The master key remembered for `pin` checked against `record`; false (and
// `master` empty) when there is none.
bool RecallCheckedPin(const std::string& key, const std::string& pin, const PinRecord& record, Bytes& master);
// Remembers a PIN that just passed the full check against `record`.
void RememberCheckedPin(const std::string& key, const std::string& pin, const PinRecord& record,
                        const Bytes& master);
// Drops (and wipes) the entry of `key`.
void ForgetCheckedPin(const std::string& key);

}  // namespace softtoken
