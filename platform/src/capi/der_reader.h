// The certificate parts of the CryptoAPI stand-in read DER through the
// shared bounds-checked cursor (platform/der_cursor.h): one-byte tags,
// definite lengths of up to 4 bytes, every element within its enclosing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/der_cursor.h"

namespace capi::der {

struct Tlv {
  uint8_t tag = 0;
  const uint8_t* start = nullptr;    // first byte of the tag
  const uint8_t* content = nullptr;  // first byte of the content
  size_t length = 0;                 // content length
  size_t total() const { return static_cast<size_t>(content - start) + length; }
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t length) : cursor_(data, length) {}
  explicit Reader(const Tlv& constructed) : Reader(constructed.content, constructed.length) {}
  // Reads the next TLV; false (and the reader unchanged) when malformed or at the end.
  bool Next(Tlv& out);
  // Reads the next TLV only when its tag is `tag`.
  bool NextIf(uint8_t tag, Tlv& out);
  bool AtEnd() const { return cursor_.empty(); }
  const uint8_t* position() const { return cursor_.data(); }
  size_t remaining() const { return cursor_.size(); }

 private:
  ::der::Cursor cursor_;
};

// Dotted text of OBJECT IDENTIFIER content; false when malformed.
bool OidToText(const uint8_t* content, size_t length, std::string& out);

using ::der::kTagBitString;
using ::der::kTagBoolean;
using ::der::kTagInteger;
using ::der::kTagNull;
using ::der::kTagOctetString;
using ::der::kTagOid;
using ::der::kTagSequence;
using ::der::kTagSet;

}  // namespace capi::der
