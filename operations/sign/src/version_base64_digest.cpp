// The version, Base64 and digest operations of route table 0.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "operations_sign/web_operate_pellary.h"
#include "sign_conventions.h"
#include "toolkit/base64.h"
#include "toolkit/digest_functions.h"
#include "toolkit/digest_table.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

// The digest of `data` by page name (exact, case-sensitive).
toolkit::Bytes DigestOf(const std::string& data, std::string_view name) {
  if (data.size() > INT_MAX) Fail(ErrorCode::kNoMemory, "text too large to digest");
  if (name == "SM3") return toolkit::sm3_buffer(toolkit::AsBytes(data));
  return toolkit::digest_by_name(toolkit::AsBytes(data), name);
}

}  // namespace

void CWebOperatePellary::GetVersion() { SetAnswer("Version", kSealhostVersionText); }

// The answers of these two are encoded while they are written out, a piece
// at a time: a large one is never held whole beside its bytes. The decoded
// bytes take the place of their Base64 text.
void CWebOperatePellary::Base64Encode() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string text = signops::TakeRequiredParam(*this, "PlainText");
    if ((static_cast<std::uint64_t>(text.size()) + 2) / 3 * 4 > INT_MAX) {
      Fail(ErrorCode::kBase64Encode, "Base64 text too large");
    }
    SetAnswerInForm("TextData", std::move(text), ValueForm::kUrlSafeBase64);
  });
}

void CWebOperatePellary::Base64Decode() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string bytes = signops::TakeRequiredParam(*this, "PlainText");
    toolkit::DecodeUrlSafeBase64InPlace(bytes);
    SetAnswerInForm("TextData", std::move(bytes), ValueForm::kUrlEncodedTwice);
  });
}

void CWebOperatePellary::HashAndBase64Encode() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string plain = signops::TakeRequiredParam(*this, "PlainText");
    const std::string given = signops::RequiredParam(*this, "DigestArithmetic");
    const toolkit::Bytes digest = DigestOf(plain, toolkit::DigestNameOf(given));
    SetAnswer("TextData", toolkit::EncodeUrlSafeBase64(digest));
  });
}
