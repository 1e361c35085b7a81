// A caller of libsealhost.so written the way other programs declare the
// gzip exports: int lengths and an int out-length. Its out-length sits
// directly before a guard word, and its output buffer is exactly as large as
// it says, so a write of a wider length or past the capacity shows (and
// AddressSanitizer reports it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
int mem_compress(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength);
int mem_uncompress(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength);
}

namespace {

constexpr unsigned kGuard = 0x5A5A5A5Au;

struct LengthWithGuard {
  int length;
  unsigned guard;
};

std::vector<unsigned char> Noise(size_t size) {
  std::vector<unsigned char> bytes(size);
  unsigned state = 12345;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

std::vector<unsigned char> Compressed(const std::vector<unsigned char>& plain) {
  LengthWithGuard size{0, kGuard};
  EXPECT_EQ(mem_compress(plain.data(), static_cast<int>(plain.size()), nullptr, &size.length), -5);
  std::vector<unsigned char> packed(static_cast<size_t>(size.length));
  EXPECT_EQ(mem_compress(plain.data(), static_cast<int>(plain.size()), packed.data(), &size.length), 0);
  EXPECT_EQ(size.guard, kGuard);
  packed.resize(static_cast<size_t>(size.length));
  return packed;
}

TEST(GzipExportsAsDeclared, SmallBufferGetsTooSmallAndNoOverflow) {
  const std::vector<unsigned char> plain = Noise(1000);
  const std::vector<unsigned char> packed = Compressed(plain);
  ASSERT_GT(packed.size(), 1000u);

  struct Case {
    int (*codec)(const unsigned char*, int, unsigned char*, int*);
    const std::vector<unsigned char>* input;
    size_t needed;
  } const cases[] = {
      {mem_uncompress, &packed, 1000},           // 1000 bytes of output into 16
      {mem_compress, &plain, packed.size()},  // more than 1000 into 16
  };
  for (const Case& c : cases) {
    auto* buffer = static_cast<unsigned char*>(std::malloc(16));
    ASSERT_NE(buffer, nullptr);
    LengthWithGuard size{16, kGuard};
    EXPECT_EQ(c.codec(c.input->data(), static_cast<int>(c.input->size()), buffer, &size.length), -5);
    EXPECT_EQ(size.length, static_cast<int>(c.needed));
    EXPECT_EQ(size.guard, kGuard);
    std::free(buffer);
  }

  std::vector<unsigned char> out(1000);
  LengthWithGuard size{1000, kGuard};
  ASSERT_EQ(mem_uncompress(packed.data(), static_cast<int>(packed.size()), out.data(), &size.length), 0);
  EXPECT_EQ(size.length, 1000);
  EXPECT_EQ(out, plain);
}

TEST(GzipExportsAsDeclared, LengthsThatDoNotFitAnIntAreRefused) {
  const std::vector<unsigned char> plain = Noise(100);
  int size = 0;
  EXPECT_EQ(mem_compress(plain.data(), -1, nullptr, &size), -3);
  EXPECT_EQ(mem_uncompress(plain.data(), -100, nullptr, &size), -3);
  // A negative capacity is no room: only the size needed comes back.
  size = -16;
  unsigned char buffer[16];
  EXPECT_EQ(mem_compress(plain.data(), static_cast<int>(plain.size()), buffer, &size), -5);
  EXPECT_GT(size, 100);
}

// GNU gzip of `size` zero bytes, its trailer's size field set to `claimed`.
std::vector<unsigned char> ZeroBomb(unsigned long long size, unsigned claimed) {
  const std::string command = "head -c " + std::to_string(size) + " /dev/zero | gzip -9 -c -n";
  std::vector<unsigned char> gzip;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return gzip;
  unsigned char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) gzip.insert(gzip.end(), chunk, chunk + got);
  pclose(pipe);
  if (gzip.size() > 18) {
    for (int i = 0; i < 4; ++i) gzip[gzip.size() - 4 + i] = static_cast<unsigned char>(claimed >> (8 * i));
  }
  return gzip;
}

// This process's peak memory since the last reset, in bytes.
unsigned long long PeakAfterReset(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Bombs inflate into the caller's buffer only: one past the default limit (1
// GiB) fails with -3, one within it whose trailer claims 10 bytes reports its
// true size with -5, and neither raises the caller's memory.
TEST(GzipExportsAsDeclared, BombsAreMeasuredWithinTheCallersBuffer) {
  const unsigned long long kMiB = 1 << 20;
  const struct {
    std::vector<unsigned char> gzip;
    int rc, length;
  } cases[] = {
      {ZeroBomb(1024 * kMiB + 1, 1024 * kMiB + 1), -3, 16},
      {ZeroBomb(100 * kMiB, 10), -5, static_cast<int>(100 * kMiB)},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.gzip.size(), 18u);
    std::vector<unsigned char> out(16);
    LengthWithGuard size{16, kGuard};
    const unsigned long long before = PeakAfterReset(true);
    EXPECT_EQ(mem_uncompress(c.gzip.data(), static_cast<int>(c.gzip.size()), out.data(), &size.length), c.rc);
    EXPECT_LT(PeakAfterReset(false), before + 16 * kMiB);
    EXPECT_EQ(size.length, c.length);
    EXPECT_EQ(size.guard, kGuard);
  }
}

}  // namespace
