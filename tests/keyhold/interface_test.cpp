// keyhold.so as sealhost sees it: the 98 names and nothing else, alias
// groups on one entry point, the calling contract of the general exports,
// the last-error record and a fresh state after reloading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "cert_fixture.h"
#include "export_names.h"
#include "keyhold_library.h"
#include "test_support.h"

namespace keyhold_test {
namespace {

class KeyholdInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    handle_ = KH_FN(lib_, getLibraryHandle)();
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_) KH_FN(lib_, releaseLibraryHandle)(handle_);
  }
  std::string TakeError() {
    Bstr text;
    EXPECT_EQ(KH_FN(lib_, getEnrollError)(handle_, text.out()), 0);
    EXPECT_FALSE(text.null());
    return text.utf8();
  }

  KeyholdLibrary lib_;
  KH_HANDLE handle_ = nullptr;
};

TEST_F(KeyholdInterface, ExportsExactlyTheNinetyEightNames) {
  std::set<std::string> expected;
  for (const char* name : kKeyholdExports) {
    EXPECT_NE(lib_.Symbol(name), nullptr) << name;
    expected.insert(name);
  }
  EXPECT_EQ(expected.size(), 98u);
  auto nm = testsupport::RunCommand("nm -D --defined-only " + testsupport::ShellQuote(KeyholdPath()));
  ASSERT_EQ(nm.exitCode, 0);
  std::set<std::string> exported;
  std::istringstream lines(nm.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (!name.empty()) exported.insert(name.substr(0, name.find('@')));
  }
  EXPECT_EQ(exported, expected);
  auto unique = testsupport::RunCommand("readelf --dyn-syms -W " + testsupport::ShellQuote(KeyholdPath()));
  EXPECT_EQ(unique.output.find("UNIQUE"), std::string::npos);
}

TEST_F(KeyholdInterface, AliasGroupsShareOneEntryPoint) {
  const std::vector<std::vector<const char*>> groups = {
      {"genSecureAuthCode", "rsa_csp_genSecureAuthCode", "sm_csp_cfca_genSecureAuthCode",
       "sm_skf_genSecureAuthCode"},
      {"get_rsaCertStore", "rsa_csp_get_CertStore"},
      {"put_rsaCertStore", "rsa_csp_put_CertStore"},
      {"rsa_csp_listProvider", "sm_csp_cfca_listProvider"},
  };
  std::set<void*> entryPoints;
  for (const auto& group : groups) {
    void* first = lib_.Symbol(group[0]);
    ASSERT_NE(first, nullptr);
    for (const char* name : group) EXPECT_EQ(lib_.Symbol(name), first) << name;
    entryPoints.insert(first);
  }
  for (const char* name : kKeyholdExports) entryPoints.insert(lib_.Symbol(name));
  EXPECT_EQ(entryPoints.size(), 92u);
}

TEST_F(KeyholdInterface, ObsoleteAuthorisationCodeUnderEveryName) {
  for (const char* name : {"genSecureAuthCode", "rsa_csp_genSecureAuthCode",
                           "sm_csp_cfca_genSecureAuthCode", "sm_skf_genSecureAuthCode"}) {
    auto fn = lib_.Get<decltype(&::genSecureAuthCode)>(name);
    Bstr out;
    EXPECT_EQ(fn(nullptr, nullptr, nullptr, nullptr, out.out()), 1) << name;
    ASSERT_FALSE(out.null());
    EXPECT_EQ(out.utf8(), "");
    EXPECT_EQ(TakeError(), "genSecureAuthCode|0:Function is obsolete, 0");
    EXPECT_EQ(TakeError(), "");
  }
}

TEST_F(KeyholdInterface, LastErrorIsSharedByHandlesAndKeepsOnlyTheLatest) {
  KH_HANDLE other = KH_FN(lib_, getLibraryHandle)();
  ASSERT_NE(other, nullptr);
  Bstr ignored;
  KH_FN(lib_, genSecureAuthCode)(other, nullptr, nullptr, nullptr, ignored.out());
  EXPECT_EQ(KH_FN(lib_, rsa_csp_setProvider)(other, nullptr), 1);
  KH_FN(lib_, releaseLibraryHandle)(other);
  EXPECT_EQ(TakeError(), "setProvider|0:Param fail, 0");
  EXPECT_EQ(TakeError(), "");
  // The show-error switch only takes exactly -1; either way the text is kept.
  EXPECT_EQ(KH_FN(lib_, isShowErrorWindow)(nullptr, 1), 0);
  EXPECT_EQ(KH_FN(lib_, isShowErrorWindow)(nullptr, VARIANT_TRUE), 0);
  KH_FN(lib_, sm_skf_VerifyPinOfCtrl)(handle_, nullptr);
  EXPECT_EQ(TakeError(), "VerifyPinOfCtrl|0:Param fail, 0");
  EXPECT_EQ(KH_FN(lib_, isShowErrorWindow)(nullptr, VARIANT_FALSE), 0);
  KH_FN(lib_, releaseLibraryHandle)(nullptr);
}

TEST_F(KeyholdInterface, StoreNamesOfTheCspOperators) {
  Bstr rsa, cfca;
  EXPECT_EQ(KH_FN(lib_, rsa_csp_get_CertStore)(handle_, rsa.out()), 0);
  EXPECT_EQ(rsa.utf8(), "MY");
  EXPECT_EQ(KH_FN(lib_, get_smCFCACertStore)(handle_, cfca.out()), 0);
  EXPECT_EQ(cfca.utf8(), "Corvane.sm2");

  Bstr name(std::string("CA"));
  EXPECT_EQ(KH_FN(lib_, rsa_csp_put_CertStore)(handle_, name.get()), 0);
  EXPECT_EQ(KH_FN(lib_, get_rsaCertStore)(handle_, rsa.out()), 0);
  EXPECT_EQ(rsa.utf8(), "CA");
  EXPECT_EQ(KH_FN(lib_, get_smCFCACertStore)(handle_, cfca.out()), 0);
  EXPECT_EQ(cfca.utf8(), "Corvane.sm2");

  EXPECT_EQ(KH_FN(lib_, put_rsaCertStore)(handle_, nullptr), 0);
  EXPECT_EQ(KH_FN(lib_, get_rsaCertStore)(handle_, rsa.out()), 0);
  EXPECT_TRUE(rsa.null());
  Bstr sm(std::string("Other.sm2"));
  EXPECT_EQ(KH_FN(lib_, put_smCFCACertStore)(handle_, sm.get()), 0);
  EXPECT_EQ(KH_FN(lib_, get_smCFCACertStore)(handle_, cfca.out()), 0);
  EXPECT_EQ(cfca.utf8(), "Other.sm2");
}

TEST_F(KeyholdInterface, VersionWithoutHandle) {
  Bstr version;
  EXPECT_EQ(KH_FN(lib_, get_Version)(nullptr, version.out()), 0);
  EXPECT_EQ(version.utf8(), "Ver:6.31.76.3");
}

TEST_F(KeyholdInterface, PendingOperatorExportsFailClearly) {
  Bstr out;
  EXPECT_EQ(KH_FN(lib_, sm_skf_genP10)(handle_, nullptr, nullptr, nullptr, 0, out.out()), 1);
  EXPECT_TRUE(out.null());
  EXPECT_EQ(TakeError(), "genP10|0:Param fail, 0");
}

TEST_F(KeyholdInterface, DistinguishedNamePairs) {
  struct Case {
    std::string dn;
    KH_LONG count;
  };
  for (const Case& c : std::vector<Case>{{"CN=a, O=b, C=CN", 3},
                                         {"CN=a,,O=b", 2},
                                         {"CN=\"x, y\", O=b", 2},
                                         {"OU=a=b", 1},
                                         {"no pairs here", 0},
                                         {"CN=\"unclosed, O=b", 1}}) {
    KH_LONG count = -5;
    Bstr dn(c.dn);
    EXPECT_EQ(KH_FN(lib_, getDistinctNameKeyValuePairNumber)(nullptr, dn.get(), &count), 0) << c.dn;
    EXPECT_EQ(count, c.count) << c.dn;
  }
  KH_LONG count = -5;
  Bstr empty(std::string(""));
  EXPECT_EQ(KH_FN(lib_, getDistinctNameKeyValuePairNumber)(nullptr, empty.get(), &count), 1);
  EXPECT_EQ(count, 0);

  Bstr dn(std::string(" CN = Test User , O=\"Ex, ample\",OU=a=b"));
  VARIANT pair;
  VariantInit(&pair);
  struct PairCase {
    KH_LONG index;
    std::vector<std::string> texts;
  };
  for (const PairCase& c : std::vector<PairCase>{{0, {"CN", "Test User"}},
                                                 {1, {"O", "\"Ex, ample\""}},
                                                 {2, {"OU=a", "b"}}}) {
    EXPECT_EQ(KH_FN(lib_, getDistinctNameKeyValuePair)(nullptr, dn.get(), c.index, &pair), 0);
    EXPECT_EQ(ListTexts(pair), c.texts);
    VariantClear(&pair);
  }
  for (KH_LONG index : {3, -1}) {
    EXPECT_EQ(KH_FN(lib_, getDistinctNameKeyValuePair)(nullptr, dn.get(), index, &pair), 1);
    EXPECT_EQ(pair.vt, VT_EMPTY);
  }
  EXPECT_EQ(KH_FN(lib_, getDistinctNameKeyValuePair)(nullptr, nullptr, 0, &pair), 1);
  EXPECT_EQ(pair.vt, VT_EMPTY);
}

TEST_F(KeyholdInterface, CertificateTimeComparison) {
  struct Case {
    std::string first, second;
    KH_LONG result;
    KH_LONG returned;
  };
  for (const Case& c : std::vector<Case>{
           {"2021-03-01 08:00:01", "2021-03-01 08:00:00", 1, 0},
           {"2021-03-01 08:00:00", "2021-03-01 08:00:01", -1, 0},
           {"2021-03-01 08:00:00", "2021-03-01 08:00:00", 0, 0},
           {"2021-13-01 00:00:00", "2022-01-01 00:00:00", 0, 0},  // month 13 normalised
           {"1960-01-01 00:00:00", "1965-01-01 00:00:00", -1, 0},
           {"1969-12-31 23:59:58", "1969-12-31 23:59:59", -1, 0},
           {"1969-12-31 23:59:59", "1970-01-01 00:00:00", -1, 0},
           {"2021-3-01 08:00:00", "2021-03-01 08:00:00", 2, 1},
           {"2021-03-01T08:00:00", "2021-03-01 08:00:00", 2, 1},
           {"2021-0a-01 08:00:00", "2021-03-01 08:00:00", 2, 1},
           {"", "2021-03-01 08:00:00", 2, 1}}) {
    KH_LONG result = 77;
    Bstr a(c.first), b(c.second);
    EXPECT_EQ(KH_FN(lib_, compareCertTime)(nullptr, a.get(), b.get(), &result), c.returned)
        << c.first << " / " << c.second;
    EXPECT_EQ(result, c.result) << c.first << " / " << c.second;
  }
}

std::string OpensslField(const std::string& pem, const std::string& option) {
  auto result = testsupport::RunCommand("openssl x509 -noout -dateopt iso_8601 " + option + " -in " +
                                        testsupport::ShellQuote(pem));
  std::string text = result.output.substr(result.output.find('=') + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == 'Z')) text.pop_back();
  return text;
}

TEST_F(KeyholdInterface, CertificateInfoTextsInEveryTextForm) {
  setenv("TZ", "UTC", 1);
  tzset();
  const CertFixture& certs = Certificates();
  std::string pem = testsupport::ReadFile(certs.leaf);
  std::string bare = Base64(certs.Der(certs.leaf));
  std::string wrapped;
  for (size_t i = 0; i < bare.size(); i += 64) wrapped += bare.substr(i, 64) + "\r\n";
  std::vector<std::string> expected = {"C=CN, O=Example, CN=Test User",
                                       "C=CN, O=Example, CN=Test Intermediate",
                                       OpensslField(certs.leaf, "-startdate"),
                                       OpensslField(certs.leaf, "-enddate"),
                                       "0A1B",
                                       ""};
  for (const std::string& text : {pem, bare, wrapped}) {
    Bstr cert(text);
    VARIANT info;
    VariantInit(&info);
    EXPECT_EQ(KH_FN(lib_, getX509CertInfo)(nullptr, cert.get(), &info), 0);
    EXPECT_EQ(ListTexts(info), expected);
    VariantClear(&info);
  }
  VARIANT info;
  VariantInit(&info);
  info.vt = VT_I4;
  EXPECT_EQ(KH_FN(lib_, getX509CertInfo)(nullptr, nullptr, &info), 1);
  EXPECT_EQ(info.vt, VT_I4);  // untouched
  Bstr junk(std::string("-----BEGIN CERTIFICATE-----\nAAAA"));
  EXPECT_EQ(KH_FN(lib_, getX509CertInfo)(nullptr, junk.get(), &info), 1);
  EXPECT_EQ(info.vt, VT_EMPTY);
  EXPECT_EQ(TakeError(), "");  // the general tools record nothing
}

TEST_F(KeyholdInterface, EndEntityFromCertificateBundles) {
  const CertFixture& certs = Certificates();
  std::string leaf = Base64(certs.Der(certs.leaf));
  std::string leaf2 = Base64(certs.Der(certs.leaf2));
  std::string inter = Base64(certs.Der(certs.intermediate));
  struct Case {
    std::vector<std::string> pems;
    KH_LONG result;
    std::string certificate;
  };
  const std::vector<Case> cases = {
      {{certs.root, certs.intermediate, certs.leaf}, 0, leaf},
      {{certs.leaf, certs.root, certs.intermediate}, 0, leaf},
      {{certs.intermediate, certs.leaf, certs.root}, 0, leaf},
      {{certs.leaf, certs.intermediate}, 0, leaf},  // without the root
      {{certs.intermediate}, 0, inter},             // one certificate, not self-issued
      {{certs.root}, 1, ""},                        // only a root: no end entity
      {{certs.root, certs.intermediate, certs.leaf, certs.leaf2}, 0, leaf2},
  };
  for (const Case& c : cases) {
    Bstr bundle(certs.Bundle(c.pems));
    Bstr out;
    EXPECT_EQ(KH_FN(lib_, getX509FromP7Cert)(nullptr, bundle.get(), out.out()), c.result);
    ASSERT_FALSE(out.null());
    EXPECT_EQ(out.utf8(), c.certificate);
  }
  // Input that is not a PKCS#7 bundle, or not Base64 at all, fails with the empty text.
  for (const std::string& text : {leaf, std::string("AB"), std::string("MAA=")}) {
    Bstr input(text);
    Bstr out;
    EXPECT_EQ(KH_FN(lib_, getX509FromP7Cert)(nullptr, input.get(), out.out()), 1) << text;
    EXPECT_EQ(out.utf8(), "");
  }
  BSTR untouched = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(KH_FN(lib_, getX509FromP7Cert)(nullptr, nullptr, &untouched), 1);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x1));
}

TEST(KeyholdReload, StateStartsFreshAfterUnload) {
  const CertFixture& certs = Certificates();
  Bstr cert(Base64(certs.Der(certs.leaf)));
  {
    KeyholdLibrary lib;
    ASSERT_TRUE(lib.loaded());
    Bstr out;
    KH_FN(lib, genSecureAuthCode)(nullptr, nullptr, nullptr, nullptr, out.out());
    // A code page that cannot convert: every Base64 input becomes unreadable.
    Bstr page(std::string("12345"));
    KH_FN(lib, setCodePage)(nullptr, page.get());
    VARIANT info;
    VariantInit(&info);
    EXPECT_EQ(KH_FN(lib, getX509CertInfo)(nullptr, cert.get(), &info), 1);
    ASSERT_TRUE(lib.Unload());
  }
  KeyholdLibrary lib;
  ASSERT_TRUE(lib.loaded());
  Bstr error;
  EXPECT_EQ(KH_FN(lib, getEnrollError)(nullptr, error.out()), 0);
  EXPECT_EQ(error.utf8(), "");
  VARIANT info;
  VariantInit(&info);
  EXPECT_EQ(KH_FN(lib, getX509CertInfo)(nullptr, cert.get(), &info), 0);  // 65001 again
  VariantClear(&info);
}

}  // namespace
}  // namespace keyhold_test
