// Small helpers shared by the codec tests: deterministic random bytes,
// and byte/string views.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace codectest {

inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

inline const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace codectest
