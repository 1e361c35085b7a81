// libFuzzer: the PKCS#7 signer key-type test and both SignedData parsers on
// outside bytes must stay in bounds, answer a known code and leak nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
  for (const auto parse : {toolkit::parse_pkcs7_signed_data, toolkit::parse_pkcs7_signed_data_sm2}) {
    for (const bool wantContent : {true, false}) {
      if (corvane::CodeOf([&] { parse(package, wantContent); }) > 0) std::abort();
    }
  }
  return 0;
}
