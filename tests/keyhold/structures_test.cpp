// Names, SM2 structures, RSA key structures and the certificate field map,
// checked against what OpenSSL (library and command line) writes and reads.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <functional>

#include "cert_field_map.h"
#include "cert_texts.h"
#include "cert_fixture.h"
#include "dn_der.h"
#include "platform/ossl_ptr.h"
#include "rsa_structures.h"
#include "sm2_structures.h"
#include "test_support.h"

namespace keyhold {
namespace {

using testsupport::FromHex;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::ToHex;

std::string Str(const Bytes& bytes) { return ToText(bytes); }
Bytes Byt(const std::string& text) { return ToBytes(text); }

// ---- distinguished names ----

std::string OpensslSubjectDer(const std::string& subject) {
  testsupport::TempDir dir;
  std::string key = dir / "k.pem";
  RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(key));
  auto csr = RunCommand("openssl req -new -utf8 -key " + ShellQuote(key) + " -subj " +
                        ShellQuote(subject) + " -outform DER");
  EXPECT_EQ(csr.exitCode, 0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(csr.output.data());
  ossl::X509ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(csr.output.size())));
  if (!req) return {};
  unsigned char* der = nullptr;
  int length = i2d_X509_NAME(X509_REQ_get_subject_name(req.get()), &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

TEST(DistinguishedNameDer, MatchesOpensslReq) {
  auto ours = dnToDer({{u"CN", u"Test"}, {u"C", u"CN"}});
  ASSERT_TRUE(ours);
  EXPECT_EQ(ToHex(Str(*ours)), "301c310d300b06035504030c0454657374310b300906035504061302434e");
  EXPECT_EQ(Str(*ours), OpensslSubjectDer("/CN=Test/C=CN"));

  const std::vector<DnPair> chinese = {{u"cn", u"\u5f20\u4e09"},     {u"O", u"\u4f8b\u5b50\u516c\u53f8"},
                                       {u"OU", u"\u7814\u53d1"},     {u"L", u"\u5317\u4eac"},
                                       {u"ST", u"\u5317\u4eac"},     {u"STREET", u"1 Road"},
                                       {u"Title", u"Eng"},           {u"SN", u"Zhang"},
                                       {u"GivenName", u"San"},       {u"Initials", u"ZS"},
                                       {u"C", u"CN"}};
  auto name = dnToDer(chinese);
  ASSERT_TRUE(name);
  EXPECT_EQ(Str(*name),
            OpensslSubjectDer("/CN=\u5f20\u4e09/O=\u4f8b\u5b50\u516c\u53f8/OU=\u7814\u53d1/L=\u5317\u4eac/"
                              "ST=\u5317\u4eac/street=1 Road/title=Eng/SN=Zhang/GN=San/initials=ZS/C=CN"));
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "name.der", Str(*name));
  auto parsed = RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(dir / "name.der"));
  EXPECT_EQ(parsed.exitCode, 0);
  EXPECT_NE(parsed.output.find("PRINTABLESTRING"), std::string::npos);
}

TEST(DistinguishedNameDer, SynonymsAndRefusals) {
  EXPECT_EQ(dnToDer({{u"T", u"x"}}), dnToDer({{u"title", u"x"}}));
  EXPECT_EQ(dnToDer({{u"S", u"x"}}), dnToDer({{u"ST", u"x"}}));
  EXPECT_EQ(dnToDer({{u"G", u"x"}}), dnToDer({{u"GN", u"x"}}));
  EXPECT_EQ(dnToDer({{u"I", u"x"}}), dnToDer({{u"Initials", u"x"}}));
  EXPECT_EQ(dnToDer({{u"E", u"a@b"}}), std::nullopt);  // not in the attribute table
  EXPECT_EQ(dnToDer({{u"CN", u"x"}, {u"OU=a", u"b"}}), std::nullopt);
  EXPECT_EQ(dnToDer({}), std::nullopt);
  EXPECT_TRUE(dnToDer({{u"CN", std::u16string(253, u'a')}}));
  EXPECT_EQ(dnToDer({{u"CN", std::u16string(254, u'a')}}), std::nullopt);
  // 100 Chinese characters are 300 bytes of UTF-8.
  EXPECT_EQ(dnToDer({{u"CN", std::u16string(100, u'\u5f20')}}), std::nullopt);
}

// ---- SM2 with OpenSSL ----

struct Sm2Key {
  ossl::EvpPkeyPtr key;
  std::string privatePem, publicPem;
};

const Sm2Key& TheSm2Key() {
  static Sm2Key k;
  if (!k.key) {
    k.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ossl::BioPtr priv(BIO_new(BIO_s_mem()));
    ossl::BioPtr pub(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(priv.get(), k.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), k.key.get());
    char* data = nullptr;
    long n = BIO_get_mem_data(priv.get(), &data);
    k.privatePem.assign(data, static_cast<size_t>(n));
    n = BIO_get_mem_data(pub.get(), &data);
    k.publicPem.assign(data, static_cast<size_t>(n));
  }
  return k;
}

std::string Sm2Sign(const std::string& message) {
  ossl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit_ex(ctx.get(), &pctx, "SM3", nullptr, nullptr, TheSm2Key().key.get(), nullptr);
  EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
  size_t length = 0;
  EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  std::string sig(length, '\0');
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &length,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  sig.resize(length);
  return sig;
}

std::string Sm2Encrypt(const std::string& plain) {
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(TheSm2Key().key.get(), nullptr));
  EVP_PKEY_encrypt_init(ctx.get());
  size_t length = 0;
  EVP_PKEY_encrypt(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                   plain.size());
  std::string out(length, '\0');
  EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  out.resize(length);
  return out;
}

// The first INTEGER's content length inside a SEQUENCE { INTEGER, ... } of
// one length byte.
size_t FirstIntegerLength(const std::string& der) { return static_cast<uint8_t>(der[3]); }

// Searches deterministically (message counter) for an output whose first
// INTEGER has the given content length: 31 (leading zero byte dropped) or
// 33 (top bit set).
std::string FindWithFirstInteger(size_t length, const std::function<std::string(const std::string&)>& make,
                                 std::string* message) {
  for (int i = 0; i < 20000; ++i) {
    std::string m = "message " + std::to_string(i);
    std::string der = make(m);
    if (FirstIntegerLength(der) == length) {
      *message = m;
      return der;
    }
  }
  ADD_FAILURE() << "no case found";
  return {};
}

TEST(Sm2Signature, OpensslSignaturesRoundTripAndVerify) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "pub.pem", TheSm2Key().publicPem);
  for (size_t rLength : {31u, 32u, 33u}) {
    std::string message;
    std::string der = FindWithFirstInteger(rLength, Sm2Sign, &message);
    auto blob = sm2SignatureFromDer(reinterpret_cast<const uint8_t*>(der.data()), der.size());
    ASSERT_TRUE(blob) << rLength;
    EXPECT_EQ(ToHex(std::string(32, '\0')), ToHex(std::string(reinterpret_cast<char*>(blob->r), 32)));
    auto ours = sm2SignatureToDer(*blob);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ToHex(Str(*ours)), ToHex(der)) << rLength;  // minimal positive INTEGERs, as OpenSSL writes
    testsupport::WriteFile(dir / "data", message);
    testsupport::WriteFile(dir / "sig", Str(*ours));
    auto verify = RunCommand("openssl pkeyutl -verify -pubin -inkey " + ShellQuote(dir / "pub.pem") +
                             " -rawin -digest sm3 -pkeyopt distid:1234567812345678 -in " +
                             ShellQuote(dir / "data") + " -sigfile " + ShellQuote(dir / "sig") + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
  }
}

TEST(Sm2Signature, ReadsAnyLengthRightAligned) {
  std::string r32 = std::string(1, '\x01') + std::string(31, '\x22');
  std::string s32 = std::string(1, '\x7f') + std::string(31, '\x33');
  auto read = [](const std::string& hex) {
    std::string der = FromHex(hex);
    return sm2SignatureFromDer(reinterpret_cast<const uint8_t*>(der.data()), der.size());
  };
  std::string rHex = ToHex(r32);
  std::string sHex = ToHex(s32);
  struct Case {
    std::string hex;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"3044" "0220" + rHex + "0220" + sHex, true},
      {"3047" "022200" "00" + rHex + "0221" "00" + sHex, true},   // surplus zero bytes
      {"3043" "021f" + rHex.substr(2) + "0220" + sHex, true},      // 31-byte value
      {"3045" "0221" "01" + rHex + "0220" + sHex, false},          // 33 significant bytes
      {"3044" "0220" "81" + rHex.substr(2) + "0220" + sHex, false}, // negative
      {"3022" "0220" + rHex, false},                               // one INTEGER
      {"3047" "0220" + rHex + "0220" + sHex + "020101", false},    // three
      {"3144" "0220" + rHex + "0220" + sHex, false},               // not a SEQUENCE
      {"3045" "0220" + rHex + "0220" + sHex, false},               // length overruns
      {"", false},
  };
  for (const Case& c : cases) {
    auto blob = read(c.hex);
    EXPECT_EQ(blob.has_value(), c.ok) << c.hex;
  }
  auto shortR = read("3043" "021f" + rHex.substr(2) + "0220" + sHex);
  ASSERT_TRUE(shortR);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(shortR->r + 32), 32)),
            "00" + rHex.substr(2));
}

TEST(Sm2Signature, BlobHalvesAndTexts) {
  ECCSIGNATUREBLOB left{};
  std::memset(left.r, 0x80, 32);
  std::memset(left.s, 0x11, 32);
  ECCSIGNATUREBLOB right{};
  std::memset(right.r + 32, 0x80, 32);
  std::memset(right.s + 32, 0x11, 32);
  auto a = sm2SignatureToDer(left);
  auto b = sm2SignatureToDer(right);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(ToHex(Str(*a)).substr(0, 10), "3045022100");
  ECCSIGNATUREBLOB wide{};
  std::memset(wide.r, 1, 64);
  std::memset(wide.s, 1, 64);
  EXPECT_EQ(sm2SignatureToDer(wide), std::nullopt);

  auto texts = sm2SignatureToTexts(right);
  ASSERT_TRUE(texts);
  std::string eighty;
  for (int i = 0; i < 32; ++i) eighty += "80";
  EXPECT_EQ(texts->first, "00" + eighty);
  EXPECT_EQ(texts->second, std::string(64, '1'));
  uint8_t small[32];
  std::memset(small, 0x7F, 32);
  EXPECT_EQ(bigIntegerText(small, true).size(), 64u);
  uint8_t big[32];
  std::memset(big, 0x80, 32);
  EXPECT_EQ(bigIntegerText(big, true).size(), 66u);

  uint8_t csp[64];
  for (int i = 0; i < 64; ++i) csp[i] = static_cast<uint8_t>(i);
  ECCSIGNATUREBLOB fromCsp = sm2CspSignatureToBlob(csp);
  EXPECT_EQ(fromCsp.r[32], 31);
  EXPECT_EQ(fromCsp.r[63], 0);
  EXPECT_EQ(fromCsp.s[32], 63);
  EXPECT_EQ(fromCsp.r[0], 0);
}

TEST(Sm2Cipher, OpensslCiphertextsRoundTripAndDecrypt) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "key.pem", TheSm2Key().privatePem);
  for (size_t xLength : {31u, 32u, 33u}) {
    std::string plain;
    std::string der = FindWithFirstInteger(xLength, Sm2Encrypt, &plain);
    auto cipher = sm2CipherFromDer(reinterpret_cast<const uint8_t*>(der.data()), der.size());
    ASSERT_TRUE(cipher) << xLength;
    EXPECT_EQ(Str(cipher->Cipher).size(), plain.size());
    auto ours = sm2CipherToDer(*cipher);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ToHex(Str(*ours)), ToHex(der)) << xLength;
    testsupport::WriteFile(dir / "c.der", Str(*ours));
    auto decrypted = RunCommand("openssl pkeyutl -decrypt -inkey " + ShellQuote(dir / "key.pem") +
                                " -in " + ShellQuote(dir / "c.der"));
    EXPECT_EQ(decrypted.exitCode, 0);
    EXPECT_EQ(decrypted.output, plain);
  }
  // Three elements, a short hash, or trailing bytes are refused.
  std::string good = Sm2Encrypt("abc");
  for (const std::string& bad : {FromHex("3006020101020102"),
                                 FromHex("300c" "020101" "020101" "0401aa" "0401bb"),
                                 good + std::string(1, '\0')}) {
    EXPECT_EQ(sm2CipherFromDer(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()), std::nullopt)
        << ToHex(bad);
  }
}

TEST(Sm2PublicKey, SpkiPointAndCspBlob) {
  ECCPUBLICKEYBLOB right{};
  right.BitLen = 256;
  ECCPUBLICKEYBLOB left{};
  left.BitLen = 256;
  for (int i = 0; i < 32; ++i) {
    right.XCoordinate[32 + i] = left.XCoordinate[i] = static_cast<uint8_t>(0xA0 + i);
    right.YCoordinate[32 + i] = left.YCoordinate[i] = static_cast<uint8_t>(0x10 + i);
  }
  Bytes spki = sm2PublicKeyToSpki(right);
  EXPECT_EQ(spki, sm2PublicKeyToSpki(left));
  ASSERT_EQ(spki.size(), kSm2SpkiLength);
  EXPECT_EQ(ToHex(Str(Bytes(spki.begin(), spki.begin() + 27))),
            "3059301306072a8648ce3d020106082a811ccf5501822d03420004");
  Bytes point = sm2PublicKeyToPoint(right);
  EXPECT_EQ(point.size(), 65u);
  EXPECT_EQ(Bytes(point.begin() + 1, point.end()), Bytes(spki.begin() + 27, spki.end()));

  // Our SubjectPublicKeyInfo of OpenSSL's SM2 key equals OpenSSL's own.
  unsigned char* der = nullptr;
  int length = i2d_PUBKEY(TheSm2Key().key.get(), &der);
  std::string openssl(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  ASSERT_EQ(openssl.size(), 91u);
  ECCPUBLICKEYBLOB fromOpenssl{};
  std::memcpy(fromOpenssl.XCoordinate + 32, openssl.data() + 27, 32);
  std::memcpy(fromOpenssl.YCoordinate + 32, openssl.data() + 59, 32);
  EXPECT_EQ(Str(sm2PublicKeyToSpki(fromOpenssl)), openssl);

  // The CFCA CSP's little-endian blob.
  Bytes csp = Byt(FromHex("06020000003e000000010000"));
  Bytes x(64, 0), y(64, 0);
  for (int i = 0; i < 32; ++i) {
    x[static_cast<size_t>(i)] = static_cast<uint8_t>(openssl[static_cast<size_t>(27 + 31 - i)]);
    y[static_cast<size_t>(i)] = static_cast<uint8_t>(openssl[static_cast<size_t>(59 + 31 - i)]);
  }
  csp.insert(csp.end(), x.begin(), x.end());
  csp.insert(csp.end(), y.begin(), y.end());
  auto fromCsp = sm2CspBlobToSpki(csp);
  ASSERT_TRUE(fromCsp);
  EXPECT_EQ(Str(*fromCsp), openssl);
  csp[5] = 0xBE;
  EXPECT_TRUE(sm2CspBlobToSpki(csp));
  csp[5] = 0x24;
  EXPECT_EQ(sm2CspBlobToSpki(csp), std::nullopt);
  csp.pop_back();
  EXPECT_EQ(sm2CspBlobToSpki(csp), std::nullopt);
}

TEST(Sm2EnvelopedKey, LayoutMatchesOpensslGenconf) {
  std::string x = "80" + std::string(62, '1');  // top bit set: written with a sign byte
  std::string y = "00" + std::string(62, '2');  // leading zero: written in 31 bytes
  std::string hash(64, '3');
  std::string cipher = std::string(32, '4');
  std::string pub = "04" + std::string(128, '5');
  std::string priv(64, '6');
  testsupport::TempDir dir;
  auto conf = [&](bool withNull) {
    return "asn1=SEQUENCE:env\n[env]\nalg=SEQUENCE:alg\ncip=SEQUENCE:cip\n"
           "pub=FORMAT:HEX,BITSTRING:" + pub + "\npriv=FORMAT:HEX,BITSTRING:" + priv +
           "\n[alg]\noid=OID:1.2.156.10197.1.104\n" + (withNull ? "null=NULL\n" : "") +
           "[cip]\nx=INTEGER:0x" + x + "\ny=INTEGER:0x" + y + "\nhash=FORMAT:HEX,OCTETSTRING:" + hash +
           "\nc=FORMAT:HEX,OCTETSTRING:" + cipher + "\n";
  };
  auto make = [&](bool withNull) {
    testsupport::WriteFile(dir / "conf", conf(withNull));
    auto r = RunCommand("openssl asn1parse -genconf " + ShellQuote(dir / "conf") + " -noout -out " +
                        ShellQuote(dir / "out.der"));
    EXPECT_EQ(r.exitCode, 0);
    return testsupport::ReadFile(dir / "out.der");
  };
  std::string reference = make(false);

  Sm2EnvelopedKey key;
  key.algorithm = {1, 2, 156, 10197, 1, 104};
  Bytes xb = Byt(FromHex(x)), yb = Byt(FromHex(y));
  std::memcpy(key.cipher.XCoordinate + 32, xb.data(), 32);
  std::memcpy(key.cipher.YCoordinate + 32, yb.data(), 32);
  std::memcpy(key.cipher.HASH, FromHex(hash).data(), 32);
  key.cipher.Cipher = Byt(FromHex(cipher));
  key.publicKey = Byt(FromHex(pub));
  key.encryptedPrivateKey = Byt(FromHex(priv));
  auto ours = sm2EnvelopedKeyToDer(key);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ToHex(Str(*ours)), ToHex(reference));

  for (const std::string& der : {reference, make(true)}) {
    auto read = sm2EnvelopedKeyFromDer(reinterpret_cast<const uint8_t*>(der.data()), der.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->algorithm, key.algorithm);
    EXPECT_EQ(0, std::memcmp(read->cipher.XCoordinate, key.cipher.XCoordinate, 64));
    EXPECT_EQ(0, std::memcmp(read->cipher.YCoordinate, key.cipher.YCoordinate, 64));
    EXPECT_EQ(read->cipher.Cipher, key.cipher.Cipher);
    EXPECT_EQ(read->publicKey, key.publicKey);
    EXPECT_EQ(read->encryptedPrivateKey, key.encryptedPrivateKey);
  }
  for (size_t cut = 0; cut < reference.size(); ++cut) {
    EXPECT_EQ(sm2EnvelopedKeyFromDer(reinterpret_cast<const uint8_t*>(reference.data()), cut), std::nullopt);
  }
}

// ---- RSA ----

Bytes LittleEndian(const EVP_PKEY* key, const char* name, size_t size) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  ossl::BnPtr owned(bn);
  Bytes out(size);
  BN_bn2lebinpad(bn, out.data(), static_cast<int>(size));
  return out;
}

TEST(RsaStructures, PrivateKeyBlobAndPublicKeyFromOpenssl) {
  testsupport::TempDir dir;
  for (int bits : {1024, 2048}) {
    std::string exponent = bits == 1024 ? "3" : "65537";
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                         " -pkeyopt rsa_keygen_pubexp:" + exponent + " -out " + ShellQuote(dir / "k.pem"))
                  .exitCode,
              0);
    std::string der = RunCommand("openssl rsa -in " + ShellQuote(dir / "k.pem") + " -traditional -outform DER").output;
    std::string publicDer =
        RunCommand("openssl rsa -in " + ShellQuote(dir / "k.pem") + " -RSAPublicKey_out -outform DER").output;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ossl::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(key);
    size_t j = static_cast<size_t>(bits / 8);

    Bytes blob = rsaPrivateKeyToBlob(Byt(der));
    ASSERT_EQ(blob.size(), 20 + 2 * j + 5 * (j / 2));
    Bytes expected = Byt(FromHex("0702000000a4000052534132"));
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>((8 * j) >> (8 * i)));
    Bytes e = LittleEndian(key.get(), OSSL_PKEY_PARAM_RSA_E, 4);
    expected.insert(expected.end(), e.begin(), e.end());
    for (auto [name, size] : std::vector<std::pair<const char*, size_t>>{
             {OSSL_PKEY_PARAM_RSA_N, j},
             {OSSL_PKEY_PARAM_RSA_FACTOR1, j / 2},
             {OSSL_PKEY_PARAM_RSA_FACTOR2, j / 2},
             {OSSL_PKEY_PARAM_RSA_EXPONENT1, j / 2},
             {OSSL_PKEY_PARAM_RSA_EXPONENT2, j / 2},
             {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, j / 2},
             {OSSL_PKEY_PARAM_RSA_D, j}}) {
      Bytes field = LittleEndian(key.get(), name, size);
      expected.insert(expected.end(), field.begin(), field.end());
    }
    EXPECT_EQ(ToHex(Str(blob)), ToHex(Str(expected))) << bits;
    if (bits == 1024) {
      EXPECT_EQ(ToHex(Str(Bytes(blob.begin(), blob.begin() + 20))), "0702000000a40000525341320004000003000000");
    } else {
      EXPECT_EQ(ToHex(Str(Bytes(blob.begin() + 16, blob.begin() + 20))), "01000100");
    }

    // The request's RSAPublicKey from the CryptoAPI public key blob.
    Bytes publicBlob = Byt(FromHex("0602000000a4000052534131"));
    for (int i = 0; i < 4; ++i) publicBlob.push_back(static_cast<uint8_t>((8 * j) >> (8 * i)));
    publicBlob.insert(publicBlob.end(), e.begin(), e.end());
    Bytes n = LittleEndian(key.get(), OSSL_PKEY_PARAM_RSA_N, j);
    publicBlob.insert(publicBlob.end(), n.begin(), n.end());
    auto parts = rsaPublicKeyFromBlob(publicBlob);
    ASSERT_TRUE(parts);
    Bytes requestKey = rsaPublicKeyToDer(parts->second);
    if (exponent == "65537") {
      EXPECT_EQ(ToHex(Str(requestKey)), ToHex(publicDer));
      EXPECT_EQ(ToHex(Str(Bytes(requestKey.begin(), requestKey.begin() + 9))), "3082010a0282010100");
    } else {
      EXPECT_EQ(ToHex(Str(Bytes(requestKey.begin(), requestKey.begin() + 7))), "30818902818100");
      EXPECT_EQ(ToHex(Str(Bytes(requestKey.end() - 5, requestKey.end()))), "0203010001");
    }
    publicBlob.pop_back();
    EXPECT_EQ(rsaPublicKeyFromBlob(publicBlob), std::nullopt);
  }
}

TEST(RsaStructures, RefusesMalformedPrivateKeys) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "020101";
  std::string eight = nine.substr(6);
  std::string ten = nine + "020101";
  std::string withOctets = nine.substr(6) + "040101";
  for (const std::string& content : {eight, ten, withOctets, std::string("0203010203040506")}) {
    std::string der = FromHex("30" + ToHex(std::string(1, static_cast<char>(content.size() / 2))) + content);
    EXPECT_TRUE(rsaPrivateKeyToBlob(Byt(der)).empty()) << content;
  }
  // A prime longer than half the modulus.
  std::string big = FromHex("3020" "020100" "020300ffff" "020103" "020101" "020401020304" "020101" "020101" "020101" "020101");
  EXPECT_TRUE(rsaPrivateKeyToBlob(Byt(big)).empty());
  EXPECT_TRUE(rsaPrivateKeyToBlob({}).empty());
}

TEST(RsaStructures, OidArcsAndByteReversal) {
  EXPECT_EQ(oidTextToArcs(u"1.2.840.113549.1.1.1"), (std::vector<int>{1, 2, 840, 113549, 1, 1, 1}));
  EXPECT_EQ(oidTextToArcs(u"1.2.156.10197.1.501"), (std::vector<int>{1, 2, 156, 10197, 1, 501}));
  EXPECT_EQ(oidTextToArcs(u"1..2.x3."), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(oidTextToArcs(u"1.2.2147483648"), std::nullopt);
  EXPECT_EQ(oidTextToArcs(u"1.2.99999999999999999999999999999999999"), std::nullopt);
  uint8_t odd[] = {1, 2, 3, 4, 5};
  reverseBytes(5, odd);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(odd), 5)), "0504030201");
}

// ---- certificate texts ----

TEST(CertificateTexts, UnnamedAttributesAndKeySpecs) {
  testsupport::TempDir dir;
  RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + ShellQuote(dir / "k.pem"));
  auto made = RunCommand("openssl req -x509 -new -key " + ShellQuote(dir / "k.pem") +
                         " -subj '/businessCategory=value/CN=a, b/O=OID.x' -days 1 -set_serial 0x80 -outform DER");
  ASSERT_EQ(made.exitCode, 0);
  CertContextPtr cert = decodeCertificate(Byt(made.output));
  ASSERT_TRUE(cert);
  EXPECT_EQ(certSubjectText(cert.get()), u"2.5.4.15=value, CN=\"a, b\", O=OID.x");
  EXPECT_EQ(certSerialText(cert.get()), u"0080");  // the sign byte stays
  EXPECT_EQ(certKeySpecText(cert.get()), u"");
  for (auto [spec, text] : std::vector<std::pair<DWORD, std::u16string>>{
           {2, u"AT_SIGNATURE"}, {1, u"AT_KEYEXCHANGE"}, {7, u"UNKNOWN"}}) {
    CRYPT_KEY_PROV_INFO info{};
    std::u16string container = u"c1";
    std::u16string provider = u"p1";
    info.pwszContainerName = container.data();
    info.pwszProvName = provider.data();
    info.dwKeySpec = spec;
    ASSERT_TRUE(CertSetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
    EXPECT_EQ(certKeySpecText(cert.get()), text);
  }
  EXPECT_EQ(decodeCertificate(Byt(made.output.substr(0, 100))), nullptr);
}

// ---- certificate field map ----

TEST(CertFieldMap, LocatesTheFieldsOpensslSees) {
  std::string der = keyhold_test::Certificates().Der(keyhold_test::Certificates().leaf);
  const auto* bytes = reinterpret_cast<const uint8_t*>(der.data());
  auto map = locateCertFields({bytes, der.size()});
  ASSERT_TRUE(map);
  EXPECT_EQ(map->certificate.length, der.size());
  const unsigned char* p = bytes;
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  unsigned char* tbs = nullptr;
  int tbsLength = i2d_re_X509_tbs(cert.get(), &tbs);
  std::string tbsDer(reinterpret_cast<char*>(tbs), static_cast<size_t>(tbsLength));
  OPENSSL_free(tbs);
  size_t tbsHeader = tbsDer.size() - map->tbs.length;
  EXPECT_EQ(der.substr(map->tbs.offset - tbsHeader, tbsDer.size()), tbsDer);
  auto field = [&](const CertField& f) { return ToHex(der.substr(map->tbs.offset + f.offset, f.length)); };
  EXPECT_TRUE(map->version.present);
  EXPECT_EQ(field(map->version), "020102");
  EXPECT_EQ(field(map->serialNumber), "0a1b");
  EXPECT_TRUE(map->extensions.present);
  EXPECT_FALSE(map->issuerUniqueID.present);
  EXPECT_EQ(der.substr(map->tbs.offset + map->notBefore.offset, map->notBefore.length).size(), 13u);
  unsigned char* subject = nullptr;
  int subjectLength = i2d_X509_NAME(X509_get_subject_name(cert.get()), &subject);
  std::string subjectDer(reinterpret_cast<char*>(subject), static_cast<size_t>(subjectLength));
  OPENSSL_free(subject);
  EXPECT_EQ(subjectDer.substr(subjectDer.size() - map->subject.length), der.substr(map->tbs.offset + map->subject.offset, map->subject.length));
  EXPECT_EQ(map->signatureValue.offset + map->signatureValue.length, der.size());
  for (size_t cut = 0; cut < der.size(); ++cut) EXPECT_EQ(locateCertFields({bytes, cut}).has_value(), false);
}

}  // namespace
}  // namespace keyhold
