// DER forms of SM2 values, written with minimal INTEGERs (no leading zero
// bytes beyond the one a high first bit needs), as strict readers require:
//   Sm2SignatureDer  SEQUENCE { INTEGER r, INTEGER s } of a raw signature
//                    r || s (32 bytes each, big-endian).
//   Sm2CipherDer     SEQUENCE { INTEGER x1, INTEGER y1, OCTET STRING C3,
//                    OCTET STRING C2 } (GM/T 0009) of a ciphertext
//                    C1 (04, x1, y1) || C3 (32 bytes) || C2.
// Failures (corvane::Failure): kMissingInput (a signature shorter than 64
// bytes, a ciphertext shorter than 97), kEncodeFailed.
#pragma once

#include <string>

#include "toolkit/bytes.h"

namespace toolkit {

Bytes Sm2SignatureDer(ByteView rawSignature);
Bytes Sm2CipherDer(ByteView ciphertext);
// The lower-case hex text of the minimal INTEGER contents of an unsigned
// big-endian number (the DER writer's "I" letter takes it).
std::string MinimalIntegerHex(ByteView number);

}  // namespace toolkit
