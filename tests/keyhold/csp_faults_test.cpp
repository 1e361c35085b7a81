// The error paths of the CSP exports, driven by the CryptoAPI stand-in's
// call faults: each row makes one call fail and names the last-error text
// the export must leave.
#include <gtest/gtest.h>

#include <functional>

#include "call_faults.h"
#include "cert_fixture.h"
#include "csp_fixture.h"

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

KH_LONG CfcaRequest(KeyholdLibrary& lib, KH_HANDLE handle) {
  Bstr dn{std::string("CN=x")};
  VARIANT list;
  VariantInit(&list);
  const KH_LONG rc = KH_FN(lib, sm_csp_cfca_genContainerP10Encpubkey)(handle, dn.get(), &list);
  VariantClear(&list);
  return rc;
}

KH_LONG CfcaSign(KeyholdLibrary& lib, KH_HANDLE handle) {
  Bstr container{std::string("kh-sm2-fault")}, data{std::string("text")}, out;
  return KH_FN(lib, sm_csp_cfca_signData)(handle, container.get(), data.get(), out.out());
}

KH_LONG ImportSign(KeyholdLibrary& lib, KH_HANDLE handle, const std::string& certificate) {
  Bstr container{std::string("kh-fault")}, text{certificate};
  return KH_FN(lib, rsa_csp_importSignX509Cert)(handle, container.get(), text.get());
}

KH_LONG ExportPfx(KeyholdLibrary& lib, KH_HANDLE handle) {
  Bstr container{std::string("kh-fault")}, password{std::string("pw")}, out;
  return KH_FN(lib, rsa_csp_exportContainerPfxCert)(handle, container.get(), VARIANT_TRUE, password.get(),
                                                    VARIANT_FALSE, out.out());
}

// Rows over a container that holds a certificate: imports, exports, CFCA.
std::vector<FaultCase> ImportExportCases(const std::string& certificate) {
  return {
      {"temporary key", "CryptGenKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr key;
         return KH_FN(lib, rsa_csp_genEncKeyPair)(h, key.out());
       },
       "genEncKeyPair|1:CryptGenKey, 80090020"},
      {"temporary key export", "CryptExportKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr key;
         return KH_FN(lib, rsa_csp_genEncKeyPair)(h, key.out());
       },
       "genEncKeyPair|2:CryptExportKey, 80090020"},
      {"to CA store", "CertOpenStore", 0, kAccessDenied,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr text{certificate};
         return KH_FN(lib, rsa_csp_importX509CertToStore)(h, text.get(), 0);
       },
       "importX509CertToStore|1:CertOpenSystemStore, 80070005"},
      {"export store", "CertOpenStore", 0, kAccessDenied,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr container{std::string("kh-fault")}, out;
         return KH_FN(lib, rsa_csp_exportSignX509Cert)(h, container.get(), out.out());
       },
       "exportSignX509Cert|1:CertOpenStore, 80070005"},
      {"pfx add", "CertAddEncodedCertificateToStore", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ExportPfx(lib, h); },
       "exportContainerPfxCert|2:CertAddEncodedCertificateToStore, 80090020"},
      {"pfx property", "CertSetCertificateContextProperty", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ExportPfx(lib, h); },
       "exportContainerPfxCert|3:CertSetCertificateContextProperty, 80090020"},
      {"pfx export", "PFXExportCertStoreEx", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ExportPfx(lib, h); },
       "exportContainerPfxCert|4:PFXExportCertStoreEx, 80090020"},
      {"pfx by serial store", "CertOpenStore", 0, kAccessDenied,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr issuer{std::string("CN=x")}, serial{std::string("01")}, password{std::string("pw")}, out;
         return KH_FN(lib, rsa_csp_exportPfxCert)(h, issuer.get(), serial.get(), password.get(), 0, out.out());
       },
       "exportPfxCert|1:CertOpenStore, 80070005"},
      {"delete in store", "CertDeleteCertificateFromStore", 0, kAccessDenied,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr issuer{std::string("CN=fault")}, serial{std::string("0A0B")};
         VARIANT_BOOL deleted = 1;
         const KH_LONG rc = KH_FN(lib, rsa_csp_delX509CertInStore)(h, issuer.get(), serial.get(), &deleted);
         EXPECT_EQ(deleted, VARIANT_FALSE);
         return rc;
       },
       "delX509CertInStore|2:CertDeleteCertificateFromStore, 80070005"},
      {"import open", "CryptAcquireContextW", 0, kNteBadKeyset,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|1:CryptAcquireContext, 80090016"},
      {"import key info", "CryptExportPublicKeyInfo", 0, kNteFail,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|2:CryptExportPublicKeyInfo, 80090020"},
      {"import context", "CertCreateCertificateContext", 0, kNteFail,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|3:CertCreateCertificateContext, 80090020"},
      {"import user key", "CryptGetUserKey", 0, kNteFail,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|5:CryptGetUserKey, 80090020"},
      {"import store", "CertOpenStore", 0, kAccessDenied,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|6:CertOpenStore, 80070005"},
      {"import add", "CertAddEncodedCertificateToStore", 0, kAccessDenied,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|7:CertAddEncodedCertificateToStore, 80070005"},
      {"import property", "CertSetCertificateContextProperty", 0, kAccessDenied,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return ImportSign(lib, h, certificate); },
       "importSignX509Cert|8:CertSetCertificateContextProperty, 80070005"},
      {"cfca create", "CryptAcquireContextW", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|2:CryptAcquireContext, 80090020"},
      {"cfca sign key", "CryptGenKey", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|3:CryptGenKey, 80090020"},
      {"cfca sign key export", "CryptExportKey", 1, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|4:CryptExportKey, 80090020"},
      {"cfca hash", "CryptCreateHash", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|5:CryptCreateHash, 80090020"},
      {"cfca hash data", "CryptHashData", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|6:CryptHashData, 80090020"},
      {"cfca signature", "CryptSignHash", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|7:CryptSignHash, 80090020"},
      {"cfca exchange key", "CryptGenKey", 1, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|8:CryptGenKey, 80090020"},
      {"cfca exchange export", "CryptExportKey", 2, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaRequest(lib, h); },
       "genContainerP10Encpubkey|9:CryptExportKey, 80090020"},
      {"cfca sign open", "CryptAcquireContextW", 0, kNteBadKeyset,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaSign(lib, h); },
       "signData|1:CryptAcquireContext, 80090016"},
      {"cfca sign hash", "CryptCreateHash", 0, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaSign(lib, h); },
       "signData|2:CryptCreateHash, 80090020"},
      {"cfca sign", "CryptSignHash", 1, kNteFail,
       [](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) { return CfcaSign(lib, h); },
       "signData|4:CryptSignHash, 80090020"},
      {"cfca import key", "CryptImportKey", 0, kNteFail,
       [certificate](CspTest&, KeyholdLibrary& lib, KH_HANDLE h) {
         Bstr container{std::string("kh-sm2-fault")}, cert{certificate}, key{std::string("AAAA")};
         return KH_FN(lib, sm_csp_cfca_importEncX509Cert)(h, container.get(), cert.get(), key.get());
       },
       "importEncX509Cert|2:CryptImportKey, 80090020"},
  };
}

TEST_F(CspFaults, ImportsExportsAndCfcaReportTheirFailingCall) {
  SetRsaProvider(kAesProvider);
  SetCfcaProvider(kSm2Provider);
  auto request = GenP10("kh-fault", true, 1024, "CN=fault", "sha256", "sha256", true);
  ASSERT_TRUE(request);
  Put("req.der", DecodeBase64(*request));
  Put("sign.ext", "keyUsage=digitalSignature\n");
  OpenSsl("req -x509 -newkey rsa:1024 -nodes -keyout " + files_ / "ca.key" + " -out " + files_ / "ca.pem" +
          " -subj /CN=fault -days 2");
  OpenSsl("x509 -req -inform DER -in " + files_ / "req.der" + " -CA " + files_ / "ca.pem" + " -CAkey " +
          files_ / "ca.key" + " -set_serial 0x0A0B -days 1 -out " + files_ / "leaf.pem");
  const std::string certificate = testsupport::ReadFile(files_ / "leaf.pem");
  Bstr container{std::string("kh-fault")}, sm2Container{std::string("kh-sm2-fault")}, dn{std::string("")};
  Bstr text{certificate};
  ASSERT_EQ(KH_FN(lib_, rsa_csp_importSignX509Cert)(handle_, container.get(), text.get()), 0) << TakeError();
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_genP10Encpubkey)(handle_, sm2Container.get(), dn.get(), &list), 0);
  VariantClear(&list);
  for (const FaultCase& c : ImportExportCases(certificate)) {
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
