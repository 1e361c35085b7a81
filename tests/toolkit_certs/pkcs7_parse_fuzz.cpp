// libFuzzer: the PKCS#7 signer key-type test and both SignedData parsers on
// outside bytes, given a view or an owned buffer, must stay in bounds, answer
// a known code and leak nothing; an owned buffer gives what a view gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "corvane/failure.h"
#include "toolkit/pkcs7_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const toolkit::ByteView package(data, size);
  const int rc = corvane::CodeOf([&] {
    const toolkit::Pkcs7SignerKey type = toolkit::pkcs7_signer_key_type(package);
    if (type != toolkit::Pkcs7SignerKey::kOther && type != toolkit::Pkcs7SignerKey::kRsa &&
        type != toolkit::Pkcs7SignerKey::kSm2) {
      std::abort();
    }
  });
  if (rc != 0 && rc != -20037) std::abort();
  using FromView = toolkit::Pkcs7SignedData (*)(toolkit::ByteView, bool);
  using FromOwned = toolkit::Pkcs7SignedData (*)(toolkit::Bytes&&, bool);
  const std::pair<FromView, FromOwned> parsers[] = {
      {toolkit::parse_pkcs7_signed_data, toolkit::parse_pkcs7_signed_data},
      {toolkit::parse_pkcs7_signed_data_sm2, toolkit::parse_pkcs7_signed_data_sm2}};
  for (const auto& parser : parsers) {
    const FromView fromView = parser.first;
    const FromOwned fromOwned = parser.second;
    for (const bool wantContent : {true, false}) {
      toolkit::Pkcs7SignedData viewed, owned;
      const int viewCode = corvane::CodeOf([&] { viewed = fromView(package, wantContent); });
      const int ownedCode =
          corvane::CodeOf([&] { owned = fromOwned(toolkit::Bytes(package.begin(), package.end()), wantContent); });
      if (viewCode > 0 || viewCode != ownedCode) std::abort();
      if (viewCode == 0 && (viewed.content != owned.content || viewed.certificate != owned.certificate ||
                            viewed.signature != owned.signature)) {
        std::abort();
      }
    }
  }
  return 0;
}
