// One gzip member (RFC 1952) from and into caller memory, over zlib's raw
// deflate/inflate in 16 KiB slices. Sizes are 64-bit.
//
// GzipCompress(in, inLen, out, outLen): *outLen is the capacity of out on
//   entry (out may be null: capacity 0) and the full compressed size on return
//   (for kGzipOk and kGzipTooSmall). Writes header 1F 8B 08 00 00000000 00 0B,
//   raw deflate at the default level, CRC-32 and length mod 2^32, both
//   little-endian. Returns kGzipOk, kGzipMalformed for a missing or empty
//   input, kGzipNoMemory, kGzipTooSmall (only what fits is written), or
//   zlib's negative set-up code.
//   Inputs of kGzipPiecesFrom bytes and more are compressed on every core in
//   independent 1 MiB pieces, each closed on a byte boundary, joined into the
//   one member with one CRC-32; smaller inputs are one deflate stream.
// GzipUncompress(in, inLen, out, outLen): same capacity convention. Accepts
//   FEXTRA, FNAME, FCOMMENT and FHCRC headers; exactly the 8-byte trailer must
//   follow the deflate data and its CRC-32 must match. Returns kGzipOk;
//   kGzipMalformed for a missing input, 18 bytes or less, a bad header,
//   corrupt/truncated data, a wrong trailer, or output that would exceed the
//   inflation limit; kGzipNoMemory; kGzipTooSmall; or another negative zlib
//   code.
// GzipUncompress without a limit uses the process-wide one
// (SetGzipInflateLimit, default 1 GiB). libsealhost.so exports both to other
// programs as mem_compress and mem_uncompress, with int lengths.
#pragma once

#include <cstdint>
#include <optional>

#include "toolkit/bytes.h"

namespace toolkit {

inline constexpr uint64_t kGzipPiecesFrom = uint64_t{5} << 20;

// The results of the forms over caller memory, the numbers mem_compress and
// mem_uncompress return; zlib's own negative codes (-2, -6) pass as they are.
inline constexpr int kGzipOk = 0;
inline constexpr int kGzipMalformed = -3;  // missing, empty or malformed input; over the limit
inline constexpr int kGzipNoMemory = -4;   // memory ran out
inline constexpr int kGzipTooSmall = -5;   // the output capacity is too small

int GzipCompress(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                 uint64_t* outputLength);
int GzipUncompress(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                   uint64_t* outputLength);

inline constexpr uint64_t kDefaultGzipInflateLimit = uint64_t{1} << 30;

// The largest uncompressed size that GzipUncompress accepts.
void SetGzipInflateLimit(uint64_t maxOutputBytes);
uint64_t GzipInflateLimit();

// GzipUncompress with an explicit limit on the uncompressed size.
int GzipUncompress(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                   uint64_t* outputLength, uint64_t maxOutputBytes);

// The same into a vector of the whole result; nothing when the input is
// empty, malformed, or (uncompressing) would exceed the limit. Uncompressing
// holds no more than the larger of the trailer's size (when within the
// limit) and the result, one buffer at a time, whatever the trailer says: a
// member that passes its trailer's size is counted to its end (or the limit)
// and then inflated again into a buffer of its size.
std::optional<Bytes> GzipCompress(ByteView input);
std::optional<Bytes> GzipUncompress(ByteView input, uint64_t maxOutputBytes);

}  // namespace toolkit
