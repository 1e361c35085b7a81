// gzip compression and decompression that replace the caller's buffer.
#include <climits>
#include <cstdlib>

#include "toolkit/gzip_codec.h"
#include "toolkit/pkcs7_build.h"

namespace toolkit {
namespace {

using Codec = int (*)(const unsigned char*, uint64_t, unsigned char*, uint64_t*);

int UncompressWithLimit(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                        uint64_t* outputLength) {
  return GzipUncompress(input, inputLength, output, outputLength);
}

// Runs the codec into a new buffer of `capacity` bytes, growing it once to the
// size the codec asks for. Null on any failure or a result beyond INT_MAX.
unsigned char* RunCodec(Codec codec, const unsigned char* input, int length, uint64_t capacity, int* outLength) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (capacity == 0 || capacity > static_cast<uint64_t>(INT_MAX)) return nullptr;
    auto* output = static_cast<unsigned char*>(std::malloc(capacity));
    if (output == nullptr) return nullptr;
    uint64_t size = capacity;
    const int rc = codec(input, static_cast<uint64_t>(length), output, &size);
    if (rc == 0 && size <= capacity) {
      *outLength = static_cast<int>(size);
      return output;
    }
    std::free(output);
    if (rc != -5) return nullptr;
    capacity = size;
  }
  return nullptr;
}

int Replace(unsigned char** data, int* length, unsigned char* output, int outLength) {
  if (output == nullptr) return 0;
  std::free(*data);
  *data = output;
  *length = outLength;
  return 1;
}

}  // namespace

int gzip_compress_in_place(unsigned char** data, int* length, int threshold) {
  if (data == nullptr || length == nullptr || *data == nullptr || *length <= 0 || *length < threshold) return 0;
  int outLength = 0;
  unsigned char* output =
      RunCodec(GzipCompress, *data, *length, static_cast<uint64_t>(*length) + 20, &outLength);
  return Replace(data, length, output, outLength);
}

int gzip_uncompress_in_place(unsigned char** data, int* length) {
  if (data == nullptr || length == nullptr || *data == nullptr || *length <= 0) return 0;
  int outLength = 0;
  unsigned char* output =
      RunCodec(UncompressWithLimit, *data, *length, 2 * static_cast<uint64_t>(*length), &outLength);
  return Replace(data, length, output, outLength);
}

}  // namespace toolkit
