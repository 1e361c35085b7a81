// One DER element built by the toolkit's format-driven writer, owned for the
// scope of a builder; a failing letter throws kEncodeFailed.
#pragma once

#include "corvane/failure.h"
#include "toolkit/bytes.h"
#include "toolkit/der_writer.h"

namespace tokenops {

class DerPiece {
 public:
  DerPiece() : writer_(toolkit::der_writer_new()) {
    if (writer_ == nullptr) corvane::Fail(corvane::ErrorCode::kEncodeFailed, "no memory for a DER writer");
  }
  ~DerPiece() { toolkit::der_writer_free(writer_); }
  DerPiece(const DerPiece&) = delete;
  DerPiece& operator=(const DerPiece&) = delete;

  template <typename... Args>
  DerPiece& Encode(const char* format, Args... args) {
    if (toolkit::asn1_encode(writer_, format, args...) < 0) {
      corvane::Fail(corvane::ErrorCode::kEncodeFailed, "DER encoding failed");
    }
    return *this;
  }
  const unsigned char* bytes() const { return writer_->buffer; }
  int size() const { return writer_->length; }
  toolkit::Bytes result() const { return toolkit::Bytes(writer_->buffer, writer_->buffer + writer_->length); }

 private:
  toolkit::DerWriter* writer_;
};

}  // namespace tokenops
