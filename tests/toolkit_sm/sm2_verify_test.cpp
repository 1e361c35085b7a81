// SM2 verification against the GM/T 0003 example, signatures made by the
// openssl command line and library and by sm-crypto, and bad signatures.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "platform/ossl_ptr.h"
#include "sm_peers.h"
#include "test_support.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

using testsupport::FromHex;
using testsupport::ShellQuote;
using testsupport::ToHex;

namespace {

using smtest::Bytes;
using smtest::View;

const std::string kOrder =
    FromHex("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123");
const std::string kGenerator = FromHex(
    "0432c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7"
    "bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0");

// e = SM3(Z || message) for the default identity.
std::string SignedDigest(const std::string& publicKey, const std::string& message) {
  unsigned char z[32], e[32];
  toolkit::Sm2DefaultZ(Bytes(publicKey), z);
  toolkit::Sm3Context context;
  toolkit::Sm3Init(&context);
  toolkit::Sm3Update(&context, z, 32);
  toolkit::Sm3Update(&context, message.data(), message.size());
  toolkit::Sm3Final(&context, e);
  return std::string(reinterpret_cast<char*>(e), 32);
}

int VerifyDer(const std::string& der, const std::string& digest, const std::string& publicKey) {
  return toolkit::Sm2VerifyDer(View(der), View(digest), View(publicKey));
}

int VerifyRaw(const std::string& digest, const std::string& r, const std::string& s,
              const std::string& publicKey) {
  return toolkit::Sm2Verify(View(digest), Bytes(r), Bytes(s), Bytes(publicKey) + 1, Bytes(publicKey) + 33);
}

std::string DerInteger(std::string value) {
  std::string out = "\x02";
  out.push_back(static_cast<char>(value.size()));
  return out + value;
}

std::string DerSignature(const std::string& r, const std::string& s) {
  const std::string body = DerInteger(r) + DerInteger(s);
  return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

// The minimal DER form of a 32-byte number as OpenSSL writes it.
std::string MinimalInteger(const std::string& value) {
  size_t skip = 0;
  while (skip < value.size() - 1 && value[skip] == '\0') ++skip;
  std::string v = value.substr(skip);
  if (static_cast<unsigned char>(v[0]) & 0x80) v.insert(0, 1, '\0');
  return v;
}

// An SM2 key of the OpenSSL library, which signs a given digest directly.
struct LibraryKey {
  ossl::EvpPkeyPtr key;
  std::string publicKey;
};

LibraryKey NewLibraryKey() {
  LibraryKey out;
  out.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  unsigned char pub[65];
  size_t length = 0;
  EXPECT_TRUE(out.key && EVP_PKEY_get_octet_string_param(out.key.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                                         pub, sizeof pub, &length));
  out.publicKey.assign(reinterpret_cast<char*>(pub), length);
  return out;
}

// r and s (32 bytes each) of a library signature over the digest.
std::pair<std::string, std::string> LibrarySign(const LibraryKey& key, const std::string& digest) {
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.key.get(), nullptr));
  unsigned char der[80];
  size_t length = sizeof der;
  EXPECT_TRUE(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
              EVP_PKEY_sign(ctx.get(), der, &length, Bytes(digest), digest.size()) == 1);
  const unsigned char* p = der;
  ossl::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)));
  std::string r(32, '\0'), s(32, '\0');
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char*>(r.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char*>(s.data()), 32);
  return {r, s};
}

std::string ModN(const BIGNUM* value) {
  std::string out(32, '\0');
  BN_bn2binpad(value, reinterpret_cast<unsigned char*>(out.data()), 32);
  return out;
}

TEST(Sm2Verify, PublishedExampleOnTheRecommendedCurve) {
  const std::string publicKey = FromHex(
      "0409f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020"
      "ccea490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6632f6072da9ad13");
  unsigned char z[32];
  toolkit::Sm2DefaultZ(Bytes(publicKey), z);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(z), 32)),
            "b2e14c5c79c6df5b85f4fe7ed8db7a262b9da7e07ccb0ea9f4747b8ccda8a4f3");
  const std::string e = SignedDigest(publicKey, "message digest");
  EXPECT_EQ(ToHex(e), "f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640");
  const std::string r = FromHex("f5a03b0648d2c4630eeac513e1bb81a15944da3827d5b74143ac7eaceee720b3");
  const std::string s = FromHex("b1b6aa29df212fd8763182bc0d421ca1bb9038fd1f7f42d4840b69c485bbc1aa");
  EXPECT_EQ(VerifyRaw(e, r, s, publicKey), 1);
  EXPECT_EQ(VerifyDer(DerSignature(MinimalInteger(r), MinimalInteger(s)), e, publicKey), 1);
}

TEST(Sm2Verify, SignaturesOfTheOpensslCommandLineVerify) {
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "signer");
  for (size_t n : {0, 1, 32, 1000, 70000}) {
    const std::string message = smtest::PatternBytes(n, static_cast<unsigned>(n) + 1);
    const std::string path = dir / "message";
    testsupport::WriteFile(path, message);
    const std::string der = smtest::MustRun(
        "openssl pkeyutl -sign -rawin -digest sm3 -inkey " + ShellQuote(key.pemPath) + " -in " +
        ShellQuote(path) + " -pkeyopt distid:1234567812345678");
    EXPECT_EQ(VerifyDer(der, SignedDigest(key.publicKey, message), key.publicKey), 1) << n;
    EXPECT_EQ(VerifyDer(der, SignedDigest(key.publicKey, message + "x"), key.publicKey), 0) << n;
  }
}

TEST(Sm2Verify, SignaturesOfSmCryptoVerify) {
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "signer");
  std::vector<std::string> messages, requests;
  for (size_t n : {0, 1, 33, 500, 8161}) {
    messages.push_back(smtest::PatternBytes(n, static_cast<unsigned>(n) + 9));
    requests.push_back("sign " + ToHex(key.privateKey) + " " + ToHex(key.publicKey) + " " +
                       (n == 0 ? "-" : ToHex(messages.back())));
  }
  const std::vector<std::string> answers = smtest::RunSmCrypto("sm_crypto_sm2.js", requests);
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(VerifyDer(FromHex(answers[i]), SignedDigest(key.publicKey, messages[i]), key.publicKey), 1)
        << messages[i].size();
  }
}

// DER writes a number with leading zero bytes shorter than 32 bytes, and some
// signers add a zero byte before any value; all forms mean the same number.
TEST(Sm2Verify, DerFormsOfTheSameNumbersVerifyAlike) {
  const LibraryKey key = NewLibraryKey();
  bool shortR = false, shortS = false;
  for (int i = 0; i < 4000 && !(shortR && shortS); ++i) {
    const std::string digest = SignedDigest(key.publicKey, "m" + std::to_string(i));
    const auto [r, s] = LibrarySign(key, digest);
    const bool rShort = r[0] == '\0', sShort = s[0] == '\0';
    if (i > 0 && !rShort && !sShort) continue;
    shortR |= rShort;
    shortS |= sShort;
    const std::string padded = std::string(1, '\0');
    for (const std::string& der :
         {DerSignature(MinimalInteger(r), MinimalInteger(s)), DerSignature(padded + r, padded + s),
          DerSignature(r, s), DerSignature(padded + r, MinimalInteger(s))}) {
      EXPECT_EQ(VerifyDer(der, digest, key.publicKey), 1) << ToHex(der);
    }
    EXPECT_EQ(VerifyRaw(digest, r, s, key.publicKey), 1);
  }
  EXPECT_TRUE(shortR && shortS) << "no signature with a short r or s came up";
}

TEST(Sm2Verify, AnyChangedBitMakesTheSignatureInvalid) {
  const LibraryKey key = NewLibraryKey();
  const std::string digest = SignedDigest(key.publicKey, "the message");
  const auto [r, s] = LibrarySign(key, digest);
  ASSERT_EQ(VerifyRaw(digest, r, s, key.publicKey), 1);
  for (int bit : {0, 7, 100, 255}) {
    auto flip = [bit](std::string v) {
      v[bit / 8] = static_cast<char>(v[bit / 8] ^ (1 << (bit % 8)));
      return v;
    };
    EXPECT_EQ(VerifyRaw(flip(digest), r, s, key.publicKey), 0) << bit;
    EXPECT_EQ(VerifyRaw(digest, flip(r), s, key.publicKey), 0) << bit;
    EXPECT_EQ(VerifyRaw(digest, r, flip(s), key.publicKey), 0) << bit;
  }
}

TEST(Sm2Verify, MalformedDerIsInvalidAndNeverReadPastItsLength) {
  const LibraryKey key = NewLibraryKey();
  const std::string digest = SignedDigest(key.publicKey, "abc");
  const auto [r, s] = LibrarySign(key, digest);
  const std::string good = DerSignature(MinimalInteger(r), MinimalInteger(s));
  ASSERT_EQ(VerifyDer(good, digest, key.publicKey), 1);
  // Every truncation, copied to a buffer of exactly its length (ASan watches the edge).
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_EQ(toolkit::Sm2VerifyDer(cut, View(digest), View(key.publicKey)), 0) << n;
  }
  std::string badTag = good;
  badTag[0] = 0x31;
  std::string badInteger = good;
  badInteger[2] = 0x03;
  std::string longForm = good;
  longForm[1] = static_cast<char>(0x81);
  const std::string tooLong = DerSignature(std::string(2, '\0') + r, MinimalInteger(s));
  const std::string nonZeroPad = DerSignature(std::string(1, '\x01') + r, MinimalInteger(s));
  for (const std::string& der : {badTag, badInteger, longForm, tooLong, nonZeroPad}) {
    EXPECT_EQ(VerifyDer(der, digest, key.publicKey), 0) << ToHex(der);
  }
  EXPECT_EQ(toolkit::Sm2VerifyDer({}, View(digest), View(key.publicKey)), 0);
  EXPECT_EQ(VerifyDer(good, digest, key.publicKey.substr(0, 64)), 0);
}

// The signature's elements are read under the DER cursor's rules, as every
// other DER reader reads them: long length forms of up to 4 bytes are
// lengths like any other; indefinite lengths and 5 length bytes are refused.
TEST(Sm2Verify, DerLengthFormsFollowTheCursorsRules) {
  const LibraryKey key = NewLibraryKey();
  const std::string digest = SignedDigest(key.publicKey, "length forms");
  const auto [r, s] = LibrarySign(key, digest);
  const std::string body = DerInteger(MinimalInteger(r)) + DerInteger(MinimalInteger(s));
  const char size = static_cast<char>(body.size());
  const auto longInteger = [](const std::string& value) {
    return std::string("\x02\x81", 2) + static_cast<char>(value.size()) + value;
  };
  struct Case {
    const char* name;
    std::string der;
    int verdict;
  };
  const Case cases[] = {
      {"short forms", std::string("\x30", 1) + size + body, 1},
      {"sequence length in one length byte", std::string("\x30\x81", 2) + size + body, 1},
      {"sequence length in four length bytes", std::string("\x30\x84\0\0\0", 5) + size + body, 1},
      {"integer lengths in long form",
       std::string("\x30", 1) + static_cast<char>(body.size() + 2) + longInteger(MinimalInteger(r)) +
           longInteger(MinimalInteger(s)), 1},
      {"bytes after the sequence", std::string("\x30", 1) + size + body + std::string("\0\0", 2), 1},
      {"indefinite sequence", std::string("\x30\x80", 2) + body + std::string("\0\0", 2), 0},
      {"five length bytes", std::string("\x30\x85\0\0\0\0", 6) + size + body, 0},
      {"sequence longer than the bytes", std::string("\x30\x81", 2) + static_cast<char>(body.size() + 1) + body, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyDer(c.der, digest, key.publicKey), c.verdict) << c.name << " " << ToHex(c.der);
  }
}

// r and s must lie in [1, n-1] and r + s must not be n.
TEST(Sm2Verify, NumbersOutOfRangeAreInvalid) {
  const LibraryKey key = NewLibraryKey();
  const std::string digest = SignedDigest(key.publicKey, "range");
  const auto [r, s] = LibrarySign(key, digest);
  const std::string zero(32, '\0');
  ossl::BnCtxPtr ctx(BN_CTX_new());
  ossl::BnPtr n(BN_bin2bn(Bytes(kOrder), 32, nullptr)), bnR(BN_bin2bn(Bytes(r), 32, nullptr));
  ossl::BnPtr negR(BN_new());
  BN_sub(negR.get(), n.get(), bnR.get());
  EXPECT_EQ(VerifyRaw(digest, zero, s, key.publicKey), 0);
  EXPECT_EQ(VerifyRaw(digest, r, zero, key.publicKey), 0);
  EXPECT_EQ(VerifyRaw(digest, kOrder, s, key.publicKey), 0);
  EXPECT_EQ(VerifyRaw(digest, r, kOrder, key.publicKey), 0);
  EXPECT_EQ(VerifyRaw(digest, r, ModN(negR.get()), key.publicKey), 0);
  EXPECT_EQ(VerifyRaw(digest, std::string(32, '\xff'), s, key.publicKey), 0);
}

// With the key G, s*G + t*G is the point at infinity when r + 2s = 0 mod n.
// Taking its missing x as 0 would give R = e, so r = e would pass.
TEST(Sm2Verify, SumAtInfinityIsInvalid) {
  ossl::BnCtxPtr ctx(BN_CTX_new());
  ossl::BnPtr n(BN_bin2bn(Bytes(kOrder), 32, nullptr));
  const std::string e = SignedDigest(kGenerator, "infinity");
  ossl::BnPtr r(BN_bin2bn(Bytes(e), 32, nullptr)), s(BN_new()), two(BN_new()), inv(BN_new());
  BN_nnmod(r.get(), r.get(), n.get(), ctx.get());
  BN_set_word(two.get(), 2);
  BN_mod_inverse(inv.get(), two.get(), n.get(), ctx.get());
  BN_sub(s.get(), n.get(), r.get());
  BN_mod_mul(s.get(), s.get(), inv.get(), n.get(), ctx.get());
  EXPECT_EQ(VerifyRaw(e, ModN(r.get()), ModN(s.get()), kGenerator), 0);
}

TEST(Sm2Verify, KeyOffTheCurveIsInvalid) {
  const LibraryKey key = NewLibraryKey();
  const std::string digest = SignedDigest(key.publicKey, "curve");
  const auto [r, s] = LibrarySign(key, digest);
  std::string offCurve = key.publicKey;
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  EXPECT_EQ(VerifyRaw(digest, r, s, offCurve), 0);
  EXPECT_EQ(VerifyRaw(digest, r, s, std::string(1, '\x04') + std::string(64, '\0')), 0);
}

}  // namespace
