// gzip compression and decompression that replace the caller's bytes.
#include <cstdint>
#include <optional>
#include <utility>

#include "toolkit/gzip_codec.h"
#include "toolkit/pkcs7_build.h"

namespace toolkit {

bool gzip_compress_in_place(Bytes& data, std::size_t threshold) {
  if (data.empty() || data.size() < threshold || data.size() > INT32_MAX) return false;
  std::optional<Bytes> packed = GzipCompress(data);
  if (!packed || packed->size() > INT32_MAX) return false;
  data = std::move(*packed);
  return true;
}

bool gzip_uncompress_in_place(Bytes& data) {
  if (data.empty() || data.size() > INT32_MAX) return false;
  std::optional<Bytes> plain = GzipUncompress(data, GzipInflateLimit());
  if (!plain || plain->size() > INT32_MAX) return false;
  data = std::move(*plain);
  return true;
}

}  // namespace toolkit
