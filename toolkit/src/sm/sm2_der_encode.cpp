// The DER writer's forms of SM2 signatures and ciphertexts.
#include <memory>
#include <new>

#include "corvane/failure.h"
#include "platform/hex_text.h"
#include "toolkit/der_writer.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm2_der.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

struct WriterFree {
  void operator()(DerWriter* writer) const { der_writer_free(writer); }
};

template <typename... Args>
Bytes Encode(const char* format, Args... args) {
  std::unique_ptr<DerWriter, WriterFree> writer(der_writer_new());
  if (!writer) Fail(ErrorCode::kEncodeFailed, "no memory for a DER writer");
  if (asn1_encode(writer.get(), format, args...) < 0) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
  return Bytes(writer->buffer, writer->buffer + writer->length);
}

}  // namespace

std::string MinimalIntegerHex(ByteView number) {
  std::size_t first = 0;
  while (first + 1 < number.size() && number[first] == 0) ++first;
  std::string hex;
  if (first < number.size() && (number[first] & 0x80) != 0) hex = "00";
  if (first < number.size()) hex += platform::HexText(number.subspan(first), platform::HexCase::kLower);
  if (hex.empty()) hex = "00";
  return hex;
}

Bytes Sm2SignatureDer(ByteView rawSignature) {
  if (rawSignature.size() < 64) Fail(ErrorCode::kMissingInput, "no 64-byte signature");
  const std::string r = MinimalIntegerHex(rawSignature.subspan(0, 32));
  const std::string s = MinimalIntegerHex(rawSignature.subspan(32, 32));
  return Encode("{II}", r.c_str(), static_cast<int>(r.size()), s.c_str(), static_cast<int>(s.size()));
}

Bytes Sm2CipherDer(ByteView ciphertext) {
  if (ciphertext.size() < static_cast<std::size_t>(kSm2CiphertextOverhead)) {
    Fail(ErrorCode::kMissingInput, "ciphertext too short");
  }
  const std::string x = MinimalIntegerHex(ciphertext.subspan(1, 32));
  const std::string y = MinimalIntegerHex(ciphertext.subspan(33, 32));
  const ByteView hash = ciphertext.subspan(65, 32);
  const ByteView cipher = ciphertext.subspan(97);
  return Encode("{IIoo}", x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                hash.data(), static_cast<int>(hash.size()), cipher.data(), static_cast<int>(cipher.size()));
}

}  // namespace toolkit
