// Inside the SM2 code only: the published curve numbers as 32-byte big-endian
// values, and the process-wide EC_GROUP built from them (OpenSSL's big-number
// and point arithmetic is our multiple-precision kit). The group is built once
// and is then only read, from any thread.
#pragma once

#include <openssl/ec.h>

namespace toolkit::sm2_internal {

extern const unsigned char kCurveP[32];
extern const unsigned char kCurveA[32];
extern const unsigned char kCurveB[32];
extern const unsigned char kCurveN[32];
extern const unsigned char kCurveGx[32];
extern const unsigned char kCurveGy[32];

// Null only when memory ran out while it was built.
const EC_GROUP* Sm2Group();

// The point (x, y) of the curve, or null when it is not on the curve.
EC_POINT* PointFromCoordinates(const EC_GROUP* group, const unsigned char x[32],
                               const unsigned char y[32], BN_CTX* ctx);

}  // namespace toolkit::sm2_internal
