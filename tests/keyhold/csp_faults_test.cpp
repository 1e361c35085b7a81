// The error paths of the CSP exports, driven by the CryptoAPI stand-in's
// call faults: each row makes one call fail and names the last-error text
// the export must leave.
#include <gtest/gtest.h>

#include <functional>

#include "cert_fixture.h"
#include "csp_fixture.h"
#include "platform/capi/fault_hooks.h"

namespace keyhold_test {
namespace {

struct FaultCase {
  const char* name;
  const char* function;  // the stand-in call that fails
  unsigned skip;         // calls of it that pass first
  DWORD error;
  std::function<KH_LONG(CspTest&, KeyholdLibrary&, KH_HANDLE)> call;
  const char* expected;  // last-error text
};

constexpr DWORD kAccessDenied = 0x80070005;
constexpr DWORD kNteFail = 0x80090020;
constexpr DWORD kNteBadKeyset = 0x80090016;

KH_LONG SignData(KeyholdLibrary& lib, KH_HANDLE handle) {
  Bstr container{std::string("kh-fault")}, data{std::string("text")}, digest{std::string("sha256")}, out;
  return KH_FN(lib, rsa_csp_signData)(handle, container.get(), data.get(), digest.get(), out.out());
}

KH_LONG GenRequest(KeyholdLibrary& lib, KH_HANDLE handle) {
  Bstr dn{std::string("CN=x")}, digest{std::string("sha256")}, empty{std::string("")};
  VARIANT list;
  VariantInit(&list);
  const KH_LONG rc = KH_FN(lib, rsa_csp_genContainerP10)(handle, VARIANT_TRUE, 1024, dn.get(), digest.get(),
                                                        empty.get(), digest.get(), 0, 0, &list);
  VariantClear(&list);
  return rc;
}

std::vector<FaultCase> RsaCases() {
  return {
      {"count", "CertOpenStore", 0, kAccessDenied,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         KH_LONG count = 7;
         const KH_LONG rc = KH_FN(lib, rsa_csp_getCountOfCert)(h, &count);
         EXPECT_EQ(count, 0);
         return rc;
       },
       "getCountOfCert|1:CSPOperator, 80070005"},
      {"create new", "CryptAcquireContextW", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr name{std::string("kh-new")};
         return KH_FN(lib, rsa_csp_createContainer)(h, name.get());
       },
       "createContainer|3:CryptAcquireContext, 80090020"},
      {"create existing", "CryptAcquireContextW", 1, kNteBadKeyset,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr name{std::string("kh-fault")};
         return KH_FN(lib, rsa_csp_createContainer)(h, name.get());
       },
       "createContainer|2:CryptAcquireContext, 80090016"},
      {"gen container", "CryptAcquireContextW", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr name{std::string("untouched")};
         const KH_LONG rc = KH_FN(lib, rsa_csp_genContainer)(h, name.out());
         EXPECT_EQ(name.utf8(), "");
         return rc;
       },
       "genContainer|3:CryptAcquireContext, 80090020"},
      {"del container store", "CertOpenStore", 0, kAccessDenied,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr provider{std::string(kAesProvider)}, name{std::string("kh-fault")};
         return KH_FN(lib, rsa_csp_delContainer)(h, provider.get(), name.get());
       },
       "delContainer|1:CertOpenStore, 80070005"},
      {"request key", "CryptGenKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return GenRequest(lib, h); },
       "genContainerP10|4:CryptGenKey, 80090020"},
      {"request export size", "CryptExportKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return GenRequest(lib, h); },
       "genContainerP10|5:CryptExportKey, 80090020"},
      {"request export data", "CryptExportKey", 1, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return GenRequest(lib, h); },
       "genContainerP10|5:CryptExportKey, 80090020"},
      {"request hash", "CryptCreateHash", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return GenRequest(lib, h); },
       "genContainerP10|6:CryptCreateHash, 80090020"},
      {"request hash data", "CryptHashData", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return GenRequest(lib, h); },
       "genContainerP10|7:CryptHashData, 80090020"},
      {"request signature", "CryptSignHash", 1, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return GenRequest(lib, h); },
       "genContainerP10|8:CryptSignHash, 80090020"},
      {"sign open", "CryptAcquireContextW", 0, kNteBadKeyset,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return SignData(lib, h); },
       "signData|1:CryptAcquireContext, 80090016"},
      {"sign hash", "CryptCreateHash", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return SignData(lib, h); },
       "signData|2:CryptCreateHash, 80090020"},
      {"sign hash data", "CryptHashData", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return SignData(lib, h); },
       "signData|3:CryptHashData, 80090020"},
      {"sign", "CryptSignHash", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return SignData(lib, h); },
       "signData|4:CryptSignHash, 80090020"},
      {"verify key", "CryptGetUserKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr container{std::string("kh-fault")}, data{std::string("text")}, sig{std::string("AAAA")};
         VARIANT_BOOL valid = 1;
         const KH_LONG rc = KH_FN(lib, rsa_csp_verifySignData)(h, container.get(), data.get(), nullptr,
                                                              sig.get(), &valid);
         EXPECT_EQ(valid, VARIANT_FALSE);
         return rc;
       },
       "verifySignData|4:CryptGetUserKey, 80090020"},
      {"encrypt key", "CryptGetUserKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr container{std::string("kh-fault")}, data{std::string("text")}, out;
         return KH_FN(lib, rsa_csp_encryptData)(h, container.get(), data.get(), out.out());
       },
       "encryptData|2:CryptGetUserKey, 80090020"},
      {"encrypt", "CryptEncrypt", 1, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr container{std::string("kh-fault")}, data{std::string("text")}, out;
         return KH_FN(lib, rsa_csp_encryptData)(h, container.get(), data.get(), out.out());
       },
       "encryptData|3:CryptEncrypt, 80090020"},
      {"decrypt", "CryptDecrypt", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr container{std::string("kh-fault")}, data{std::string(Base64(std::string(128, 'x')))}, out;
         return KH_FN(lib, rsa_csp_decryptData)(h, container.get(), data.get(), out.out());
       },
       "decryptData|3:CryptDecrypt, 80090020"},
  };
}

class CspFaults : public CspTest {};

TEST_F(CspFaults, EachFailingCallIsReportedWithItsStep) {
  SetRsaProvider(kAesProvider);
  ASSERT_TRUE(GenP10("kh-fault", true, 1024, "CN=fault"));
  ASSERT_TRUE(GenP10("kh-fault", false, 1024, "CN=fault"));
  for (const FaultCase& c : RsaCases()) {
    SCOPED_TRACE(c.name);
    capi::FailCall(c.function, c.error, c.skip);
    EXPECT_EQ(c.call(*this, lib_, handle_), 1);
    capi::ClearCallFaults();
    EXPECT_EQ(TakeError(), c.expected);
  }
}

TEST_F(CspFaults, AProviderThatCannotBeReadIsSkipped) {
  capi::FailCall("CryptEnumProvidersW", kNteFail, 1);  // index 0: the size passes, the name fails
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_listProvider)(handle_, &list), 0);
  auto names = ListTexts(list);
  VariantClear(&list);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 3u);
  EXPECT_EQ(names->front(), "Microsoft Enhanced Cryptographic Provider v1.0");
  EXPECT_EQ(TakeError(), "CryptEnumProviders|0:GetLastError, 80090020");
}

}  // namespace
}  // namespace keyhold_test
