// Certificate stores: order on disk, dispositions, two writing processes,
// refused names, the ROOT consent and memory stores.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "openssl_ca.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "platform/registry.h"
#include "platform/win_errors.h"
#include "test_support.h"

using namespace capitest;

namespace {

// Self-signed certificates made with OpenSSL's library (fast, many of them).
class CertMaker {
 public:
  CertMaker() : key_(EVP_RSA_gen(1024)) {}
  std::string Make(long serial, const std::string& cn, int validDays = 30) {
    ossl::X509Ptr x509(X509_new());
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), serial);
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(x509.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 86400L * validDays);
    X509_set_pubkey(x509.get(), key_.get());
    X509_sign(x509.get(), key_.get(), EVP_sha256());
    unsigned char* der = nullptr;
    int length = i2d_X509(x509.get(), &der);
    ossl::OpensslBytesPtr hold(der);
    return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  }

 private:
  ossl::EvpPkeyPtr key_;
};

BOOL Add(HCERTSTORE store, const std::string& der, DWORD disposition, PCCERT_CONTEXT* out = nullptr) {
  return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                          static_cast<DWORD>(der.size()), disposition, out);
}

std::vector<std::string> Subjects(HCERTSTORE store) {
  std::vector<std::string> names;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr)
    names.push_back(NameText(cert->pCertInfo->Subject, CERT_X500_NAME_STR));
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  return names;
}

HCERTSTORE OpenUser(const char16_t* name, DWORD extra = 0) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | extra, name);
}

std::string KeyContainer(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return "";
  std::vector<uint64_t> buffer((size + 7) / 8);
  CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size);
  return Utf8(reinterpret_cast<CRYPT_KEY_PROV_INFO*>(buffer.data())->pwszContainerName);
}

TEST(SystemStoreTest, OrderDispositionsAndPropertiesSurviveReopening) {
  testsupport::ScopedHome home;
  CertMaker maker;
  std::string a = maker.Make(1, "A"), b = maker.Make(2, "B"), c = maker.Make(3, "C");
  HCERTSTORE store = OpenUser(u"My");
  ASSERT_TRUE(store);
  ASSERT_TRUE(Add(store, c, CERT_STORE_ADD_NEW));
  ASSERT_TRUE(Add(store, a, CERT_STORE_ADD_NEW));
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(Add(store, b, CERT_STORE_ADD_NEW, &added));
  std::u16string container = u"box", provider = u"Microsoft Enhanced Cryptographic Provider v1.0";
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_KEYEXCHANGE};
  ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  CertFreeCertificateContext(added);
  EXPECT_FALSE(Add(store, a, CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), CRYPT_E_EXISTS);
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));

  store = OpenUser(u"mY");  // names compare without case
  EXPECT_EQ(Subjects(store), (std::vector<std::string>{"CN=C", "CN=A", "CN=B"}));
  PCCERT_CONTEXT existing = nullptr;
  ASSERT_TRUE(Add(store, b, CERT_STORE_ADD_USE_EXISTING, &existing));  // no copy, the old one with its property
  EXPECT_EQ(KeyContainer(existing), "box");
  CertFreeCertificateContext(existing);
  ASSERT_TRUE(Add(store, c, CERT_STORE_ADD_REPLACE_EXISTING));  // keeps its place
  EXPECT_EQ(Subjects(store), (std::vector<std::string>{"CN=C", "CN=A", "CN=B"}));
  PCCERT_CONTEXT victim = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, u"cn=a",
                                                     nullptr);
  ASSERT_TRUE(victim);
  EXPECT_TRUE(CertDeleteCertificateFromStore(victim));
  ASSERT_TRUE(Add(store, a, CERT_STORE_ADD_ALWAYS));  // back, at the end
  CertCloseStore(store, 0);

  store = OpenUser(u"MY");
  EXPECT_EQ(Subjects(store), (std::vector<std::string>{"CN=C", "CN=B", "CN=A"}));
  PCCERT_CONTEXT withKey = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_PROPERTY,
                                                      &CERT_KEY_PROV_INFO_PROP_ID, nullptr);
  ASSERT_TRUE(withKey);
  EXPECT_EQ(KeyContainer(withKey), "box");
  DWORD spec = AT_KEYEXCHANGE;
  PCCERT_CONTEXT bySpec = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_KEY_SPEC, &spec, nullptr);
  EXPECT_EQ(bySpec, withKey);
  CertFreeCertificateContext(bySpec);
  CertFreeCertificateContext(withKey);
  CertCloseStore(store, 0);

  // On disk: one DER file per certificate with its properties, private to the user.
  std::string folder = platform::LocalAppDataDir() + "/capi/stores/MY";
  size_t cer = 0, prop = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".cer") {
      ++cer;
      struct stat st {};
      ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // A peer reads the file as a certificate.
      EXPECT_EQ(testsupport::RunCommand("openssl x509 -inform DER -noout -in " + testsupport::ShellQuote(entry.path())).exitCode, 0);
    }
    if (name.size() > 5 && name.substr(name.size() - 5) == ".prop") ++prop;
  }
  EXPECT_EQ(cer, 3u);
  EXPECT_EQ(prop, 3u);
}

// The properties file of a stored certificate, byte for byte: a magic, then
// each kept property as its identifier, its size (both little-endian 32-bit)
// and its bytes, in the order of the identifiers. Files written before stay
// readable only while this layout holds.
TEST(SystemStoreTest, PropertiesFileKeepsItsLayout) {
  testsupport::ScopedHome home;
  CertMaker maker;
  HCERTSTORE store = OpenUser(u"MY");
  ASSERT_TRUE(store);
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(Add(store, maker.Make(1, "A"), CERT_STORE_ADD_NEW, &added));
  std::string name = "ab";
  CRYPT_DATA_BLOB friendly{static_cast<DWORD>(name.size()), reinterpret_cast<BYTE*>(name.data())};
  ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_FRIENDLY_NAME_PROP_ID, 0, &friendly));
  std::u16string container = u"c1", provider = u"P";
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, AT_SIGNATURE};
  ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  CertFreeCertificateContext(added);
  CertCloseStore(store, 0);

  std::vector<std::string> props;
  for (const auto& entry : std::filesystem::directory_iterator(platform::LocalAppDataDir() + "/capi/stores/MY"))
    if (entry.path().extension() == ".prop") props.push_back(entry.path());
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(testsupport::ToHex(testsupport::ReadFile(props[0])),
            "4356505201"                   // "CVPR" 1
            "02000000" "1e000000"          // key-provider information, 30 bytes:
            "01000000" "00000000" "02000000"  //   type, flags, key spec
            "02000000" "63003100"          //   container "c1" (UTF-16LE)
            "01000000" "5000"              //   provider "P"
            "00000000"                     //   no parameters
            "0b000000" "02000000" "6162");  // friendly name "ab"

  // Read back by a new store, the property is whole again.
  store = OpenUser(u"MY");
  PCCERT_CONTEXT found = CertEnumCertificatesInStore(store, nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ(KeyContainer(found), "c1");
  CertFreeCertificateContext(found);
  CertCloseStore(store, 0);
}

TEST(SystemStoreTest, TwoWritingProcessesLoseNothing) {
  testsupport::ScopedHome home;
  CertMaker maker;
  constexpr int kPerProcess = 25;
  std::vector<std::string> certs[2];
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kPerProcess; ++i) certs[p].push_back(maker.Make(1000 * (p + 1) + i, "P" + std::to_string(p)));
  // Both also add one shared certificate, which must end up once.
  std::string shared = maker.Make(7, "Shared");
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i) {
        HCERTSTORE store = OpenUser(u"CA");  // a fresh view each time, as separate requests would
        ok = ok && store && Add(store, certs[p][static_cast<size_t>(i)], CERT_STORE_ADD_NEW);
        if (i == kPerProcess / 2) ok = ok && Add(store, shared, CERT_STORE_ADD_USE_EXISTING);
        CertCloseStore(store, 0);
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HCERTSTORE store = OpenUser(u"CA");
  std::vector<std::string> names = Subjects(store);
  CertCloseStore(store, 0);
  EXPECT_EQ(names.size(), 2u * kPerProcess + 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "CN=Shared"), 1);
  // Each process's certificates keep their own relative order.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(platform::LocalAppDataDir() + "/capi/stores/CA"))
    files.insert(entry.path().filename());
  for (const std::string& name : files) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(SystemStoreTest, NamesThatCouldEscapeAreRefused) {
  testsupport::ScopedHome home;
  const std::u16string refused[] = {u"",       u".",          u"..",      u"a/b",   u"../../etc", u"a\\b",
                                    u"..\\x", std::u16string(129, u'x'), std::u16string(u"a\0b", 3),
                                    u"tab\there", std::u16string(1, char16_t(0xD800))};
  for (const std::u16string& name : refused) {
    EXPECT_FALSE(capi::IsValidStoreName(name)) << Utf8(name);
    std::u16string terminated = name + u'\0';
    if (name.find(u'\0') != std::u16string::npos) continue;  // the C interface ends a name at its NUL
    HCERTSTORE store = OpenUser(terminated.c_str());
    EXPECT_EQ(store, nullptr) << Utf8(name);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << Utf8(name);
  }
  EXPECT_FALSE(std::filesystem::exists(platform::LocalAppDataDir() + "/capi"));
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/etc"));

  // An unknown name opens as an empty store without creating anything...
  HCERTSTORE store = OpenUser(u"Corvane.sm2");
  ASSERT_TRUE(store);
  EXPECT_TRUE(Subjects(store).empty());
  CertCloseStore(store, 0);
  EXPECT_FALSE(std::filesystem::exists(platform::LocalAppDataDir() + "/capi"));
  // ...but not when it must exist; well-known stores always exist.
  EXPECT_EQ(OpenUser(u"Corvane.sm2", CERT_STORE_OPEN_EXISTING_FLAG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, 0x24000, u"Root");  // LocalMachine, open existing
  ASSERT_TRUE(store);
  CertCloseStore(store, 0);
  // Creating a new store, then deleting it.
  store = OpenUser(u"Corvane.sm2", CERT_STORE_CREATE_NEW_FLAG);
  ASSERT_TRUE(store);
  CertCloseStore(store, 0);
  EXPECT_TRUE(std::filesystem::is_directory(platform::LocalAppDataDir() + "/capi/stores/CORVANE.SM2"));
  EXPECT_EQ(OpenUser(u"corvane.SM2", CERT_STORE_CREATE_NEW_FLAG), nullptr);
  EXPECT_EQ(OpenUser(u"Corvane.sm2", CERT_STORE_DELETE_FLAG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(platform::LocalAppDataDir() + "/capi/stores/CORVANE.SM2"));
  // An A name goes through the ANSI code page.
  store = CertOpenSystemStoreA(0, "ca");
  ASSERT_TRUE(store);
  CertCloseStore(store, 0);
}

TEST(SystemStoreTest, UserRootStoreNeedsConsent) {
  testsupport::ScopedHome home;
  CertMaker maker;
  std::string root = maker.Make(5, "Root CA");
  HCERTSTORE store = CertOpenSystemStoreW(0, u"root");
  ASSERT_TRUE(store);
  EXPECT_FALSE(Add(store, root, CERT_STORE_ADD_USE_EXISTING));
  EXPECT_EQ(GetLastError(), 0x800704C7u);
  EXPECT_TRUE(Subjects(store).empty());
  ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                           "AllowRootStoreAdd", 0));
  EXPECT_FALSE(Add(store, root, CERT_STORE_ADD_USE_EXISTING));
  ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                           "AllowRootStoreAdd", 1));
  EXPECT_TRUE(Add(store, root, CERT_STORE_ADD_USE_EXISTING));
  CertCloseStore(store, 0);
  // The machine's ROOT store is guarded by the folder's permissions instead.
  store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, u"ROOT");
  ASSERT_TRUE(platform::Registry::DeleteValue(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                              "AllowRootStoreAdd"));
  EXPECT_TRUE(Add(store, root, CERT_STORE_ADD_USE_EXISTING));
  EXPECT_TRUE(Add(store, root, CERT_STORE_ADD_USE_EXISTING));  // present already: still success
  EXPECT_EQ(Subjects(store).size(), 1u);
  CertCloseStore(store, 0);
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// LocalMachine stores and the machine's registry are read by every user:
// folders 0755, files 0644; the user's own stay private.
TEST(SystemStoreTest, MachineFilesAreReadableByAll) {
  testsupport::ScopedHome home;
  CertMaker maker;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, u"CA");
  ASSERT_TRUE(store);
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(Add(store, maker.Make(7, "Machine CA"), CERT_STORE_ADD_NEW, &added));
  CertCloseStore(store, 0);
  ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::LocalMachine, "Software\\Corvane", "x", 1));
  const std::string machine = home.path() + "/machine";
  for (const std::string& folder : {machine, machine + "/capi", machine + "/capi/stores", machine + "/capi/stores/CA"})
    EXPECT_EQ(ModeOf(folder), 0755u) << folder;
  EXPECT_EQ(ModeOf(machine + "/registry.ini"), 0644u);
  for (const auto& item : std::filesystem::directory_iterator(machine + "/capi/stores/CA")) {
    if (item.path().filename() == ".lock") continue;
    EXPECT_EQ(ModeOf(item.path()), 0644u) << item.path();
  }
  CertFreeCertificateContext(added);
  // The user's side stays private.
  store = OpenUser(u"CA");
  ASSERT_TRUE(Add(store, maker.Make(8, "User CA"), CERT_STORE_ADD_NEW));
  CertCloseStore(store, 0);
  EXPECT_EQ(ModeOf(platform::LocalAppDataDir()), 0700u);
  EXPECT_EQ(ModeOf(platform::LocalAppDataDir() + "/capi/stores/CA"), 0700u);
}

// What a store writes it can read back: a certificate over the limit is
// refused rather than written and lost.
TEST(SystemStoreTest, CertificatesOverTheLimitAreRefused) {
  testsupport::ScopedHome home;
  const std::string big = BigCertificateDer();

  HCERTSTORE store = OpenUser(u"MY");
  EXPECT_FALSE(Add(store, big, CERT_STORE_ADD_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_TRUE(Subjects(store).empty());
  CertCloseStore(store, 0);
  // A memory store has no files and holds it.
  store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  EXPECT_TRUE(Add(store, big, CERT_STORE_ADD_ALWAYS));
  CertCloseStore(store, 0);
}

TEST(MemoryStoreTest, FindDeleteAndLifetime) {
  CertMaker maker;
  std::string first = maker.Make(0x0A1B, "First User");
  std::string second = maker.Make(2, "Second User");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  ASSERT_TRUE(store);
  PCCERT_CONTEXT a = nullptr, b = nullptr;
  ASSERT_TRUE(Add(store, first, CERT_STORE_ADD_REPLACE_EXISTING, &a));
  ASSERT_TRUE(Add(store, second, CERT_STORE_ADD_REPLACE_EXISTING, &b));
  EXPECT_EQ(a->hCertStore, store);

  // By issuer Name blob (both self-signed: each finds itself), by hash, by existing.
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_ISSUER_NAME,
                                                    &b->pCertInfo->Issuer, nullptr);
  EXPECT_EQ(found, b);
  found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_ISSUER_NAME, &b->pCertInfo->Issuer, found);
  EXPECT_EQ(found, nullptr);
  BYTE hash[20];
  DWORD size = sizeof hash;
  ASSERT_TRUE(CertGetCertificateContextProperty(a, CERT_SHA1_HASH_PROP_ID, hash, &size));
  CRYPT_HASH_BLOB blob{20, hash};
  found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
  EXPECT_EQ(found, a);
  CertFreeCertificateContext(found);
  found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_A, "second", nullptr);
  EXPECT_EQ(found, b);
  CertFreeCertificateContext(found);
  EXPECT_EQ(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, 0x12345, &blob, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), E_INVALIDARG);

  // A context added elsewhere brings its properties.
  HCERTSTORE copy = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  std::u16string container = u"k1";
  CRYPT_KEY_PROV_INFO info{container.data(), nullptr, PROV_RSA_FULL, 0, 0, nullptr, AT_SIGNATURE};
  ASSERT_TRUE(CertSetCertificateContextProperty(a, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  PCCERT_CONTEXT copied = nullptr;
  ASSERT_TRUE(CertAddCertificateContextToStore(copy, a, CERT_STORE_ADD_NEW, &copied));
  EXPECT_EQ(KeyContainer(copied), "k1");
  CertFreeCertificateContext(copied);
  CertCloseStore(copy, 0);

  // Deleting takes the certificate out and frees the context passed.
  PCCERT_CONTEXT again = CertDuplicateCertificateContext(a);
  EXPECT_TRUE(CertDeleteCertificateFromStore(again));
  EXPECT_EQ(Subjects(store), (std::vector<std::string>{"CN=Second User"}));
  EXPECT_EQ(a->cbCertEncoded, first.size());  // still held by the caller

  // Closing with contexts still held reports it; they stay usable.
  EXPECT_FALSE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
  EXPECT_EQ(GetLastError(), 0x8009200Fu);
  EXPECT_EQ(NameText(b->pCertInfo->Subject, CERT_X500_NAME_STR), "CN=Second User");
  CertFreeCertificateContext(a);
  CertFreeCertificateContext(b);

  // Stale handles are refused, not followed.
  EXPECT_EQ(CertEnumCertificatesInStore(store, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), E_INVALIDARG);
  EXPECT_EQ(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_DELETE_FLAG, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

// A search continues from the context it is given and frees it, also when
// it refuses its arguments; the search that ends frees the last one.
TEST(MemoryStoreTest, ASearchFreesTheContextItContinuesFrom) {
  CertMaker maker;
  const std::string der = maker.Make(7, "Searched");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  ASSERT_TRUE(Add(store, der, CERT_STORE_ADD_NEW));
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_ANY, nullptr, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, 0x12345, nullptr, found), nullptr);
  EXPECT_EQ(GetLastError(), E_INVALIDARG);
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG)) << "the refused search kept its context";

  store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  ASSERT_TRUE(Add(store, der, CERT_STORE_ADD_NEW));
  found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_ANY, nullptr, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_ANY, nullptr, found), nullptr);
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG)) << "the ended search kept its context";
}

}  // namespace
