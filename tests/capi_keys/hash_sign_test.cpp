// Hashes, signatures and RSA encryption against the openssl command line:
// our signatures (reversed) verify with openssl dgst for every digest, SM2
// ones with SM3 and the standard id; openssl's verify through ours; our
// ciphertexts open with openssl pkeyutl and its with ours.
#include <gtest/gtest.h>

#include "call_faults.h"
#include "digest_cases.h"
#include "key_peers.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace keytest;
using testsupport::ShellQuote;

namespace {

// CryptoAPI's identifiers of the digests of testsupport::kRsaDigests, in its order.
constexpr ALG_ID kAlgorithms[] = {CALG_MD5, CALG_SHA1, CALG_SHA_256, CALG_SHA_384, CALG_SHA_512};

std::string Sign(HCRYPTPROV prov, ALG_ID alg, const std::string& data, DWORD keySpec = AT_SIGNATURE) {
  HCRYPTHASH hash = 0;
  EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &hash)) << std::hex << GetLastError();
  EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0));
  DWORD size = 0;
  std::string out;
  if (CryptSignHashW(hash, keySpec, nullptr, 0, nullptr, &size)) {
    std::vector<BYTE> signature(size);
    if (CryptSignHashA(hash, keySpec, nullptr, 0, signature.data(), &size)) out = Bytes(signature);
  }
  CryptDestroyHash(hash);
  return out;
}

BOOL Verify(HCRYPTPROV prov, ALG_ID alg, const std::string& data, const std::string& signature, HCRYPTKEY key) {
  HCRYPTHASH hash = 0;
  EXPECT_TRUE(CryptCreateHash(prov, alg, 0, 0, &hash));
  CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0);
  const BOOL ok = CryptVerifySignatureW(hash, reinterpret_cast<const BYTE*>(signature.data()),
                                        static_cast<DWORD>(signature.size()), key, nullptr, 0);
  const DWORD error = GetLastError();
  CryptDestroyHash(hash);
  SetLastError(error);
  return ok;
}

TEST(HashSign, RsaSignaturesVerifyWithOpensslForEveryDigestAndBack) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  const std::string data = "signed text\n";
  testsupport::WriteFile(dir / "data", data);
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"sig", MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, AT_SIGNATURE, 2048u << 16, &key));
  testsupport::WriteFile(dir / "pub.blob", ExportBlob(key, PUBLICKEYBLOB));
  Openssl("rsa -pubin -inform MSBLOB -in " + ShellQuote(dir / "pub.blob") + " -out " + ShellQuote(dir / "pub.pem"));
  Openssl("genrsa -out " + ShellQuote(dir / "theirs.pem") + " 2048");
  Openssl("rsa -in " + ShellQuote(dir / "theirs.pem") + " -pubout -outform MSBLOB -out " + ShellQuote(dir / "t.blob"));
  const std::string theirBlob = testsupport::ReadFile(dir / "t.blob");
  HCRYPTKEY theirKey = 0;
  ASSERT_TRUE(CryptImportKey(prov.handle, reinterpret_cast<const BYTE*>(theirBlob.data()),
                             static_cast<DWORD>(theirBlob.size()), 0, 0, &theirKey));

  for (std::size_t i = 0; i < std::size(kAlgorithms); ++i) {
    const testsupport::DigestCase& digest = testsupport::kRsaDigests[i];
    const ALG_ID algorithm = kAlgorithms[i];
    SCOPED_TRACE(digest.openssl);
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov.handle, algorithm, 0, 0, &hash));
    DWORD hashSize = 0;
    DWORD length = sizeof hashSize;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &length, 0));
    EXPECT_EQ(hashSize, digest.size);
    CryptDestroyHash(hash);

    const std::string signature = Sign(prov.handle, algorithm, data);
    ASSERT_EQ(signature.size(), 256u);
    testsupport::WriteFile(dir / "sig", Reversed(signature));
    EXPECT_TRUE(OpensslOk("dgst -" + digest.openssl + " -verify " + ShellQuote(dir / "pub.pem") +
                          " -signature " + ShellQuote(dir / "sig") + " " + ShellQuote(dir / "data")));
    EXPECT_TRUE(Verify(prov.handle, algorithm, data, signature, key));
    EXPECT_FALSE(Verify(prov.handle, algorithm, data + "x", signature, key));
    EXPECT_EQ(GetLastError(), NTE_BAD_SIGNATURE);

    Openssl("dgst -" + digest.openssl + " -sign " + ShellQuote(dir / "theirs.pem") + " -out " +
            ShellQuote(dir / "tsig") + " " + ShellQuote(dir / "data"));
    EXPECT_TRUE(Verify(prov.handle, algorithm, data, Reversed(testsupport::ReadFile(dir / "tsig")), theirKey));
  }
  CryptDestroyKey(theirKey);
  CryptDestroyKey(key);
}

TEST(HashSign, ProviderCapabilitiesAndHashStates) {
  testsupport::ScopedHome home;
  Prov full;
  ASSERT_TRUE(CryptAcquireContextW(&full.handle, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  HCRYPTHASH hash = 0;
  EXPECT_FALSE(CryptCreateHash(full.handle, CALG_SHA_256, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  ASSERT_TRUE(CryptCreateHash(full.handle, CALG_SHA1, 0, 0, &hash));
  const std::string text = "abc";
  ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), 3, 0));
  BYTE value[20];
  DWORD size = 10;
  EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, 20u);
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  EXPECT_EQ(testsupport::ToHex(std::string(value, value + 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>(text.data()), 3, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
  CryptDestroyHash(hash);

  // HP_HASHVAL set by the caller is what gets signed.
  Prov sig;
  ASSERT_TRUE(CryptAcquireContextW(&sig.handle, u"hv", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(sig.handle, AT_SIGNATURE, 1024u << 16, &key));
  ASSERT_TRUE(CryptCreateHash(sig.handle, CALG_SHA1, 0, 0, &hash));
  ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, value, 0));
  DWORD sigSize = 0;
  ASSERT_TRUE(CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, nullptr, &sigSize));
  std::vector<BYTE> signature(sigSize);
  ASSERT_TRUE(CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &sigSize));
  CryptDestroyHash(hash);
  EXPECT_TRUE(Verify(sig.handle, CALG_SHA1, text, Bytes(signature), key));
  // No exchange key in this container.
  ASSERT_TRUE(CryptCreateHash(sig.handle, CALG_SHA1, 0, 0, &hash));
  EXPECT_FALSE(CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, nullptr, &sigSize));
  EXPECT_EQ(GetLastError(), NTE_NO_KEY);
  CryptDestroyHash(hash);
  CryptDestroyKey(key);
  EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
}

TEST(HashSign, TestHookFailsTheNextSignatureWithSmartCardErrors) {
  testsupport::ScopedHome home;
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"hook", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, AT_SIGNATURE, 1024u << 16, &key));
  CryptDestroyKey(key);
  for (DWORD error : {SCARD_W_CANCELLED_BY_USER, SCARD_F_WAITED_TOO_LONG}) {
    capi::FailNextSignature(error);
    EXPECT_EQ(Sign(prov.handle, CALG_SHA1, "x"), "");
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(Sign(prov.handle, CALG_SHA1, "x").size(), 128u);
  }
}

TEST(HashSign, CfcaSm2SignaturesVerifyWithOpensslSm3AndTheStandardId) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  const std::string data = "SM2 signed text";
  testsupport::WriteFile(dir / "data", data);
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"sm2sig", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, CALG_CFCA_SM2_SIGN, 0, &key));
  ASSERT_TRUE(Sm2BlobToPem(ExportBlob(key, PUBLICKEYBLOB), dir / "pub.pem"));
  HCRYPTHASH hash = 0;
  EXPECT_FALSE(CryptCreateHash(prov.handle, CALG_SHA1, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);

  Prov reopened;  // existing containers are opened with CRYPT_VERIFYCONTEXT and their name
  ASSERT_TRUE(CryptAcquireContextW(&reopened.handle, u"sm2sig", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  for (int round = 0; round < 3; ++round) {
    const std::string signature = Sign(reopened.handle, CALG_CFCA_SM3, data);
    ASSERT_EQ(signature.size(), 64u);
    testsupport::WriteFile(dir / "sig", Sm2SignatureToDer(signature));
    EXPECT_TRUE(OpensslOk("dgst -sm3 -verify " + ShellQuote(dir / "pub.pem") +
                          " -sigopt distid:1234567812345678 -signature " + ShellQuote(dir / "sig") + " " +
                          ShellQuote(dir / "data")));
    EXPECT_TRUE(Verify(reopened.handle, CALG_CFCA_SM3, data, signature, key));
    EXPECT_FALSE(Verify(reopened.handle, CALG_CFCA_SM3, "other", signature, key));
  }
  CryptDestroyKey(key);
}

TEST(RsaCipher, EncryptAndDecryptAgainstOpensslPkeyutl) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"enc", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, AT_KEYEXCHANGE, (1024u << 16) | CRYPT_EXPORTABLE, &key));
  testsupport::WriteFile(dir / "k.blob", ExportBlob(key, PRIVATEKEYBLOB));
  Openssl("rsa -inform MSBLOB -in " + ShellQuote(dir / "k.blob") + " -out " + ShellQuote(dir / "k.pem"));

  const std::string plain = "session key bytes";
  DWORD length = static_cast<DWORD>(plain.size());
  ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &length, 0));
  EXPECT_EQ(length, 128u);
  std::vector<BYTE> buffer(plain.begin(), plain.end());
  buffer.resize(64);
  length = static_cast<DWORD>(plain.size());
  EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, buffer.data(), &length, 64));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 128u);
  buffer.resize(128);
  length = static_cast<DWORD>(plain.size());
  ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buffer.data(), &length, 128));
  testsupport::WriteFile(dir / "c", Reversed(Bytes(buffer)));
  EXPECT_EQ(Openssl("pkeyutl -decrypt -inkey " + ShellQuote(dir / "k.pem") + " -in " + ShellQuote(dir / "c")), plain);

  testsupport::WriteFile(dir / "m", plain);
  Openssl("pkeyutl -encrypt -inkey " + ShellQuote(dir / "k.pem") + " -in " + ShellQuote(dir / "m") + " -out " +
          ShellQuote(dir / "c2"));
  buffer = Vec(Reversed(testsupport::ReadFile(dir / "c2")));
  length = static_cast<DWORD>(buffer.size());
  ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, buffer.data(), &length));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), plain);

  length = 128;
  buffer = Vec(Reversed(testsupport::ReadFile(dir / "c2")));
  buffer[0] ^= 0xFF;  // a damaged ciphertext
  EXPECT_FALSE(CryptDecrypt(key, 0, TRUE, 0, buffer.data(), &length));
  length = 127;
  EXPECT_FALSE(CryptDecrypt(key, 0, TRUE, 0, buffer.data(), &length));
  EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
  length = 118;  // more than a 1024-bit key can carry
  EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &length, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_LEN);
  CryptDestroyKey(key);
}

}  // namespace
