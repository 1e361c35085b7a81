// The head of one HTTP request (its request line and field lines, up to and
// including the blank line), read once by the one reader of heads in
// sealhost. The read loop (RequestReader) frames the request by it, the gate
// (request_gate.h) decides by its page-origin fields, the router finds its
// path, and the request object hands its fields to the operations: nothing
// reads the head a second way.
//
// The rules (HTTP/1.1, RFC 9112, as sealhost takes them):
//   - lines end in CR LF; a CR or LF anywhere else (a bare LF line end, a
//     bare CR) makes the head malformed;
//   - the request line starts with the method: "GET", "POST" or "OPTIONS"
//     (any other leaves the method, path and query empty; the head is still
//     read); the target follows after spaces, " HTTP/1.x" cut off; its path
//     is the target up to "?"; the text after "?" is the query of a GET or
//     OPTIONS (a POST's query is ignored: its parameters are in its body);
//   - a field line is "name:value"; the name compares without case; blanks
//     (space, tab) around the value are not part of it; a line without a
//     colon is no field and is passed over;
//   - malformed, to be answered 400 and closed: a folded line (one that
//     begins with a space or a tab), whitespace between a name and its
//     colon, a control byte (0x00-0x1F, 0x7F) in a name, a Content-Length
//     that is not decimal digits alone;
//   - a Content-Length of more than 18 digits cannot be a length (too long);
//     two Content-Length fields with different values are conflicting (the
//     body could be read two ways);
//   - the kept fields (below) take the last value of a repeated field; two
//     copies of Origin, Referer or Sec-Fetch-Site with different values are
//     noted (the gate refuses them).
// Reading stops at the first line that breaks a rule; the verdict says which.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "service/caller_verdict.h"

struct RequestHead {
  enum class Verdict { kGood, kMalformed, kConflictingLength, kLengthTooLong };
  Verdict verdict = Verdict::kGood;

  std::string method;  // "GET", "POST", "OPTIONS" or empty
  std::string path;
  bool hasQuery = false;
  std::string query;  // undecoded, of a GET or OPTIONS target

  std::optional<size_t> contentLength;
  bool expectsContinue = false;  // "Expect: 100-continue"

  std::string accept;
  std::string acceptLanguage;
  std::string acceptEncoding;
  std::string userAgent;
  std::string origin;
  bool hasOrigin = false;
  std::string referer;
  bool hasReferer = false;
  std::string secFetchSite;
  bool hasSecFetchSite = false;
  bool pageOriginCopiesDiffer = false;  // two Origin, Referer or Sec-Fetch-Site values
  std::string requestMethodHeader;      // Access-Control-Request-Method
  bool hasRequestMethodHeader = false;
  std::string privateNetworkHeader;  // Access-Control-Request-Private-Network

  // Not read from the head: the gate's verdict on the caller once judged
  // (request_gate.h), kept here so that the gate at the end of the head, the
  // gate before dispatch and the answer's access-control line use the one
  // verdict.
  std::optional<CallerVerdict> callerVerdict;
};

// Reads `head` (the request up to and including its blank line).
RequestHead ReadRequestHead(std::string_view head);

// The size of the head of a whole request text: up to and including its
// first blank line, or all of the text when it has none.
size_t RequestHeadSize(std::string_view request);
