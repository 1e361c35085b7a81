// Arbitrary bytes as a form packet and as a gzip member.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvane/failure.h"
#include "toolkit/form_packet.h"
#include "toolkit/gzip_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  toolkit::LengthPrefixedPacket packet;
  if (packet.Parse(toolkit::ByteView(data, size))) {
    corvane::CodeOf([&] { packet.Serialize(); });
  }
  std::vector<unsigned char> plain(4096);
  uint64_t capacity = plain.size();
  toolkit::GzipUncompress(data, size, plain.data(), &capacity, uint64_t{16} << 20);
  toolkit::GzipUncompress(toolkit::ByteView(data, size), uint64_t{16} << 20);
  return 0;
}
