// A package handed to the parser as an owned buffer: its content, in one
// primitive OCTET STRING or in pieces (BER, as openssl -stream writes it),
// becomes that very buffer (a large package is held once), and the parse
// equals the one of a view of the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "toolkit/pkcs7_parse.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;

toolkit::Bytes Package(const TempDir& dir, const std::string& name, const std::string& options) {
  const std::string out = dir / name;
  const auto made = RunCommand("cd " + ShellQuote(dir.path()) + " && openssl cms -sign -nodetach -binary -md sha256 " +
                                   options + " -signer cert.pem -inkey key.pem -in content.bin -outform DER -out " +
                                   ShellQuote(out),
                               {}, true);
  EXPECT_EQ(made.exitCode, 0) << made.output;
  const std::string bytes = testsupport::ReadFile(out);
  return toolkit::Bytes(bytes.begin(), bytes.end());
}

TEST(Pkcs7OwnedPackage, ContentTakesThePackagesBuffer) {
  TempDir dir;
  const auto key = RunCommand("cd " + ShellQuote(dir.path()) +
                                  " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Owned"
                                  " -keyout key.pem -out cert.pem",
                              {}, true);
  ASSERT_EQ(key.exitCode, 0) << key.output;
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
  testsupport::WriteFile(dir / "content.bin", content);
  const toolkit::Bytes expected(content.begin(), content.end());

  struct Case {
    const char* name;
    const char* options;
  };
  for (const Case& c : {Case{"der.p7", ""}, Case{"ber.p7", "-stream"}}) {
    SCOPED_TRACE(c.name);
    toolkit::Bytes package = Package(dir, c.name, c.options);
    ASSERT_FALSE(package.empty());
    const toolkit::Pkcs7SignedData viewed = toolkit::parse_pkcs7_signed_data(toolkit::ByteView(package), true);
    const std::uint8_t* buffer = package.data();
    const toolkit::Pkcs7SignedData owned = toolkit::parse_pkcs7_signed_data(std::move(package), true);
    EXPECT_EQ(viewed.content, expected);
    EXPECT_EQ(owned.content, expected);
    EXPECT_EQ(owned.certificate, viewed.certificate);
    EXPECT_EQ(owned.signature, viewed.signature);
    EXPECT_EQ(owned.signedAttributes, viewed.signedAttributes);
    EXPECT_EQ(owned.messageDigest, viewed.messageDigest);
    EXPECT_EQ(owned.digestOid, viewed.digestOid);
    EXPECT_EQ(owned.content.data(), buffer);
  }
}

}  // namespace
