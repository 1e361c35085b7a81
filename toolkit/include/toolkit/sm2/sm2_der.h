// DER forms of SM2 values, written with minimal INTEGERs (no leading zero
// bytes beyond the one a high first bit needs), as strict readers require:
//   Sm2SignatureDer  SEQUENCE { INTEGER r, INTEGER s } of a raw signature
//                    r || s (32 bytes each, big-endian).
//   Sm2CipherDer     SEQUENCE { INTEGER x1, INTEGER y1, OCTET STRING C3,
//                    OCTET STRING C2 } (GM/T 0009) of a ciphertext
//                    C1 (04, x1, y1) || C3 (32 bytes) || C2.
// Failures (corvane::Failure): kMissingInput (a signature shorter than 64
// bytes, a ciphertext shorter than 97), kEncodeFailed.
// Sm2SignatureFromDer reads a signature back as SM2 verification reads it:
// r || s from a SEQUENCE of two INTEGERs read by der::Cursor, each of 1 to 32
// bytes or 33 with a leading zero; nullopt when refused.
#pragma once

#include <optional>

#include "toolkit/bytes.h"

namespace toolkit {

Bytes Sm2SignatureDer(ByteView rawSignature);
Bytes Sm2CipherDer(ByteView ciphertext);
std::optional<Bytes> Sm2SignatureFromDer(ByteView der);

}  // namespace toolkit
