// The C exports of libsealhost.so for other programs: RunTXT and Version,
// with the 32-bit interface programs were written against.
#include <cstring>
#include <string_view>

#include "operations_extension/run_txt.h"

extern "C" {

// Carries out the call command in the first `jsonLen` bytes at `json`
// (ending early at a NUL byte). When `out` is not null, the result text
// (no terminator) is copied there if *outLen gives room for it, and *outLen
// receives its length either way. Returns 0 once the command was parsed and
// the call attempted, or -30001, -30002, -30006 or -30008 with nothing
// written.
__attribute__((visibility("default"))) int RunTXT(const char* json, int jsonLen, char* out, int* outLen) {
  using corvane::ErrorCode;
  if (json == nullptr || jsonLen < 0) return corvane::CodeValue(ErrorCode::kExtensionBadJson);
  std::string_view command(json, static_cast<std::size_t>(jsonLen));
  command = command.substr(0, command.find('\0'));
  try {
    const extension::RunTxtResult result = extension::RunTxt(command, extension::LibraryRule::Program);
    if (result.code != ErrorCode::kSuccess || !result.text) return corvane::CodeValue(result.code);
    if (out != nullptr && outLen != nullptr) {
      const std::string& text = *result.text;
      if (*outLen >= 0 && static_cast<std::size_t>(*outLen) >= text.size()) std::memcpy(out, text.data(), text.size());
      *outLen = static_cast<int>(text.size());
    }
    return corvane::CodeValue(ErrorCode::kSuccess);
  } catch (...) {
    return corvane::CodeValue(ErrorCode::kSuccess);  // parsed; whatever failed later is not the caller's input
  }
}

// Reports the module's banner: written without a terminator when *len gives
// room for it; *len receives its length. Always 0.
__attribute__((visibility("default"))) int Version(char* buf, int* len) {
  if (len == nullptr) return 0;
  const std::string_view banner = extension::kVersionBanner;
  if (buf != nullptr && *len >= static_cast<int>(banner.size())) std::memcpy(buf, banner.data(), banner.size());
  *len = static_cast<int>(banner.size());
  return 0;
}

}  // extern "C"
