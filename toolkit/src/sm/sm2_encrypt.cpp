#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/ossl_ptr.h"
#include "sm/sm2_curve.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {
namespace {

using sm2_internal::PointFromCoordinates;
using sm2_internal::Sm2Group;

constexpr int kC1Size = 65;
constexpr int kC3Size = 32;

// Writes the KDF output over (x2 || y2) for `length` bytes into out:
// SM3(x2 || y2 || ct) for ct = 1, 2, ... as 32-bit big-endian counters.
// x2 || y2 is exactly one block, so its compression is shared by every counter.
// Returns true when the output is all zero (an empty output counts as not).
bool Kdf(const unsigned char shared[64], unsigned char* out, size_t length) {
  Sm3Context prefix;
  Sm3Init(&prefix);
  Sm3Update(&prefix, shared, 64);
  unsigned char any = 0;
  unsigned char block[kSm3DigestSize];
  uint32_t counter = 1;
  for (size_t done = 0; done < length; done += kSm3DigestSize, ++counter) {
    Sm3Context context = prefix;
    const unsigned char ct[4] = {static_cast<unsigned char>(counter >> 24),
                                 static_cast<unsigned char>(counter >> 16),
                                 static_cast<unsigned char>(counter >> 8),
                                 static_cast<unsigned char>(counter)};
    Sm3Update(&context, ct, sizeof ct);
    Sm3Final(&context, block);
    const size_t take = std::min<size_t>(kSm3DigestSize, length - done);
    for (size_t i = 0; i < take; ++i) any |= block[i];
    std::memcpy(out + done, block, take);
    OPENSSL_cleanse(&context, sizeof context);
  }
  OPENSSL_cleanse(&prefix, sizeof prefix);
  OPENSSL_cleanse(block, sizeof block);
  return length > 0 && any == 0;
}

bool PointBytes(const EC_GROUP* group, const EC_POINT* point, unsigned char x[32],
                unsigned char y[32], BN_CTX* ctx) {
  ossl::BnSecurePtr bx(BN_new()), by(BN_new());
  return bx && by && EC_POINT_get_affine_coordinates(group, point, bx.get(), by.get(), ctx) &&
         BN_bn2binpad(bx.get(), x, 32) == 32 && BN_bn2binpad(by.get(), y, 32) == 32;
}

}  // namespace

Sm2EncryptResult Sm2EncryptCore(std::span<const unsigned char> message, std::span<const unsigned char> publicKey,
                                std::vector<unsigned char>& ciphertext) {
  ciphertext.clear();
  if (publicKey.size() != kSm2PublicKeySize || message.size() > static_cast<std::size_t>(INT_MAX - kSm2CiphertextOverhead)) {
    return Sm2EncryptResult::kBadArgument;
  }
  const EC_GROUP* group = Sm2Group();
  ossl::BnCtxPtr ctx(BN_CTX_new());
  if (group == nullptr || !ctx) return Sm2EncryptResult::kNoRandom;
  // The key must be a point of the curve; with cofactor 1 every such affine
  // point has order n, so k*P is never the point at infinity.
  ossl::EcPointPtr publicPoint(PointFromCoordinates(group, publicKey.data() + 1, publicKey.data() + 33, ctx.get()));
  if (!publicPoint) return Sm2EncryptResult::kBadPublicKey;

  const BIGNUM* n = EC_GROUP_get0_order(group);
  ossl::BnSecurePtr k(BN_new());
  ossl::EcPointPtr c1(EC_POINT_new(group)), kp(EC_POINT_new(group));
  if (!k || !c1 || !kp) return Sm2EncryptResult::kNoRandom;
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);

  const size_t length = message.size();
  std::vector<unsigned char> result(length + kSm2CiphertextOverhead);
  unsigned char* output = result.data();
  unsigned char* c3 = output + kC1Size;
  unsigned char* c2 = c3 + kC3Size;
  unsigned char shared[64];  // x2 || y2
  for (;;) {
    // k uniform in [1, n-1].
    do {
      if (!BN_priv_rand_range(k.get(), n)) return Sm2EncryptResult::kNoRandom;
    } while (BN_is_zero(k.get()));
    output[0] = 0x04;
    if (!EC_POINT_mul(group, c1.get(), k.get(), nullptr, nullptr, ctx.get()) ||
        !PointBytes(group, c1.get(), output + 1, output + 33, ctx.get()) ||
        !EC_POINT_mul(group, kp.get(), nullptr, publicPoint.get(), k.get(), ctx.get()) ||
        !PointBytes(group, kp.get(), shared, shared + 32, ctx.get())) {
      OPENSSL_cleanse(shared, sizeof shared);
      return Sm2EncryptResult::kNoRandom;
    }
    // An all-zero key stream would leave the message in clear: draw k again.
    if (!Kdf(shared, c2, length)) break;
  }
  for (size_t i = 0; i < length; ++i) c2[i] ^= message[i];

  Sm3Context context;
  Sm3Init(&context);
  Sm3Update(&context, shared, 32);
  Sm3Update(&context, message.data(), length);
  Sm3Update(&context, shared + 32, 32);
  Sm3Final(&context, c3);
  OPENSSL_cleanse(shared, sizeof shared);
  OPENSSL_cleanse(&context, sizeof context);

  ciphertext = std::move(result);
  return Sm2EncryptResult::kDone;
}

Sm2EncryptResult Sm2EncryptWithKey(std::span<const unsigned char, kSm2PublicKeySize> publicKey,
                                   std::span<const unsigned char> message, std::vector<unsigned char>& ciphertext) {
  return Sm2EncryptCore(message, publicKey, ciphertext);
}

bool Sm2RandomBytes(std::span<unsigned char> buffer) {
  if (buffer.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (buffer.empty()) return true;
  return RAND_priv_bytes(buffer.data(), static_cast<int>(buffer.size())) == 1;
}

}  // namespace toolkit
