// Base64 encoding of whole 24-byte blocks with 256-bit vector instructions,
// where the processor has them (checked once per process). Internal to the
// Base64 codec: the caller encodes what is left, and the text is the same
// byte for byte as the table encoder's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace toolkit {

// Encodes the leading whole 24-byte blocks of data[0, size) into `out` (32
// characters per block), the alphabet being A-Z, a-z, 0-9, `c62`, `c63`.
// Returns the input bytes encoded: 0 when the processor lacks the
// instructions or `size` is below one block.
size_t EncodeWideBlocks(const std::uint8_t* data, size_t size, char* out, char c62, char c63);

}  // namespace toolkit
