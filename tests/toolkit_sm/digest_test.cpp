// Digests of buffers and files against `openssl dgst`, with and without the
// SM2 Z prefix, and their error codes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "corvane/failure.h"

#include "digest_cases.h"
#include "platform/code_page.h"
#include "sm_peers.h"
#include "test_support.h"
#include "toolkit/digest_functions.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

using testsupport::FromHex;
using testsupport::ShellQuote;
using testsupport::ToHex;

namespace {

using smtest::Bytes;

std::string Hex(const unsigned char* bytes, size_t n) {
  return ToHex(std::string(reinterpret_cast<const char*>(bytes), n));
}

std::string OpensslDigest(const std::string& algorithm, const std::string& path) {
  const std::string line = smtest::MustRun("openssl dgst -" + algorithm + " -r " + ShellQuote(path));
  return line.substr(0, line.find(' '));
}

std::string FileSm3(const std::string& path, const std::string& publicKey = {}) {
  std::string hex;
  EXPECT_EQ(corvane::CodeOf([&] {
              hex = ToHex(toolkit::ToString(
                  toolkit::sm3_file(path, toolkit::AsBytes(publicKey), !publicKey.empty(), corvane::AlwaysGoOn())));
            }),
            0)
      << path;
  return hex;
}

int Code(const std::function<void()>& steps) { return corvane::CodeOf(steps); }

TEST(DigestByName, AgreesWithOpensslForEveryName) {
  testsupport::PageFilesDir dir;
  for (size_t n : {1, 999, 1000, 1001, 5000}) {
    const std::string data = smtest::PatternBytes(n, static_cast<unsigned>(n));
    const std::string path = dir / "data";
    testsupport::WriteFile(path, data);
    for (const testsupport::DigestCase& digest : testsupport::kRsaDigests) {
      EXPECT_EQ(ToHex(toolkit::ToString(toolkit::digest_by_name(toolkit::AsBytes(data), digest.name))),
                OpensslDigest(digest.openssl, path))
          << digest.name << " " << n;
    }
  }
}

TEST(DigestByName, NamesAreExact) {
  const toolkit::ByteView abc = toolkit::AsBytes("abc");
  EXPECT_EQ(Code([&] { toolkit::digest_by_name(abc, "sha1"); }), -20211);
  EXPECT_EQ(Code([&] { toolkit::digest_by_name(abc, "SM3"); }), -20211);
  EXPECT_EQ(Code([&] { toolkit::digest_by_name({}, "SHA1"); }), -20001);
  EXPECT_EQ(Code([&] { toolkit::digest_by_name(abc, ""); }), -20211);
  EXPECT_EQ(ToHex(toolkit::ToString(toolkit::digest_by_name(abc, "SHA1"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sm3Buffer, ExampleAndErrors) {
  EXPECT_EQ(ToHex(toolkit::ToString(toolkit::sm3_buffer(toolkit::AsBytes("abc")))),
            "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
  EXPECT_EQ(Code([] { toolkit::sm3_buffer({}); }), -20001);
}

TEST(Sm3File, AgreesWithOpensslOverATableOfSizes) {
  testsupport::PageFilesDir dir;
  for (size_t n : {0, 1, 999, 1000, 1001, 2000, 65535, 65536, 262144, 262145, 1000000}) {
    const std::string path = dir / ("f" + std::to_string(n));
    testsupport::WriteFile(path, smtest::PatternBytes(n, static_cast<unsigned>(n) + 3));
    EXPECT_EQ(FileSm3(path), OpensslDigest("sm3", path)) << n;
  }
}

// With Z the digest is SM3(Z || file): the e of an SM2 signature over the
// file, so a signature that openssl makes over the file verifies with it.
TEST(Sm3File, WithZVerifiesSignaturesOfOpensslOverTheFile) {
  testsupport::PageFilesDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "signer");
  for (size_t n : {0, 1, 1000, 300000}) {
    const std::string path = dir / "file";
    const std::string data = smtest::PatternBytes(n, static_cast<unsigned>(n) + 8);
    testsupport::WriteFile(path, data);
    const std::string der = smtest::MustRun(
        "openssl pkeyutl -sign -rawin -digest sm3 -inkey " + ShellQuote(key.pemPath) + " -in " +
        ShellQuote(path) + " -pkeyopt distid:1234567812345678");
    const std::string e = FromHex(FileSm3(path, key.publicKey));
    EXPECT_EQ(toolkit::Sm2VerifyDer(smtest::View(der), smtest::View(e), smtest::View(key.publicKey)), 1) << n;
    // And the same as Z followed by the bytes through the buffer digest.
    unsigned char z[32];
    toolkit::Sm2DefaultZ(Bytes(key.publicKey), z);
    unsigned char whole[32];
    const std::string prefixed = std::string(reinterpret_cast<char*>(z), 32) + data;
    toolkit::Sm3Digest(prefixed.data(), prefixed.size(), whole);
    EXPECT_EQ(Hex(whole, 32), ToHex(e)) << n;
  }
}

TEST(Sm3File, EmptyFileGivesTheDigestOfNothingOrOfZ) {
  testsupport::PageFilesDir dir;
  const std::string path = dir / "empty";
  testsupport::WriteFile(path, "");
  EXPECT_EQ(FileSm3(path), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "k");
  unsigned char z[32], zz[32];
  toolkit::Sm2DefaultZ(Bytes(key.publicKey), z);
  toolkit::Sm3Digest(z, 32, zz);
  EXPECT_EQ(FileSm3(path, key.publicKey), Hex(zz, 32));
}

TEST(Sm3File, RefusesWhatItCannotRead) {
  testsupport::PageFilesDir dir;
  const std::string file = dir / "file";
  testsupport::WriteFile(file, "data");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer would block forever; a folder or device is no file.
  for (const std::string& path : {dir / "missing", dir.path(), fifo, std::string("/dev/zero"), std::string()}) {
    EXPECT_EQ(Code([&] { toolkit::sm3_file(path, {}, false, corvane::AlwaysGoOn()); }), -20089) << path;
  }
  EXPECT_EQ(Code([&] { toolkit::sm3_file(file, {}, true, corvane::AlwaysGoOn()); }), -20001);
}

// Paths come in the ANSI code page; the file system spells them in UTF-8.
TEST(Sm3File, PathInTheAnsiCodePage) {
  testsupport::PageFilesDir dir;
  const std::string utf8Path = dir / "\xe6\x96\x87\xe4\xbb\xb6";  // two Chinese characters
  testsupport::WriteFile(utf8Path, "abc");
  std::string gbkPath;
  ASSERT_TRUE(platform::ConvertCodePage(CP_UTF8, CP_GBK, utf8Path, gbkPath));
  ASSERT_NE(gbkPath, utf8Path);
  const UINT saved = platform::AnsiCodePage();
  platform::SetAnsiCodePage(CP_GBK);
  std::string digest;
  const int rc =
      Code([&] { digest = toolkit::ToString(toolkit::sm3_file(gbkPath, {}, false, corvane::AlwaysGoOn())); });
  platform::SetAnsiCodePage(saved);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ToHex(digest), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
}

}  // namespace
