#include "toolkit/gzip_codec.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <string>

#include "codec_test_util.h"
#include "test_support.h"

using codectest::RandomBytes;
using codectest::U;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

std::string Compress(const std::string& data) {
  uint64_t n = 0;
  EXPECT_EQ(toolkit::GzipCompress(U(data), data.size(), nullptr, &n), -5);
  std::string out(n, '\0');
  uint64_t n2 = n;
  EXPECT_EQ(toolkit::GzipCompress(U(data), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n2), 0);
  EXPECT_EQ(n2, n);
  return out;
}

// Uncompresses with a buffer of the size that a first call reports.
std::pair<int, std::string> Uncompress(const std::string& gz, uint64_t limit = toolkit::kDefaultGzipInflateLimit) {
  uint64_t n = 0;
  int rc = toolkit::GzipUncompress(U(gz), gz.size(), nullptr, &n, limit);
  if (rc != 0 && rc != -5) return {rc, {}};
  std::string out(n, '\0');
  rc = toolkit::GzipUncompress(U(gz), gz.size(), reinterpret_cast<unsigned char*>(out.data()), &n, limit);
  out.resize(rc == 0 ? n : 0);
  return {rc, out};
}

// A raw deflate stream of `data` (what a hand-made member carries), ended by
// `flush`.
std::string RawDeflate(const std::string& data, int level = 9, int flush = Z_FINISH) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = const_cast<Bytef*>(U(data));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, flush);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string Trailer(const std::string& data) {
  return Le32(static_cast<uint32_t>(crc32(0, U(data), static_cast<uInt>(data.size())))) +
         Le32(static_cast<uint32_t>(data.size()));
}

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "Signed form values compress well, again and again. ";
  s.resize(n);
  return s;
}

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kPiece = kMiB;
constexpr size_t kPiecesFrom = 5 * kMiB;
enum class Content { kMixed, kText, kBinary };

std::string Sample(size_t len, Content content) {
  switch (content) {
    case Content::kText: return Text(len);
    case Content::kBinary: return RandomBytes(len, 17);
    case Content::kMixed: break;
  }
  return len > 1000 ? Text(len / 2) + RandomBytes(len - len / 2, 3) : RandomBytes(len, 5);
}

}  // namespace

// Small inputs are one deflate stream; from 5 MiB on, the input is compressed
// in 1 MiB pieces on several threads: the sizes around the threshold and the
// piece boundaries, compressible and binary.
TEST(Gzip, OutputIsReadByGnuGzipAndPython) {
  TempDir dir;
  const struct {
    size_t len;
    Content content;
  } cases[] = {
      {1, Content::kMixed},
      {20, Content::kMixed},
      {16383, Content::kMixed},
      {16384, Content::kMixed},
      {16385, Content::kMixed},
      {200000, Content::kMixed},
      {kPiecesFrom - 1, Content::kText},
      {kPiecesFrom, Content::kText},
      {kPiecesFrom + 1, Content::kBinary},
      {kPiecesFrom + kPiece - 1, Content::kText},
      {kPiecesFrom + kPiece, Content::kBinary},
      {kPiecesFrom + kPiece + 1, Content::kText},
      {kPiecesFrom + 2 * kPiece + 12345, Content::kMixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.len);
    SCOPED_TRACE(static_cast<int>(c.content));
    const std::string data = Sample(c.len, c.content);
    const std::string gz = Compress(data);
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x0b", 10));
    EXPECT_EQ(gz.substr(gz.size() - 8), Trailer(data));
    const auto gnu = RunCommand("gzip -dc", gz);
    EXPECT_EQ(gnu.exitCode, 0);
    EXPECT_TRUE(gnu.output == data);
    testsupport::WriteFile(dir / "in.gz", gz);
    const auto py = RunCommand("python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' " +
                               ShellQuote(dir / "in.gz"));
    EXPECT_EQ(py.exitCode, 0);
    EXPECT_TRUE(py.output == data);
    EXPECT_EQ(Uncompress(gz), std::make_pair(0, data));
  }
}

// Below the threshold the member holds one deflate stream of the input. From
// it on, it holds independent pieces: each deflated on its own, closed by a
// sync flush, the last one finished.
TEST(Gzip, LargeInputsAreJoinedIndependentPieces) {
  const std::string header("\x1f\x8b\x08\0\0\0\0\0\0\x0b", 10);
  for (size_t len : {kPiecesFrom - 1, kPiecesFrom, kPiecesFrom + kPiece / 2}) {
    SCOPED_TRACE(len);
    const std::string data = Sample(len, Content::kMixed);
    std::string expected = header;
    if (len < kPiecesFrom) {
      expected += RawDeflate(data, Z_DEFAULT_COMPRESSION);
    } else {
      for (size_t at = 0; at < len; at += kPiece) {
        const bool last = at + kPiece >= len;
        expected += RawDeflate(data.substr(at, kPiece), Z_DEFAULT_COMPRESSION, last ? Z_FINISH : Z_SYNC_FLUSH);
      }
    }
    expected += Trailer(data);
    EXPECT_TRUE(Compress(data) == expected);
  }
}

// The pieces lose little against one stream: within 1 % of `gzip -6`. (Not
// for a phrase repeated over and over, which shrinks some 300 times: there the
// few bytes that start each piece afresh come to about 1 %.)
TEST(Gzip, PiecesStayWithinOnePercentOfGzip6) {
  for (const Content content : {Content::kMixed, Content::kBinary}) {
    SCOPED_TRACE(static_cast<int>(content));
    const std::string data = Sample(12 * kMiB, content);
    const auto peer = RunCommand("gzip -6 -n -c", data);
    ASSERT_EQ(peer.exitCode, 0);
    const double ours = static_cast<double>(Compress(data).size());
    EXPECT_LE(ours, static_cast<double>(peer.output.size()) * 1.01) << peer.output.size();
  }
}

// The member does not depend on how many threads compress it.
TEST(Gzip, PiecesDoNotDependOnTheThreads) {
  const std::string data = Sample(kPiecesFrom + 3 * kPiece + 99, Content::kMixed);
  const std::string everyCore = Compress(data);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::string oneCore = Compress(data);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_TRUE(oneCore == everyCore);
}

TEST(Gzip, ReadsWhatGnuGzipAndPythonWrite) {
  TempDir dir;
  const std::string data = Text(70000) + RandomBytes(30000, 9);
  testsupport::WriteFile(dir / "form.bin", data);
  const std::string quoted = ShellQuote(dir / "form.bin");
  const std::string withName = RunCommand("gzip -c " + quoted).output;      // carries FNAME
  const std::string withoutName = RunCommand("gzip -n -c " + quoted).output;
  const std::string fromPipe = RunCommand("gzip -9 -c", data).output;
  const std::string python = RunCommand(
      "python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.compress(sys.stdin.buffer.read(), 1))'", data).output;
  ASSERT_NE(static_cast<unsigned char>(withName[3]) & 0x08, 0);
  for (const std::string* gz : {&withName, &withoutName, &fromPipe, &python}) {
    EXPECT_EQ(Uncompress(*gz), std::make_pair(0, data));
  }
}

TEST(Gzip, HandMadeHeadersAndTrailers) {
  const std::string data = Text(5000);
  const std::string deflated = RawDeflate(data);
  const std::string trailer = Trailer(data);
  const std::string base("\x1f\x8b\x08", 3);
  const std::string rest("\0\0\0\0\0\x03", 6);  // time, extra flags, OS
  struct Case {
    const char* name;
    std::string member;
    int code;
  } cases[] = {
      {"plain", base + '\0' + rest + deflated + trailer, 0},
      {"extra", base + '\x04' + rest + std::string("\x05\0", 2) + "ABCDE" + deflated + trailer, 0},
      {"name and comment", base + '\x18' + rest + "a.txt" + '\0' + "note" + '\0' + deflated + trailer, 0},
      {"header crc", base + '\x02' + rest + "\x12\x34" + deflated + trailer, 0},
      {"all fields", base + '\x1e' + rest + std::string("\x01\0", 2) + "X" + "n" + '\0' + "c" + '\0' + "hc" +
                         deflated + trailer, 0},
      {"wrong stored length", base + '\0' + rest + deflated + trailer.substr(0, 4) + Le32(1), 0},
      {"wrong crc", base + '\0' + rest + deflated + Le32(7) + trailer.substr(4), -3},
      {"reserved flag", base + '\x20' + rest + deflated + trailer, -3},
      {"method 7", std::string("\x1f\x8b\x07", 3) + '\0' + rest + deflated + trailer, -3},
      {"bad magic", std::string("\x1f\x8c\x08", 3) + '\0' + rest + deflated + trailer, -3},
      {"extra beyond input", base + '\x04' + rest + std::string("\xff\xff", 2) + deflated + trailer, -3},
      {"name without end", base + '\x08' + rest + std::string(40, 'n'), -3},
      {"trailer missing", base + '\0' + rest + deflated + trailer.substr(0, 7), -3},
      {"bytes after trailer", base + '\0' + rest + deflated + trailer + "x", -3},
      {"second member", base + '\0' + rest + deflated + trailer + base + '\0' + rest + deflated + trailer, -3},
      {"truncated data", base + '\0' + rest + deflated.substr(0, deflated.size() / 2), -3},
      {"corrupt data", base + '\0' + rest + std::string(40, '\xff') + trailer, -3},
      {"18 bytes", std::string(18, '\0'), -3},
      {"empty", "", -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Uncompress(c.member);
    EXPECT_EQ(result.first, c.code);
    if (c.code == 0) {
      EXPECT_EQ(result.second, data);
    }
  }
  EXPECT_EQ(toolkit::GzipUncompress(nullptr, 100, nullptr, nullptr), -3);
}

TEST(Gzip, ConcatenatedMembersFromGzipFail) {
  const std::string two = RunCommand("gzip -c", "first").output + RunCommand("gzip -c", "second").output;
  ASSERT_EQ(RunCommand("gzip -dc", two).output, "firstsecond");  // the peer accepts it; we must not
  EXPECT_EQ(Uncompress(two).first, -3);
}

TEST(Gzip, TrailerSplitAcrossSlices) {
  // The deflate data is taken in 16 KiB slices after the header. Members whose
  // deflate data ends just before, at or just after a slice boundary put the
  // trailer's bytes partly in one slice and partly in the next.
  const std::string header("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  const std::string noise = RandomBytes(40000, 11);  // random: stored blocks
  int straddling = 0;
  for (size_t len = 32700; len <= 32800; ++len) {
    const std::string data = noise.substr(0, len);
    const std::string deflated = RawDeflate(data);
    const size_t into = deflated.size() % 16384;
    if (into != 0 && into < 16384 - 8) continue;
    if (into == 0 && deflated.size() != 2 * 16384) continue;
    ++straddling;
    const std::string member = header + deflated + Trailer(data);
    SCOPED_TRACE(len);
    EXPECT_EQ(Uncompress(member), std::make_pair(0, data));
    EXPECT_EQ(Uncompress(member + "z").first, -3);
    EXPECT_EQ(Uncompress(member.substr(0, member.size() - 1)).first, -3);
  }
  EXPECT_GE(straddling, 3);
}

TEST(Gzip, SmallCapacityReportsSizeAndWritesOnlyWhatFits) {
  const std::string data = "twenty bytes of data";
  const std::string full = Compress(data);
  std::string small(10, '\x55');
  uint64_t n = 10;
  EXPECT_EQ(toolkit::GzipCompress(U(data), data.size(), reinterpret_cast<unsigned char*>(small.data()), &n), -5);
  EXPECT_EQ(n, full.size());
  EXPECT_EQ(small, full.substr(0, 10));

  std::string out(5, '\x55');
  n = 5;
  EXPECT_EQ(toolkit::GzipUncompress(U(full), full.size(), reinterpret_cast<unsigned char*>(out.data()), &n), -5);
  EXPECT_EQ(n, data.size());
  EXPECT_EQ(out, data.substr(0, 5));

  EXPECT_EQ(toolkit::GzipCompress(nullptr, 5, nullptr, &n), -3);
  EXPECT_EQ(toolkit::GzipCompress(U(data), 0, nullptr, &n), -3);
}

TEST(Gzip, InflationStopsAtTheLimit) {
  const std::string data(4u << 20, '\0');  // 4 MiB of zeros: a few KiB compressed
  const std::string gz = Compress(data);
  ASSERT_LT(gz.size(), 10000u);
  EXPECT_EQ(Uncompress(gz, data.size()).first, 0);
  EXPECT_EQ(Uncompress(gz, data.size() - 1).first, -3);
  uint64_t n = 0;
  EXPECT_EQ(toolkit::GzipUncompress(U(gz), gz.size(), nullptr, &n, 1u << 20), -3);

  EXPECT_EQ(toolkit::GzipInflateLimit(), toolkit::kDefaultGzipInflateLimit);
  toolkit::SetGzipInflateLimit(1u << 20);
  n = 0;
  EXPECT_EQ(toolkit::GzipUncompress(U(gz), gz.size(), nullptr, &n), -3);
  toolkit::SetGzipInflateLimit(toolkit::kDefaultGzipInflateLimit);
  EXPECT_EQ(toolkit::GzipUncompress(U(gz), gz.size(), nullptr, &n), -5);
  EXPECT_EQ(n, data.size());
}

namespace {

// The vector form sizes its output by the trailer's ISIZE only as a hint:
// whatever the ISIZE says (nothing, too little, too much, past the limit),
// the member inflates to its data within the limit and is refused past it.
TEST(GzipVector, TheTrailersSizeIsOnlyAHint) {
  const std::string data = RandomBytes(300000, 7) + std::string(700000, 'z');
  const std::string gz = Compress(data);
  const uint64_t limit = data.size() + 10;
  for (const uint32_t stated : {0u, 1u, 65536u, static_cast<uint32_t>(data.size() - 1),
                                static_cast<uint32_t>(data.size() + 1), static_cast<uint32_t>(limit + 1), 0xFFFFFFFFu}) {
    std::string changed = gz;
    for (int i = 0; i < 4; ++i) changed[changed.size() - 4 + i] = static_cast<char>(stated >> (8 * i));
    const std::optional<toolkit::Bytes> plain = toolkit::GzipUncompress(toolkit::AsBytes(changed), limit);
    ASSERT_TRUE(plain.has_value()) << stated;
    EXPECT_EQ(toolkit::AsText(*plain), data) << stated;
    EXPECT_FALSE(toolkit::GzipUncompress(toolkit::AsBytes(changed), data.size() - 1).has_value()) << stated;
  }
}

}  // namespace
