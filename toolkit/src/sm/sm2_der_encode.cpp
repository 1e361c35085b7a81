// The DER forms of SM2 signatures and ciphertexts, written by der::Writer.
#include "corvane/failure.h"
#include "platform/der_cursor.h"
#include "platform/der_writer.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm2_der.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

Bytes Finished(der::Writer& writer) {
  if (!writer.complete()) Fail(ErrorCode::kEncodeFailed, "DER encoding failed");
  return writer.Take();
}

}  // namespace

Bytes Sm2SignatureDer(ByteView rawSignature) {
  if (rawSignature.size() < 64) Fail(ErrorCode::kMissingInput, "no 64-byte signature");
  der::Writer writer;
  writer.Open(der::kTagSequence);
  writer.AddUnsignedInteger(rawSignature.subspan(0, 32));
  writer.AddUnsignedInteger(rawSignature.subspan(32, 32));
  writer.Close();
  return Finished(writer);
}

Bytes Sm2CipherDer(ByteView ciphertext) {
  if (ciphertext.size() < static_cast<std::size_t>(kSm2CiphertextOverhead)) {
    Fail(ErrorCode::kMissingInput, "ciphertext too short");
  }
  der::Writer writer;
  writer.Open(der::kTagSequence);
  writer.AddUnsignedInteger(ciphertext.subspan(1, 32));
  writer.AddUnsignedInteger(ciphertext.subspan(33, 32));
  writer.Add(der::kTagOctetString, ciphertext.subspan(65, 32));
  writer.Add(der::kTagOctetString, ciphertext.subspan(97));
  writer.Close();
  return Finished(writer);
}

}  // namespace toolkit
