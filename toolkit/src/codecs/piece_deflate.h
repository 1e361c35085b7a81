// Raw deflate of a large input on several threads, for the gzip codec only.
//
// The input is cut into pieces of kGzipPieceSize bytes (the last one shorter).
// Each piece is compressed on its own, without the history of the one before,
// with the codec's parameters (default level, memory level 8, default
// strategy, 15-bit window). Every piece but the last ends with a sync flush,
// which closes it on a byte boundary without marking a final block; the last
// one ends the stream. Joined in order, the pieces are one raw deflate stream.
// The output does not depend on the number of threads.
//
// DeflateInPieces hands the compressed bytes to `put` in order, on the calling
// thread, and stores the CRC-32 of the whole input in *crc. At most a few
// pieces per thread wait to be handed over, so memory stays bounded whatever
// the input's size. Threads: one per available core, at most one per piece and
// at most kMaxPieceThreads; when none can be started the calling thread does
// all the work. Returns kGzipOk, kGzipNoMemory (toolkit/gzip_codec.h), or
// zlib's negative set-up code. An exception thrown by `put` passes through
// after the threads end.
#pragma once

#include <cstdint>
#include <functional>

namespace toolkit::gzip_internal {

inline constexpr uint64_t kGzipPieceSize = uint64_t{1} << 20;
inline constexpr unsigned kMaxPieceThreads = 64;

using PutBytes = std::function<void(const unsigned char* data, uint64_t length)>;

int DeflateInPieces(const unsigned char* input, uint64_t length, const PutBytes& put, uint32_t* crc);

// The threads DeflateInPieces uses for `pieces` pieces on this machine.
unsigned PieceThreadCount(uint64_t pieces);

}  // namespace toolkit::gzip_internal
