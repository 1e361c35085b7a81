// mem_compress and mem_uncompress, the gzip memory codec as other programs
// call it: C linkage, int lengths and an int out-length, exactly as those
// programs declare them. The codec itself works in 64 bits; a length that
// does not fit an int is refused here rather than cut:
//   - a negative input length is a missing input (kGzipMalformed);
//   - a negative capacity, or no output buffer, counts as no room (0);
//   - a result larger than INT_MAX cannot be reported through the int
//     out-length and fails with kGzipNoMemory (it could never be held by
//     such a caller).
#include <climits>
#include <cstdint>

#include "toolkit/gzip_codec.h"

namespace {

using toolkit::kGzipMalformed;
using toolkit::kGzipNoMemory;
using toolkit::kGzipTooSmall;

template <typename Codec>
int RunWithIntLengths(Codec codec, const unsigned char* input, int inputLength, unsigned char* output,
                      int* outputLength) {
  if (input == nullptr || inputLength < 0 || outputLength == nullptr) return kGzipMalformed;
  const uint64_t capacity = output != nullptr && *outputLength > 0 ? static_cast<uint64_t>(*outputLength) : 0;
  uint64_t size = capacity;
  const int rc = codec(input, static_cast<uint64_t>(inputLength), capacity > 0 ? output : nullptr, &size);
  if (rc != toolkit::kGzipOk && rc != kGzipTooSmall) return rc;
  if (size > static_cast<uint64_t>(INT_MAX)) return kGzipNoMemory;
  *outputLength = static_cast<int>(size);
  return rc;
}

int Compress(const unsigned char* input, uint64_t inputLength, unsigned char* output, uint64_t* outputLength) {
  return toolkit::GzipCompress(input, inputLength, output, outputLength);
}

int Uncompress(const unsigned char* input, uint64_t inputLength, unsigned char* output, uint64_t* outputLength) {
  return toolkit::GzipUncompress(input, inputLength, output, outputLength);
}

}  // namespace

extern "C" int mem_compress(const unsigned char* input, int inputLength, unsigned char* output,
                            int* outputLength) {
  return RunWithIntLengths(Compress, input, inputLength, output, outputLength);
}

extern "C" int mem_uncompress(const unsigned char* input, int inputLength, unsigned char* output,
                              int* outputLength) {
  return RunWithIntLengths(Uncompress, input, inputLength, output, outputLength);
}
