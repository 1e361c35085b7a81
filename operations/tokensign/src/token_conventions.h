// What every handler of route table 5 shares: the log line of the failure
// path (a failing step throws corvane::Failure; RunHandler of
// service/answer_failure.h writes "errorCode"), required parameters, the
// digest and cipher names, and Base64 on the wire.
// A token library's own result code travels as a Failure whose code is that
// positive value (TokenFail), and reaches the page unchanged; one that would
// read as negative is answered as SAR_UNKNOWNERR (toolkit/skf_result_codes.h).
#pragma once

#include <cstdint>
#include <string>

#include "corvane/failure.h"
#include "service/answer_failure.h"
#include "service/web_server_base.h"
#include "toolkit/bytes.h"

namespace tokenops {

using corvane::ErrorCode;
using corvane::Fail;
using toolkit::ByteView;
using toolkit::Bytes;

// Throws the token library's result `code`, as the page is answered it
// (toolkit::AnsweredTokenResult), as the failure's code.
[[noreturn]] void TokenFail(std::uint32_t code, const std::string& text);

// The log line of a failure of these handlers: a notice under the
// service's tag.
inline constexpr FailureLogLine kFailureLine{LogLevel::kNotice, kServiceTag};

// Fails with kMissingInput when `value` is empty.
void Require(const std::string& value, const char* name);

// "DllFilePath", else "DllFilename".
std::string LibraryPathParam(const CWebServerBase& operation);

// "DigestArithmetic": empty or exactly the SM3 identifier pass; any other
// text fails with `mismatch`.
void CheckSm3Name(const std::string& name, ErrorCode mismatch);

// "SymmetryArithmetic": true for CBC (empty, "SM4_cbc", "SM4_CBC"), false
// for ECB ("SM4_ecb", "SM4_ECB"); anything else fails with kMissingInput.
bool CbcModeOf(const std::string& name);

// Received Base64 in either alphabet (kBase64Decode when it is not Base64).
Bytes DecodeWire(const std::string& text);
// The standard alphabet of a Base64 text in either one (for the verifiers).
std::string StandardAlphabet(std::string text);
// The wire form of bytes: URL-safe Base64 on one line.
std::string EncodeWire(ByteView data);

// The bytes of a text before its first zero byte.
std::string UpToZero(const std::string& text);

// A number as the selection reads one: the decimal value of the leading
// digits after blanks and an optional sign; text that is not a number reads
// as 0; saturates at the bounds of 64 bits.

// A wide text as UTF-8 (up to its first zero character), percent-encoded twice.
std::string EncodedText(const std::u16string& text);

}  // namespace tokenops
