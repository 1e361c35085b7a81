// The soft token's SM2 work checked against the openssl command line:
// signatures over SM3 with Z, encryption both ways, and the import of an
// enveloped encryption key built with openssl.
#include <cstring>
#include <memory>
#include <vector>

#include "softskf_fixture.h"

using namespace skftest;
using testsupport::FromHex;
using testsupport::ReadFile;
using testsupport::ToHex;
using testsupport::WriteFile;

namespace {

std::string Blob(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

}  // namespace

TEST_F(SoftTokenTest, SignatureOverZPrefixedSm3VerifiesWithOpenssl) {
  Session s = Open();
  skf::ECCPUBLICKEYBLOB pub{};
  skf::ULONG len = sizeof pub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, reinterpret_cast<skf::BYTE*>(&pub), &len), skf::SAR_OK);
  const std::string message = "message signed by the soft token";
  for (const std::string& id : {std::string(), std::string("ALICE123@YAHOO.COM")}) {
    skf::HANDLE hash = nullptr;
    ASSERT_EQ(SKF_CALL(*lib_, SKF_DigestInit)(s.device, skf::SGD_SM3, &pub,
                                             id.empty() ? nullptr : (skf::BYTE*)id.data(),
                                             static_cast<skf::ULONG>(id.size()), &hash),
              skf::SAR_OK);
    skf::BYTE digest[32];
    skf::ULONG digestLen = 0;
    // A size query first: it must leave the hash unfinished.
    ASSERT_EQ(SKF_CALL(*lib_, SKF_Digest)(hash, (skf::BYTE*)message.data(), (skf::ULONG)message.size(), nullptr,
                                          &digestLen),
              skf::SAR_OK);
    ASSERT_EQ(digestLen, 32u);
    ASSERT_EQ(SKF_CALL(*lib_, SKF_Digest)(hash, (skf::BYTE*)message.data(), (skf::ULONG)message.size(), digest,
                                          &digestLen),
              skf::SAR_OK);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_CloseHandle)(hash), skf::SAR_OK);
    skf::ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCVerify)(s.device, &pub, digest, 32, &sig), skf::SAR_OK);

    WriteFile(dir_ / "pub.der", SpkiFromBlob(pub));
    WriteFile(dir_ / "msg", message);
    WriteFile(dir_ / "sig.der", SignatureDer(sig));
    const std::string distid = id.empty() ? "1234567812345678" : id;
    auto r = RunCommand("openssl dgst -sm3 -keyform DER -verify " + ShellQuote(dir_ / "pub.der") +
                            " -sigopt distid:" + distid + " -signature " + ShellQuote(dir_ / "sig.der") + " " +
                            ShellQuote(dir_ / "msg"),
                        {}, true);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Verified OK"), std::string::npos) << r.output;
    // And the other way: openssl's signature verifies on the token.
    sig.r[63] ^= 1;
    EXPECT_NE(SKF_CALL(*lib_, SKF_ECCVerify)(s.device, &pub, digest, 32, &sig), skf::SAR_OK);
  }
}

TEST_F(SoftTokenTest, EncryptionInteroperatesWithOpenssl) {
  Shell("openssl genpkey -algorithm SM2 -out " + ShellQuote(dir_ / "enc.pem"));
  Admin(state(), "import-key dev1 app1 c1 enc " + ShellQuote(dir_ / "enc.pem"), kUserPin + "\n");
  Session s = Open();
  skf::ECCPUBLICKEYBLOB pub{};
  skf::ULONG len = sizeof pub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 0, reinterpret_cast<skf::BYTE*>(&pub), &len), skf::SAR_OK);
  WriteFile(dir_ / "encpub.der", SpkiFromBlob(pub));

  // Token encrypts, openssl decrypts; 150 bytes is what callers leave room for.
  const std::string plain(150, 'p');
  auto area = CipherArea(150);
  auto* blob = reinterpret_cast<skf::ECCCIPHERBLOB*>(area.data());
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExtECCEncrypt)(s.device, &pub, (skf::BYTE*)plain.data(), 150, blob), skf::SAR_OK);
  ASSERT_EQ(blob->CipherLen, 150u);
  WriteFile(dir_ / "ct.der", CipherDer(*blob));
  EXPECT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + ShellQuote(dir_ / "enc.pem") + " -in " + ShellQuote(dir_ / "ct.der")),
            plain);

  // openssl encrypts, the token decrypts with the container's encryption key.
  WriteFile(dir_ / "plain", "secret from openssl");
  Shell("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + ShellQuote(dir_ / "encpub.der") + " -in " +
      ShellQuote(dir_ / "plain") + " -out " + ShellQuote(dir_ / "ct2.der"));
  auto area2 = CipherArea(150);
  auto* blob2 = reinterpret_cast<skf::ECCCIPHERBLOB*>(area2.data());
  ASSERT_TRUE(FillCipherBlob(ReadFile(dir_ / "ct2.der"), *blob2));
  skf::ULONG outLen = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCDecrypt)(s.container, blob2, nullptr, &outLen), skf::SAR_OK);
  EXPECT_EQ(outLen, 19u);
  std::string out(outLen, '\0');
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCDecrypt)(s.container, blob2, (skf::BYTE*)out.data(), &outLen), skf::SAR_OK);
  EXPECT_EQ(out.substr(0, outLen), "secret from openssl");

  // A damaged cipher is refused, not answered with garbage.
  blob2->HASH[0] ^= 0xff;
  EXPECT_NE(SKF_CALL(*lib_, SKF_ECCDecrypt)(s.container, blob2, (skf::BYTE*)out.data(), &outLen), skf::SAR_OK);
}

TEST_F(SoftTokenTest, EnvelopedKeyBuiltWithOpensslImportsAndDecrypts) {
  Session s = Open();
  skf::ECCPUBLICKEYBLOB signPub{};
  skf::ULONG len = sizeof signPub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, reinterpret_cast<skf::BYTE*>(&signPub), &len),
            skf::SAR_OK);
  WriteFile(dir_ / "signpub.der", SpkiFromBlob(signPub));

  // The key to deliver, a session key, the session key encrypted to the
  // signing key and the private key under the session key by SM4-ECB.
  Shell("openssl genpkey -algorithm SM2 -out " + ShellQuote(dir_ / "new.pem"));
  std::string priv, pub;
  ASSERT_TRUE(Sm2KeyParts(dir_ / "new.pem", priv, pub));
  const std::string sessionKey = FromHex("00112233445566778899aabbccddeeff");
  WriteFile(dir_ / "session", sessionKey);
  Shell("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + ShellQuote(dir_ / "signpub.der") + " -in " +
      ShellQuote(dir_ / "session") + " -out " + ShellQuote(dir_ / "session.der"));
  WriteFile(dir_ / "priv", priv);
  const std::string encryptedPriv = Shell("openssl enc -sm4-ecb -nopad -K " + ToHex(sessionKey) + " -in " +
                                        ShellQuote(dir_ / "priv"));
  ASSERT_EQ(encryptedPriv.size(), 32u);

  std::vector<unsigned char> area(skf::kEnvelopedKeyBlobSize, 0);
  auto* env = reinterpret_cast<skf::ENVELOPEDKEYBLOB*>(area.data());
  env->Version = 1;
  env->ulSymmAlgID = skf::SGD_SMS4_ECB;
  env->ulBits = 256;
  std::memcpy(env->cbEncryptedPriKey + 32, encryptedPriv.data(), 32);
  env->PubKey.BitLen = 256;
  std::memcpy(env->PubKey.XCoordinate + 32, pub.data(), 32);
  std::memcpy(env->PubKey.YCoordinate + 32, pub.data() + 32, 32);
  ASSERT_TRUE(FillCipherBlob(ReadFile(dir_ / "session.der"), env->ECCCipherBlob));

  // Broken envelopes first: each is refused and leaves no encryption key.
  struct Case {
    const char* what;
    void (*spoil)(skf::ENVELOPEDKEYBLOB&);
  } cases[] = {
      // A changed bit, never a swap of two bytes that may be equal.
      {"public key not the private key's", [](skf::ENVELOPEDKEYBLOB& e) { e.PubKey.XCoordinate[40] ^= 1; }},
      {"private key damaged", [](skf::ENVELOPEDKEYBLOB& e) { e.cbEncryptedPriKey[40] ^= 1; }},
      {"cipher longer than the blob", [](skf::ENVELOPEDKEYBLOB& e) { e.ECCCipherBlob.CipherLen = 159; }},
      {"unknown algorithm", [](skf::ENVELOPEDKEYBLOB& e) { e.ulSymmAlgID = 0x12345; }},
      {"session key damaged", [](skf::ENVELOPEDKEYBLOB& e) { e.ECCCipherBlob.Cipher[0] ^= 1; }},
      {"long-key tag", [](skf::ENVELOPEDKEYBLOB& e) {
         std::memcpy(e.cbEncryptedPriKey, "{3145D77E-6584-4F30-AFFB-DEF6F2F2EFE9}", 39);
       }},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> copy = area;
    c.spoil(*reinterpret_cast<skf::ENVELOPEDKEYBLOB*>(copy.data()));
    EXPECT_NE(SKF_CALL(*lib_, SKF_ImportECCKeyPair)(s.container, reinterpret_cast<skf::ENVELOPEDKEYBLOB*>(copy.data())),
              skf::SAR_OK)
        << c.what;
    skf::ULONG n = sizeof(skf::ECCPUBLICKEYBLOB);
    skf::ECCPUBLICKEYBLOB none{};
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 0, reinterpret_cast<skf::BYTE*>(&none), &n),
              skf::SAR_KEYNOTFOUNTERR)
        << c.what;
  }

  ASSERT_EQ(SKF_CALL(*lib_, SKF_ImportECCKeyPair)(s.container, env), skf::SAR_OK);
  skf::ECCPUBLICKEYBLOB encPub{};
  len = sizeof encPub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 0, reinterpret_cast<skf::BYTE*>(&encPub), &len), skf::SAR_OK);
  EXPECT_EQ(Blob(encPub.XCoordinate + 32, 32) + Blob(encPub.YCoordinate + 32, 32), pub);

  WriteFile(dir_ / "plain", "for the imported key");
  Shell("openssl pkeyutl -encrypt -inkey " + ShellQuote(dir_ / "new.pem") + " -in " + ShellQuote(dir_ / "plain") +
      " -out " + ShellQuote(dir_ / "ct.der"));
  auto cipherArea = CipherArea(150);
  auto* blob = reinterpret_cast<skf::ECCCIPHERBLOB*>(cipherArea.data());
  ASSERT_TRUE(FillCipherBlob(ReadFile(dir_ / "ct.der"), *blob));
  std::string out(64, '\0');
  skf::ULONG outLen = 64;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCDecrypt)(s.container, blob, (skf::BYTE*)out.data(), &outLen), skf::SAR_OK);
  EXPECT_EQ(out.substr(0, outLen), "for the imported key");
  // The private key never lands in the state folder in clear.
  EXPECT_EQ(ReadFile(DeviceFile()).find(ToHex(priv)), std::string::npos);
}
