#include "sm/sm2_curve.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {

const unsigned char kSm2DefaultUserId[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                             '1', '2', '3', '4', '5', '6', '7', '8'};

void Sm2DefaultZ(const unsigned char publicKey[kSm2PublicKeySize], unsigned char z[32]) {
  // ENTL: the identity's length in bits, two bytes big-endian (128 = 0x0080).
  const unsigned char entl[2] = {0x00, 0x80};
  Sm3Context context;
  Sm3Init(&context);
  Sm3Update(&context, entl, sizeof entl);
  Sm3Update(&context, kSm2DefaultUserId, sizeof kSm2DefaultUserId);
  Sm3Update(&context, sm2_internal::kCurveA, 32);
  Sm3Update(&context, sm2_internal::kCurveB, 32);
  Sm3Update(&context, sm2_internal::kCurveGx, 32);
  Sm3Update(&context, sm2_internal::kCurveGy, 32);
  Sm3Update(&context, publicKey + 1, 64);
  Sm3Final(&context, z);
}

}  // namespace toolkit
