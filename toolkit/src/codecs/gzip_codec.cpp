#include "toolkit/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/piece_deflate.h"

namespace toolkit {
namespace {

constexpr uint64_t kSlice = 16384;
constexpr uint64_t kTrailerSize = 8;
constexpr unsigned char kHeader[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x0B};

constexpr unsigned char kFlagHcrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;

std::atomic<uint64_t> g_inflateLimit{kDefaultGzipInflateLimit};

// Copies produced bytes to their place in the output when they fit within the
// capacity; `total` counts every byte either way.
class BoundedSink {
 public:
  BoundedSink(unsigned char* out, uint64_t capacity) : out_(out), capacity_(out ? capacity : 0) {}
  void Put(const unsigned char* data, uint64_t n) {
    if (total_ < capacity_) {
      const uint64_t fit = std::min(n, capacity_ - total_);
      std::memcpy(out_ + total_, data, fit);
    }
    total_ += n;
  }
  uint64_t total() const { return total_; }
  bool fits() const { return total_ <= capacity_; }

 private:
  unsigned char* out_;
  uint64_t capacity_;
  uint64_t total_ = 0;
};

// Collects every produced byte.
class VectorSink {
 public:
  void Put(const unsigned char* data, uint64_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  uint64_t total() const { return bytes_.size(); }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// Collects the inflated bytes in one buffer sized by the trailer's ISIZE,
// taken only as a hint within the limit: an honest member fills it exactly,
// so its bytes are written once into their final place. The buffer never
// grows: at the first byte past the hint it is released and the rest of the
// member only counted, so that nothing beyond the hint is ever held while a
// member of unknown size inflates (to the limit, at worst).
class HintedSink {
 public:
  explicit HintedSink(uint64_t hint) {
    if (hint > 0 && hint <= SIZE_MAX) bytes_.reserve(static_cast<size_t>(hint));
  }
  void Put(const unsigned char* data, uint64_t n) {
    total_ += n;
    if (passedHint_) return;
    if (total_ > bytes_.capacity()) {
      passedHint_ = true;
      Bytes().swap(bytes_);
      return;
    }
    bytes_.insert(bytes_.end(), data, data + n);
  }
  uint64_t total() const { return total_; }
  bool passedHint() const { return passedHint_; }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
  uint64_t total_ = 0;
  bool passedHint_ = false;
};

template <typename Sink>
void PutLe32(Sink& sink, uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 24)};
  sink.Put(bytes, 4);
}

uint32_t Crc(uint32_t crc, const unsigned char* data, uint64_t n) {
  while (n > 0) {
    const uInt step = static_cast<uInt>(std::min<uint64_t>(n, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, data, step));
    data += step;
    n -= step;
  }
  return crc;
}

struct DeflateEnd {
  void operator()(z_stream* s) const { deflateEnd(s); }
};
struct InflateEnd {
  void operator()(z_stream* s) const { inflateEnd(s); }
};

// Skips the gzip header; returns the offset of the deflate data or 0 when the
// header is malformed or runs past the input.
uint64_t HeaderEnd(const unsigned char* in, uint64_t n) {
  if (n < 10 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || in[3] >= 32) return 0;
  const unsigned char flags = in[3];
  uint64_t pos = 10;
  if (flags & kFlagExtra) {
    if (n - pos < 2) return 0;
    const uint64_t extra = in[pos] | (uint64_t{in[pos + 1]} << 8);
    pos += 2;
    if (n - pos < extra) return 0;
    pos += extra;
  }
  for (unsigned char flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    const void* nul = std::memchr(in + pos, 0, n - pos);
    if (nul == nullptr) return 0;
    pos = static_cast<uint64_t>(static_cast<const unsigned char*>(nul) - in) + 1;
  }
  if (flags & kFlagHcrc) {
    if (n - pos < 2) return 0;
    pos += 2;
  }
  return pos;
}

// Inflates one gzip member into the sink.
template <typename Sink>
int Inflate(const unsigned char* input, uint64_t inputLength, Sink& sink, uint64_t maxOutputBytes) {
  if (input == nullptr || inputLength <= 18) return kGzipMalformed;
  const uint64_t dataStart = HeaderEnd(input, inputLength);
  if (dataStart == 0) return kGzipMalformed;

  z_stream stream{};
  int rc = inflateInit2(&stream, -MAX_WBITS);
  if (rc != Z_OK) return rc == Z_MEM_ERROR ? kGzipNoMemory : rc;
  std::unique_ptr<z_stream, InflateEnd> guard(&stream);
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kSlice]);
  if (!chunk) return kGzipNoMemory;

  uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  uint64_t pos = dataStart;
  for (;;) {
    if (stream.avail_in == 0 && pos < inputLength) {
      const uint64_t take = std::min(kSlice, inputLength - pos);
      stream.next_in = const_cast<Bytef*>(input + pos);
      stream.avail_in = static_cast<uInt>(take);
      pos += take;
    }
    stream.next_out = chunk.get();
    stream.avail_out = static_cast<uInt>(kSlice);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR) return kGzipMalformed;
    // No progress with the whole input given: the deflate data ends early.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && pos == inputLength) return kGzipMalformed;
    if (rc == Z_MEM_ERROR) return kGzipNoMemory;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return rc;
    const uint64_t produced = kSlice - stream.avail_out;
    if (sink.total() + produced > maxOutputBytes) return kGzipMalformed;
    crc = Crc(crc, chunk.get(), produced);
    sink.Put(chunk.get(), produced);
    if (rc == Z_STREAM_END) break;
  }

  const uint64_t left = stream.avail_in + (inputLength - pos);
  if (left != kTrailerSize) return kGzipMalformed;
  const unsigned char* trailer = input + inputLength - kTrailerSize;
  const uint32_t stored = trailer[0] | (uint32_t{trailer[1]} << 8) | (uint32_t{trailer[2]} << 16) |
                          (uint32_t{trailer[3]} << 24);
  return stored == crc ? kGzipOk : kGzipMalformed;
}

// Writes the raw deflate stream of the input into the sink in one piece and
// stores the input's CRC-32.
template <typename Sink>
int DeflateStream(const unsigned char* input, uint64_t inputLength, Sink& sink, uint32_t* crc) {
  z_stream stream{};
  int rc = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return rc == Z_MEM_ERROR ? kGzipNoMemory : rc;
  std::unique_ptr<z_stream, DeflateEnd> guard(&stream);
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kSlice]);
  if (!chunk) return kGzipNoMemory;

  *crc = Crc(static_cast<uint32_t>(crc32(0, nullptr, 0)), input, inputLength);
  uint64_t pos = 0;
  int flush = Z_NO_FLUSH;
  do {
    if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
      const uint64_t take = std::min(kSlice, inputLength - pos);
      stream.next_in = const_cast<Bytef*>(input + pos);
      stream.avail_in = static_cast<uInt>(take);
      pos += take;
      if (pos == inputLength) flush = Z_FINISH;
    }
    stream.next_out = chunk.get();
    stream.avail_out = static_cast<uInt>(kSlice);
    rc = deflate(&stream, flush);
    if (rc == Z_STREAM_ERROR) return rc;
    sink.Put(chunk.get(), kSlice - stream.avail_out);
  } while (rc != Z_STREAM_END);
  return kGzipOk;
}

// Writes the gzip member of the input into the sink: large inputs in pieces
// on every core, smaller ones as one stream.
template <typename Sink>
int Deflate(const unsigned char* input, uint64_t inputLength, Sink& sink) {
  if (input == nullptr || inputLength == 0) return kGzipMalformed;
  uint32_t crc = 0;
  sink.Put(kHeader, sizeof kHeader);
  if (inputLength >= kGzipPiecesFrom) {
    const gzip_internal::PutBytes put = [&sink](const unsigned char* data, uint64_t n) { sink.Put(data, n); };
    if (int rc = gzip_internal::DeflateInPieces(input, inputLength, put, &crc); rc != kGzipOk) return rc;
  } else if (int rc = DeflateStream(input, inputLength, sink, &crc); rc != kGzipOk) {
    return rc;
  }
  PutLe32(sink, crc);
  PutLe32(sink, static_cast<uint32_t>(inputLength));
  return kGzipOk;
}

}  // namespace

void SetGzipInflateLimit(uint64_t maxOutputBytes) { g_inflateLimit.store(maxOutputBytes); }
uint64_t GzipInflateLimit() { return g_inflateLimit.load(); }

int GzipCompress(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                 uint64_t* outputLength) {
  if (outputLength == nullptr) return kGzipMalformed;
  BoundedSink sink(output, *outputLength);
  if (int rc = Deflate(input, inputLength, sink); rc != kGzipOk) return rc;
  *outputLength = sink.total();
  return sink.fits() ? kGzipOk : kGzipTooSmall;
}

int GzipUncompress(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                   uint64_t* outputLength, uint64_t maxOutputBytes) {
  if (outputLength == nullptr) return kGzipMalformed;
  BoundedSink sink(output, *outputLength);
  if (int rc = Inflate(input, inputLength, sink, maxOutputBytes); rc != kGzipOk) return rc;
  *outputLength = sink.total();
  return sink.fits() ? kGzipOk : kGzipTooSmall;
}

int GzipUncompress(const unsigned char* input, uint64_t inputLength, unsigned char* output,
                   uint64_t* outputLength) {
  return GzipUncompress(input, inputLength, output, outputLength, GzipInflateLimit());
}

std::optional<Bytes> GzipCompress(ByteView input) {
  VectorSink sink;
  // Room for the most deflate can make of the input, reserved at once: a
  // large output grows in place instead of through ever larger copies.
  const uint64_t bound = static_cast<uint64_t>(input.size()) + (input.size() >> 11) + 64;
  if (bound <= SIZE_MAX) sink.bytes().reserve(static_cast<size_t>(bound));
  if (Deflate(input.data(), input.size(), sink) != kGzipOk) return std::nullopt;
  return std::move(sink.bytes());
}

std::optional<Bytes> GzipUncompress(ByteView input, uint64_t maxOutputBytes) {
  // The trailer's size (modulo 2^32) sizes the output.
  uint64_t stated = 0;
  if (input.size() >= 18) {
    const unsigned char* size = input.data() + input.size() - 4;
    stated = size[0] | (uint64_t{size[1]} << 8) | (uint64_t{size[2]} << 16) | (uint64_t{size[3]} << 24);
  }
  HintedSink hinted(stated <= maxOutputBytes ? stated : 0);
  if (Inflate(input.data(), input.size(), hinted, maxOutputBytes) != kGzipOk) return std::nullopt;
  if (!hinted.passedHint()) return std::move(hinted.bytes());
  // The trailer understated the size, which the first pass found within the
  // limit: the member is inflated again, into a buffer of exactly that size.
  VectorSink exact;
  if (hinted.total() <= SIZE_MAX) exact.bytes().reserve(static_cast<size_t>(hinted.total()));
  if (Inflate(input.data(), input.size(), exact, hinted.total()) != kGzipOk) return std::nullopt;
  return std::move(exact.bytes());
}

}  // namespace toolkit
