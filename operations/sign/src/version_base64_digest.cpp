// The version, Base64 and digest operations of route table 0.
#include <climits>
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "service/text_conversions.h"
#include "sign_conventions.h"
#include "toolkit/digest_functions.h"

namespace {

using signops::Fail;

constexpr int kDigestRoom = 64;  // the largest digest, SHA-512

// The digest of `data` by name (exact, case-sensitive); fails with the
// digest routine's own code.
std::string DigestOf(const std::string& data, const std::string& name) {
  if (data.size() > INT_MAX) Fail(signops::kNoMemory, "text too large to digest");
  const int length = static_cast<int>(data.size());
  unsigned char digest[kDigestRoom] = {};
  unsigned size = 0;
  int code = 0;
  if (name == "SM3") {
    code = toolkit::sm3_buffer(data.data(), length, digest, kDigestRoom);
    size = 32;
  } else {
    size = kDigestRoom;
    code = toolkit::digest_by_name(data.data(), length, name.c_str(), digest, &size);
  }
  if (code != 0) Fail(code, "digest " + name + " failed");
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

void CWebOperatePellary::GetVersion() { SetAnswer("Version", kSealhostVersionText); }

void CWebOperatePellary::Base64Encode() {
  signops::RunHandler(*this, [this] {
    std::string plain = signops::RequiredParam(*this, "PlainText");
    SetAnswer("TextData", signops::EncodeUrlSafeBase64(plain.data(), plain.size()));
  });
}

void CWebOperatePellary::Base64Decode() {
  signops::RunHandler(*this, [this] {
    std::string bytes = signops::DecodeUrlSafeBase64(signops::RequiredParam(*this, "PlainText"));
    SetAnswer("TextData", UrlEncodeTwice(bytes));
  });
}

void CWebOperatePellary::HashAndBase64Encode() {
  signops::RunHandler(*this, [this] {
    std::string plain = signops::RequiredParam(*this, "PlainText");
    std::string name = signops::DigestNameOf(signops::RequiredParam(*this, "DigestArithmetic"));
    std::string digest = DigestOf(plain, name);
    SetAnswer("TextData", signops::EncodeUrlSafeBase64(digest.data(), digest.size()));
  });
}
