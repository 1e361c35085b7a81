#include <memory>

#include "platform/ossl_ptr.h"
#include "sm/sm2_curve.h"

namespace toolkit::sm2_internal {
namespace {

BIGNUM* Number(const unsigned char value[32]) { return BN_bin2bn(value, 32, nullptr); }

ossl::EcGroupPtr BuildGroup() {
  ossl::BnCtxPtr ctx(BN_CTX_new());
  ossl::BnPtr p(Number(kCurveP)), a(Number(kCurveA)), b(Number(kCurveB)), n(Number(kCurveN));
  ossl::BnPtr gx(Number(kCurveGx)), gy(Number(kCurveGy)), one(BN_new());
  if (!ctx || !p || !a || !b || !n || !gx || !gy || !one || !BN_one(one.get())) return nullptr;
  ossl::EcGroupPtr group(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
  if (!group) return nullptr;
  ossl::EcPointPtr g(EC_POINT_new(group.get()));
  if (!g || !EC_POINT_set_affine_coordinates(group.get(), g.get(), gx.get(), gy.get(), ctx.get()) ||
      !EC_GROUP_set_generator(group.get(), g.get(), n.get(), one.get()) ||
      EC_POINT_is_on_curve(group.get(), g.get(), ctx.get()) != 1) {
    return nullptr;
  }
  return group;
}

}  // namespace

const EC_GROUP* Sm2Group() {
  static const ossl::EcGroupPtr group = BuildGroup();
  return group.get();
}

EC_POINT* PointFromCoordinates(const EC_GROUP* group, const unsigned char x[32],
                               const unsigned char y[32], BN_CTX* ctx) {
  ossl::BnPtr bx(BN_bin2bn(x, 32, nullptr)), by(BN_bin2bn(y, 32, nullptr));
  ossl::EcPointPtr point(EC_POINT_new(group));
  if (!bx || !by || !point) return nullptr;
  // Coordinates must be field elements (below p) and the point on the curve.
  const BIGNUM* p = EC_GROUP_get0_field(group);
  if (p == nullptr || BN_cmp(bx.get(), p) >= 0 || BN_cmp(by.get(), p) >= 0) return nullptr;
  if (!EC_POINT_set_affine_coordinates(group, point.get(), bx.get(), by.get(), ctx) ||
      EC_POINT_is_on_curve(group, point.get(), ctx) != 1) {
    return nullptr;
  }
  return point.release();
}

}  // namespace toolkit::sm2_internal
