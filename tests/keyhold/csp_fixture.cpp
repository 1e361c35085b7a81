#include "csp_fixture.h"

#include <openssl/evp.h>

#include <algorithm>

#include "call_faults.h"
#include "cert_fixture.h"

namespace keyhold_test {

using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string DecodeBase64(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.empty() || clean.size() % 4 != 0) return {};
  std::string out(clean.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(clean.data()),
                                     static_cast<int>(clean.size()));
  if (length < 0) return {};
  size_t pad = 0;
  if (clean.ends_with("==")) {
    pad = 2;
  } else if (clean.ends_with("=")) {
    pad = 1;
  }
  out.resize(static_cast<size_t>(length) - pad);
  return out;
}

std::string Reverse(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

void CspTest::SetUp() {
  capi::ClearCallFaults();
  ASSERT_TRUE(lib_.loaded()) << dlerror();
  handle_ = KH_FN(lib_, getLibraryHandle)();
  ASSERT_NE(handle_, nullptr);
  TakeError();
}

void CspTest::TearDown() {
  capi::ClearCallFaults();
  if (handle_) KH_FN(lib_, releaseLibraryHandle)(handle_);
}

std::string CspTest::TakeError() {
  Bstr text;
  EXPECT_EQ(KH_FN(lib_, getEnrollError)(handle_, text.out()), 0);
  return text.utf8();
}

void CspTest::SetRsaProvider(const std::string& name) {
  Bstr provider(name);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_setProvider)(handle_, provider.get()), 0);
}

void CspTest::SetCfcaProvider(const std::string& name) {
  Bstr provider(name);
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_setProvider)(handle_, provider.get()), 0);
}

std::optional<std::vector<std::string>> CspTest::GenContainerP10(bool sign, int keySize,
                                                                 const std::string& dn,
                                                                 const std::string& digest,
                                                                 const std::string& signAlg,
                                                                 bool exportable) {
  Bstr dnText(dn), digestText(digest), keyAlg{std::string()}, signAlgText(signAlg);
  VARIANT result;
  VariantInit(&result);
  const KH_LONG rc = KH_FN(lib_, rsa_csp_genContainerP10)(
      handle_, sign ? VARIANT_TRUE : VARIANT_FALSE, keySize, dnText.get(), digestText.get(), keyAlg.get(),
      signAlgText.get(), exportable ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_FALSE, &result);
  if (rc != 0) return std::nullopt;
  auto texts = ListTexts(result);
  VariantClear(&result);
  return texts;
}

std::optional<std::string> CspTest::GenP10(const std::string& container, bool sign, int keySize,
                                           const std::string& dn, const std::string& digest,
                                           const std::string& signAlg, bool exportable) {
  Bstr name(container), dnText(dn), digestText(digest), keyAlg{std::string()}, signAlgText(signAlg);
  Bstr request;
  const KH_LONG rc = KH_FN(lib_, rsa_csp_genP10)(
      handle_, name.get(), sign ? VARIANT_TRUE : VARIANT_FALSE, keySize, dnText.get(), digestText.get(),
      keyAlg.get(), signAlgText.get(), exportable ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_FALSE,
      request.out());
  if (rc != 0) return std::nullopt;
  return request.utf8();
}

std::string CspTest::Put(const std::string& name, const std::string& bytes) {
  const std::string path = files_ / name;
  testsupport::WriteFile(path, bytes);
  return path;
}

testsupport::CommandResult CspTest::OpenSslResult(const std::string& args, const std::string& input) {
  return RunCommand("openssl " + args, input, true);
}

std::string CspTest::OpenSsl(const std::string& args, const std::string& input) {
  auto result = OpenSslResult(args, input);
  EXPECT_EQ(result.exitCode, 0) << "openssl " << args << "\n" << result.output;
  return result.output;
}

std::string CspTest::RequestPublicKey(const std::string& requestBase64, const std::string& name) {
  const std::string request = Put(name + ".p10", DecodeBase64(requestBase64));
  const std::string key = files_ / (name + ".pub.pem");
  OpenSsl("req -inform DER -in " + ShellQuote(request) + " -noout -pubkey -out " + ShellQuote(key));
  return key;
}

}  // namespace keyhold_test
