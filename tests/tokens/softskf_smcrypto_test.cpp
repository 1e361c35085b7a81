// The soft token against the npm package sm-crypto: its signatures verify
// there, and what sm-crypto encrypts to a container decrypts on the token.
#include <cstring>
#include <vector>

#include "softskf_fixture.h"

using namespace skftest;
using testsupport::FromHex;
using testsupport::ToHex;

namespace {

std::string SmCrypto(const std::string& request) {
  std::string answer = Shell("NODE_PATH=" + ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") +
                                 " node " + ShellQuote(testsupport::SourceDir() + "/tests/tokens/sm_crypto_peer.js"),
                             request + "\n");
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

std::string PublicHex(const skf::ECCPUBLICKEYBLOB& pub) {
  return "04" + ToHex(std::string((const char*)pub.XCoordinate + 32, 32)) +
         ToHex(std::string((const char*)pub.YCoordinate + 32, 32));
}

}  // namespace

TEST_F(SoftTokenTest, SignaturesVerifyWithSmCryptoAndItsCiphersDecrypt) {
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  Shell("openssl genpkey -algorithm SM2 -out " + ShellQuote(dir_ / "enc.pem"));
  Admin(state(), "import-key dev1 app1 c1 enc " + ShellQuote(dir_ / "enc.pem"), kUserPin + "\n");
  Session s = Open();
  skf::ECCPUBLICKEYBLOB signPub{}, encPub{};
  skf::ULONG len = sizeof signPub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, (skf::BYTE*)&signPub, &len), skf::SAR_OK);
  len = sizeof encPub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 0, (skf::BYTE*)&encPub, &len), skf::SAR_OK);

  const std::string message = "signed for sm-crypto";
  const std::string id = "1234567812345678";
  skf::HANDLE hash = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_DigestInit)(s.device, skf::SGD_SM3, &signPub, (skf::BYTE*)id.data(), 16, &hash),
            skf::SAR_OK);
  skf::BYTE digest[32];
  skf::ULONG digestLen = sizeof digest;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_Digest)(hash, (skf::BYTE*)message.data(), (skf::ULONG)message.size(), digest, &digestLen),
            skf::SAR_OK);
  SKF_CALL(*lib_, SKF_CloseHandle)(hash);
  skf::ECCSIGNATUREBLOB sig{};
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
  const std::string rs = ToHex(std::string((char*)sig.r + 32, 32)) + ToHex(std::string((char*)sig.s + 32, 32));
  EXPECT_EQ(SmCrypto("verify " + PublicHex(signPub) + " " + ToHex(message) + " " + rs + " " + id), "ok");
  EXPECT_EQ(SmCrypto("verify " + PublicHex(encPub) + " " + ToHex(message) + " " + rs + " " + id), "bad");

  const std::string plain = "from sm-crypto";
  const std::string c = FromHex(SmCrypto("encrypt " + PublicHex(encPub) + " " + ToHex(plain)));
  ASSERT_EQ(c.size(), 64 + 32 + plain.size());
  std::vector<unsigned char> area = CipherArea(plain.size());
  auto* blob = reinterpret_cast<skf::ECCCIPHERBLOB*>(area.data());
  FillCipherBlob(c.substr(0, 32), c.substr(32, 32), c.substr(64, 32), c.substr(96), *blob);
  std::string out(plain.size(), '\0');
  skf::ULONG outLen = (skf::ULONG)out.size();
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCDecrypt)(s.container, blob, (skf::BYTE*)out.data(), &outLen), skf::SAR_OK);
  EXPECT_EQ(out, plain);
}
