// What the SM tests share: running the openssl command line and sm-crypto
// (through node and the small scripts beside this file), and an SM2 key pair
// made by openssl.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "test_support.h"

namespace smtest {

// Runs a command and fails the test (returning "") unless it exits with 0.
std::string MustRun(const std::string& command, const std::string& input = {});

// Runs tests/toolkit_sm/<script> with node, the pinned sm-crypto on its
// module path; every request line (words separated by blanks) gives one
// answer line. Returns the answer lines.
std::vector<std::string> RunSmCrypto(const std::string& script,
                                     const std::vector<std::string>& requests);

// An SM2 key pair made by `openssl genpkey`: its PEM file in `dir`, the raw
// private scalar (32 bytes) and public key (65 bytes, 04 || x || y).
struct Sm2KeyPair {
  std::string pemPath;
  std::string privateKey;
  std::string publicKey;
};
Sm2KeyPair MakeSm2Key(const testsupport::TempDir& dir, const std::string& name);

inline const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The string's bytes as a span, for the toolkit functions that take one.
inline std::span<const unsigned char> View(const std::string& s) { return {Bytes(s), s.size()}; }
inline std::span<unsigned char> Writable(std::string& s) {
  return {reinterpret_cast<unsigned char*>(s.data()), s.size()};
}

// Deterministic bytes for a length.
std::string PatternBytes(size_t length, unsigned seed = 1);

}  // namespace smtest
