// Providers and key containers: enumeration, the acquire flags and their
// errors, names that would leave the key folder, persistence across
// processes and the key files' modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "key_peers.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace keytest;

namespace {

std::vector<std::pair<std::u16string, DWORD>> Providers() {
  std::vector<std::pair<std::u16string, DWORD>> out;
  for (DWORD i = 0;; ++i) {
    DWORD type = 0;
    DWORD size = 0;
    if (!CryptEnumProvidersW(i, nullptr, 0, &type, nullptr, &size)) {
      EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
      break;
    }
    std::u16string name(size / 2, u'\0');
    EXPECT_TRUE(CryptEnumProvidersW(i, nullptr, 0, &type, name.data(), &size));
    name.resize(size / 2 - 1);
    out.emplace_back(name, type);
  }
  return out;
}

TEST(Providers, ListsTheFourWithTheirTypesAndTheConfiguredSm2Name) {
  testsupport::ScopedHome home;
  auto list = Providers();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].first, MS_DEF_PROV_W);
  EXPECT_EQ(list[2].first, MS_ENH_RSA_AES_PROV_W);
  EXPECT_EQ(list[2].second, PROV_RSA_AES);
  EXPECT_EQ(list[3].first, u"SM2 Soft CSP");
  ASSERT_TRUE(platform::Registry::SetString(platform::RegistryHive::LocalMachine, "Software\\Corvane\\Sm2Csp",
                                            "ProviderName", "CFCA Test CSP"));
  EXPECT_EQ(Providers()[3].first, u"CFCA Test CSP");
  Prov prov;
  EXPECT_TRUE(CryptAcquireContextW(&prov.handle, nullptr, u"CFCA Test CSP", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));

  // A short buffer reports the size.
  DWORD size = 4;
  char16_t small[2];
  EXPECT_FALSE(CryptEnumProvidersW(0, nullptr, 0, nullptr, small, &size));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, (std::u16string(MS_DEF_PROV_W).size() + 1) * 2);
}

TEST(Containers, FlagsAndErrorsFollowWindows) {
  testsupport::ScopedHome home;
  struct Case {
    const char16_t* container;
    const char16_t* provider;
    DWORD type;
    DWORD flags;
    DWORD error;  // 0: succeeds
  };
  const Case cases[] = {
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET, 0},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_EXISTS},
      // One namespace for the three RSA providers.
      {u"c1", MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_EXISTS},
      {u"c1", MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, 0, 0},
      {u"c1", MS_ENH_RSA_AES_PROV_XP_W, PROV_RSA_AES, 0, 0},
      // The SM2 CSP keeps its own.
      {u"c1", u"SM2 Soft CSP", PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      {u"c1", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET},
      {u"c1", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET, 0},
      {u"c1", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_FLAGS},
      {nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {u"c1", u"No Such Provider", PROV_RSA_FULL, 0, NTE_KEYSET_NOT_DEF},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_AES, 0, NTE_PROV_TYPE_NO_MATCH},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET, NTE_BAD_FLAGS},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET, 0},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET, NTE_BAD_KEYSET},
      {u"c1", MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
      // Names that would leave the key folder.
      {u"../escape", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
      {u"a/b", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
      {u"..", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
      {u"a\\b", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    HCRYPTPROV prov = 0;
    SetLastError(0);
    const BOOL ok = CryptAcquireContextW(&prov, c.container, c.provider, c.type, c.flags);
    if (c.error == 0) {
      EXPECT_TRUE(ok) << std::hex << GetLastError();
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (prov != 0) {
      EXPECT_TRUE(CryptReleaseContext(prov, 0));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/escape"));
  EXPECT_FALSE(CryptReleaseContext(12345, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_UID);
}

TEST(Containers, KeysPersistAcrossProcessesAsPrivateFiles) {
  testsupport::ScopedHome home;
  std::string publicBlob;
  {
    Prov prov;
    ASSERT_TRUE(CryptAcquireContextA(&prov.handle, "persist", "Microsoft Enhanced Cryptographic Provider v1.0",
                                     PROV_RSA_FULL, CRYPT_NEWKEYSET));
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGenKey(prov.handle, AT_SIGNATURE, (1024u << 16) | CRYPT_EXPORTABLE, &key));
    publicBlob = ExportBlob(key, PUBLICKEYBLOB);
    CryptDestroyKey(key);
  }
  const std::string folder = platform::LocalAppDataDir() + "/capi/keys/rsa/persist";
  struct stat st{};
  ASSERT_EQ(stat((folder + "/signature.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file's layout: "CVK1", the key's flags and algorithm (little-endian
  // 32-bit), then the PKCS#8 of the key.
  const std::string file = testsupport::ReadFile(folder + "/signature.key");
  ASSERT_GT(file.size(), 13u);
  EXPECT_EQ(testsupport::ToHex(file.substr(0, 13)), "43564b31" "01000000" "00240000" "30");

  const std::string out = home.path() + "/child.blob";
  const pid_t child = fork();
  if (child == 0) {
    HCRYPTPROV prov = 0;
    HCRYPTKEY key = 0;
    int code = 1;
    if (CryptAcquireContextW(&prov, u"persist", MS_DEF_PROV_W, PROV_RSA_FULL, 0) &&
        CryptGetUserKey(prov, AT_SIGNATURE, &key)) {
      testsupport::WriteFile(out, ExportBlob(key, PUBLICKEYBLOB));
      code = 0;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testsupport::ReadFile(out), publicBlob);

  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"persist", MS_DEF_PROV_W, PROV_RSA_FULL, 0));
  HCRYPTKEY none = 0;
  EXPECT_FALSE(CryptGetUserKey(prov.handle, AT_KEYEXCHANGE, &none));
  EXPECT_EQ(GetLastError(), NTE_NO_KEY);
}

// A key file whose header holds but whose key does not decode (damaged on
// disk, cut short) is no key: the container answers NTE_NO_KEY, as for a
// missing file, and the process goes on.
TEST(Containers, AKeyFileWhoseKeyDoesNotDecodeIsNoKey) {
  testsupport::ScopedHome home;
  {
    Prov prov;
    ASSERT_TRUE(CryptAcquireContextA(&prov.handle, "damaged", "Microsoft Enhanced Cryptographic Provider v1.0",
                                     PROV_RSA_FULL, CRYPT_NEWKEYSET));
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGenKey(prov.handle, AT_SIGNATURE, (1024u << 16) | CRYPT_EXPORTABLE, &key));
    CryptDestroyKey(key);
  }
  const std::string path = platform::LocalAppDataDir() + "/capi/keys/rsa/damaged/signature.key";
  const std::string whole = testsupport::ReadFile(path);
  ASSERT_GT(whole.size(), 100u);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"key cut short", whole.substr(0, whole.size() / 2)},
      {"one byte of key", whole.substr(0, 13)},
      {"key overwritten", whole.substr(0, 12) + std::string(whole.size() - 12, '\xA5')},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(path, c.bytes);
    Prov prov;
    ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"damaged", MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0)) << c.name;
    HCRYPTKEY key = 0;
    SetLastError(0);
    EXPECT_FALSE(CryptGetUserKey(prov.handle, AT_SIGNATURE, &key)) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_NO_KEY)) << c.name;
  }
  // The sound file again: its key is found once more.
  testsupport::WriteFile(path, whole);
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"damaged", MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGetUserKey(prov.handle, AT_SIGNATURE, &key));
  CryptDestroyKey(key);
}

TEST(Keys, GenerationFlagsSizesAndExportability) {
  testsupport::ScopedHome home;
  Prov prov;
  ASSERT_TRUE(CryptAcquireContextW(&prov.handle, u"gen", MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptGenKey(prov.handle, AT_KEYEXCHANGE, 2048u << 16, &key));
  DWORD bits = 0;
  DWORD size = sizeof bits;
  ASSERT_TRUE(CryptGetKeyParam(key, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0));
  EXPECT_EQ(bits, 2048u);
  DWORD blobSize = 0;
  EXPECT_FALSE(CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &blobSize));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY_STATE);
  EXPECT_EQ(ExportBlob(key, PUBLICKEYBLOB).size(), 8u + 12u + 256u);
  EXPECT_TRUE(CryptDestroyKey(key));
  EXPECT_FALSE(CryptDestroyKey(key));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY);

  EXPECT_FALSE(CryptGenKey(prov.handle, CALG_CFCA_SM2_SIGN, 0, &key));
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  EXPECT_FALSE(CryptGenKey(prov.handle, AT_SIGNATURE, 100u << 16, &key));

  Prov sm2;
  ASSERT_TRUE(CryptAcquireContextW(&sm2.handle, u"gen", u"SM2 Soft CSP", PROV_RSA_FULL, CRYPT_NEWKEYSET));
  ASSERT_TRUE(CryptGenKey(sm2.handle, CALG_CFCA_SM2_SIGN, 0, &key));
  const std::string blob = ExportBlob(key, PUBLICKEYBLOB);
  ASSERT_EQ(blob.size(), 140u);
  EXPECT_EQ(testsupport::ToHex(blob.substr(0, 12)), "06020000003e000000010000");
  EXPECT_EQ(blob.substr(44, 32), std::string(32, '\0'));
  CryptDestroyKey(key);
  ASSERT_TRUE(CryptGenKey(sm2.handle, CALG_CFCA_SM2_KEYX, 0, &key));
  EXPECT_EQ(testsupport::ToHex(ExportBlob(key, PUBLICKEYBLOB).substr(0, 12)), "0602000000be000000010000");
  CryptDestroyKey(key);
}

}  // namespace
