#include <climits>
#include <cstddef>

#include "platform/ossl_ptr.h"
#include "sm/sm2_curve.h"
#include "sm/sm2_der_signature.h"
#include "toolkit/sm2/sm2.h"

namespace toolkit {

using sm2_internal::PointFromCoordinates;
using sm2_internal::ReadDerSignature;
using sm2_internal::Sm2Group;

bool Sm2Verify(std::span<const unsigned char> digest, const unsigned char r[32], const unsigned char s[32],
               const unsigned char x[32], const unsigned char y[32]) {
  if (digest.size() > static_cast<std::size_t>(INT_MAX) || r == nullptr || s == nullptr || x == nullptr || y == nullptr) return false;
  const EC_GROUP* group = Sm2Group();
  ossl::BnCtxPtr ctx(BN_CTX_new());
  if (group == nullptr || !ctx) return false;
  const BIGNUM* n = EC_GROUP_get0_order(group);

  // r and s must lie in [1, n-1].
  ossl::BnPtr bnR(BN_bin2bn(r, 32, nullptr)), bnS(BN_bin2bn(s, 32, nullptr));
  if (!bnR || !bnS || BN_is_zero(bnR.get()) || BN_is_zero(bnS.get()) ||
      BN_cmp(bnR.get(), n) >= 0 || BN_cmp(bnS.get(), n) >= 0) {
    return false;
  }
  // t = (r + s) mod n, not 0.
  ossl::BnPtr t(BN_new());
  if (!t || !BN_mod_add(t.get(), bnR.get(), bnS.get(), n, ctx.get()) || BN_is_zero(t.get())) {
    return false;
  }
  ossl::EcPointPtr publicPoint(PointFromCoordinates(group, x, y, ctx.get()));
  if (!publicPoint) return false;
  // (x1, y1) = s*G + t*P, which must not be the point at infinity.
  ossl::EcPointPtr sum(EC_POINT_new(group));
  if (!sum || !EC_POINT_mul(group, sum.get(), bnS.get(), publicPoint.get(), t.get(), ctx.get()) ||
      EC_POINT_is_at_infinity(group, sum.get())) {
    return false;
  }
  ossl::BnPtr x1(BN_new()), e(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr)), expected(BN_new());
  if (!x1 || !e || !expected ||
      !EC_POINT_get_affine_coordinates(group, sum.get(), x1.get(), nullptr, ctx.get()) ||
      !BN_mod_add(expected.get(), e.get(), x1.get(), n, ctx.get())) {
    return false;
  }
  // R = (e + x1) mod n must equal r.
  return BN_cmp(expected.get(), bnR.get()) == 0;
}

bool Sm2VerifyDer(std::span<const unsigned char> signature, std::span<const unsigned char> digest,
                  std::span<const unsigned char> publicKey) {
  unsigned char r[32], s[32];
  if (publicKey.size() != kSm2PublicKeySize || !ReadDerSignature(signature, r, s)) return false;
  return Sm2Verify(digest, r, s, publicKey.data() + 1, publicKey.data() + 33);
}

}  // namespace toolkit
