// Byte strings and wide texts as keyhold's common kit passes them between
// steps: owned, moved rather than copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keyhold {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void SecureClear(void* data, size_t size);
template <typename C>
void SecureClear(C& container) {
  if (!container.empty()) SecureClear(container.data(), container.size() * sizeof(container[0]));
}

}  // namespace keyhold
