// What every handler of route table 0 shares: the failure path (a failing
// step throws its code; one catch writes "errorCode"), required parameters,
// and the URL-safe Base64 of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "service/web_server_base.h"

namespace signops {

constexpr int kNoMemory = -20000;
constexpr int kMissingParameter = -20001;
constexpr int kBase64DecodeFailed = -20002;
constexpr int kBase64EncodeFailed = -20003;
constexpr int kCertificateNotFound = -20005;
constexpr int kStoreNotOpened = -20018;
constexpr int kPrivateKeyNotAcquired = -20019;
constexpr int kPropertyUnreadable = -20027;
constexpr int kHashNotCreated = -20029;
constexpr int kHashNotFed = -20030;
constexpr int kCspSignFailed = -20031;
constexpr int kBadAlgorithm = -20033;
constexpr int kCancelledByUser = -20051;
constexpr int kWaitedTooLong = -20052;
constexpr int kNoKeyProviderProperty = -20053;
constexpr int kEncodeFailed = -20054;
constexpr int kCopyFailed = -20055;
constexpr int kSystemVersionUnreadable = -20058;
constexpr int kListNotCreated = -20080;
constexpr int kNotWideConvertible = -20081;
constexpr int kSigningCertificateNotOpened = -20082;
constexpr int kKeyTypeUnreadable = -20083;
constexpr int kBadSwitchValue = -20084;
constexpr int kStoreNotOpenedForListing = -8301;

// A failed step of a handler: its code goes into the answer, its text only
// into the log.
class HandlerFailure : public std::runtime_error {
 public:
  HandlerFailure(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

[[noreturn]] void Fail(int code, const std::string& text);

// Writes the failure's "errorCode" and logs its text.
void AnswerFailure(CWebServerBase& operation, int code, const char* text);

// Runs a handler's steps under the failure path: when they return, "errorCode"
// "0" follows their pairs; a HandlerFailure (std::bad_alloc counts as -20000)
// answers only its code. Any other exception escapes to the driver.
template <class Steps>
void RunHandler(CWebServerBase& operation, Steps&& steps) {
  try {
    steps();
  } catch (const HandlerFailure& failure) {
    AnswerFailure(operation, failure.code(), failure.what());
    return;
  } catch (const std::bad_alloc&) {
    AnswerFailure(operation, kNoMemory, "out of memory");
    return;
  }
  operation.SetAnswer("errorCode", "0");
}

// The value of parameter `name`; fails with -20001 when it is empty.
std::string RequiredParam(const CWebServerBase& operation, const std::string& name);

// A number as the handlers read one: the decimal value of the leading
// digits after blanks and an optional sign; text that is not a number reads
// as 0. The value saturates at the bounds of 64 bits instead of wrapping.
std::int64_t LeadingNumber(const std::string& text);

// "PortGrade" (required): 1 or 2, else -20084.
int ReadPortGrade(const CWebServerBase& operation);

// The dotted OID of a digest given by name ("SHA256") or OID; any other
// text stays as given.
std::string DigestOidOf(const std::string& nameOrOid);
// The page name of a digest given by name or OID ("SHA256"); any other text
// stays as given.
std::string DigestNameOf(const std::string& nameOrOid);

// URL-safe Base64 ("-" and "_", "=" fill, no line breaks) of `size` bytes;
// fails with -20003 when the encoder refuses.
std::string EncodeUrlSafeBase64(const void* data, size_t size);
// The bytes of a Base64 text in either alphabet (line feeds and other
// foreign characters skipped); fails with -20002 for text that is not Base64.
std::string DecodeUrlSafeBase64(std::string text);

}  // namespace signops
