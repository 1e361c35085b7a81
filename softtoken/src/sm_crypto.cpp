#include "softtoken/sm_crypto.h"

#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include "platform/ossl_ptr.h"

namespace softtoken {
namespace {

const EC_GROUP* Sm2Group() {
  static const ossl::EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_sm2));
  return group.get();
}

Bytes Uncompressed(const Bytes& publicKey) {
  Bytes point(1 + kSm2PublicBytes);
  point[0] = 0x04;
  std::memcpy(point.data() + 1, publicKey.data(), kSm2PublicBytes);
  return point;
}

// An SM2 EVP_PKEY from raw parts; the private key is optional.
ossl::EvpPkeyPtr MakeKey(const Bytes* privateKey, const Bytes& publicKey) {
  if (publicKey.size() != kSm2PublicBytes) return nullptr;
  ossl::OsslParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  Bytes point = Uncompressed(publicKey);
  ossl::BnSecurePtr scalar;
  if (!OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size()))
    return nullptr;
  if (privateKey) {
    if (privateKey->size() != kSm2ScalarBytes) return nullptr;
    scalar.reset(BN_secure_new());
    if (!scalar || !BN_bin2bn(privateKey->data(), static_cast<int>(privateKey->size()), scalar.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()))
      return nullptr;
  }
  ossl::OsslParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) <= 0)
    return nullptr;
  return ossl::EvpPkeyPtr(key);
}

// a || b, each `half` bytes long.
Bytes Joined(const std::uint8_t* a, const std::uint8_t* b, std::size_t half) {
  Bytes out(2 * half);
  std::memcpy(out.data(), a, half);
  std::memcpy(out.data() + half, b, half);
  return out;
}

bool BnToFixed(const BIGNUM* bn, std::size_t len, Bytes& out) {
  out.assign(len, 0);
  return BN_num_bytes(bn) <= static_cast<int>(len) &&
         BN_bn2binpad(bn, out.data(), static_cast<int>(len)) == static_cast<int>(len);
}

bool PointToRaw(const EC_POINT* point, Bytes& out) {
  ossl::BnPtr x(BN_new()), y(BN_new());
  Bytes bx, by;
  if (!x || !y || !EC_POINT_get_affine_coordinates(Sm2Group(), point, x.get(), y.get(), nullptr) ||
      !BnToFixed(x.get(), 32, bx) || !BnToFixed(y.get(), 32, by))
    return false;
  out = Joined(bx.data(), by.data(), 32);
  return true;
}

// The DER SEQUENCE { INTEGER x, INTEGER y, OCTET STRING hash, OCTET STRING cipher }.
bool CipherToDer(const Sm2Cipher& in, Bytes& der) {
  ossl::Asn1SequenceAnyPtr seq(sk_ASN1_TYPE_new_null());
  if (!seq) return false;
  for (const Bytes* part : {&in.x, &in.y}) {
    ossl::BnPtr bn(BN_bin2bn(part->data(), static_cast<int>(part->size()), nullptr));
    ossl::Asn1TypePtr type(ASN1_TYPE_new());
    if (!bn || !type) return false;
    ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(bn.get(), nullptr);
    if (!integer) return false;
    ASN1_TYPE_set(type.get(), V_ASN1_INTEGER, integer);
    if (!sk_ASN1_TYPE_push(seq.get(), type.get())) return false;
    type.release();
  }
  for (const Bytes* part : {&in.hash, &in.cipher}) {
    ossl::Asn1TypePtr type(ASN1_TYPE_new());
    ossl::Asn1OctetStringPtr octets(ASN1_OCTET_STRING_new());
    if (!type || !octets ||
        !ASN1_OCTET_STRING_set(octets.get(), part->data(), static_cast<int>(part->size())))
      return false;
    ASN1_TYPE_set(type.get(), V_ASN1_OCTET_STRING, octets.release());
    if (!sk_ASN1_TYPE_push(seq.get(), type.get())) return false;
    type.release();
  }
  der = ossl::I2dToVector(i2d_ASN1_SEQUENCE_ANY, seq.get());
  return !der.empty();
}

bool CipherFromDer(const Bytes& der, Sm2Cipher& out) {
  const unsigned char* p = der.data();
  ossl::Asn1SequenceAnyPtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
  if (!seq || sk_ASN1_TYPE_num(seq.get()) != 4) return false;
  for (int i = 0; i < 2; ++i) {
    ASN1_TYPE* type = sk_ASN1_TYPE_value(seq.get(), i);
    if (ASN1_TYPE_get(type) != V_ASN1_INTEGER) return false;
    ossl::BnPtr bn(ASN1_INTEGER_to_BN(type->value.integer, nullptr));
    if (!bn || !BnToFixed(bn.get(), 32, i == 0 ? out.x : out.y)) return false;
  }
  for (int i = 2; i < 4; ++i) {
    ASN1_TYPE* type = sk_ASN1_TYPE_value(seq.get(), i);
    if (ASN1_TYPE_get(type) != V_ASN1_OCTET_STRING) return false;
    const ASN1_OCTET_STRING* octets = type->value.octet_string;
    Bytes& target = i == 2 ? out.hash : out.cipher;
    target.assign(ASN1_STRING_get0_data(octets), ASN1_STRING_get0_data(octets) + ASN1_STRING_length(octets));
  }
  return out.hash.size() == kSm3Bytes;
}

}  // namespace

bool RandomBytes(std::size_t len, Bytes& out) {
  out.assign(len, 0);
  return len == 0 || RAND_bytes(out.data(), static_cast<int>(len)) == 1;
}

void Cleanse(Bytes& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

bool Sm2PublicFromPrivate(const Bytes& privateKey, Bytes& publicKey) {
  if (privateKey.size() != kSm2ScalarBytes) return false;
  ossl::BnSecurePtr d(BN_secure_new());
  ossl::BnPtr limit(BN_dup(EC_GROUP_get0_order(Sm2Group())));
  ossl::EcPointPtr point(EC_POINT_new(Sm2Group()));
  if (!d || !limit || !point || !BN_bin2bn(privateKey.data(), 32, d.get()) ||
      !BN_sub_word(limit.get(), 1))
    return false;
  // GM/T 0003 keys lie in [1, n-2].
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), limit.get()) >= 0) return false;
  return EC_POINT_mul(Sm2Group(), point.get(), d.get(), nullptr, nullptr, nullptr) &&
         PointToRaw(point.get(), publicKey);
}

bool Sm2PublicIsValid(const Bytes& publicKey) {
  if (publicKey.size() != kSm2PublicBytes) return false;
  Bytes point = Uncompressed(publicKey);
  ossl::EcPointPtr p(EC_POINT_new(Sm2Group()));
  return p && EC_POINT_oct2point(Sm2Group(), p.get(), point.data(), point.size(), nullptr) &&
         EC_POINT_is_on_curve(Sm2Group(), p.get(), nullptr) == 1 &&
         !EC_POINT_is_at_infinity(Sm2Group(), p.get());
}

std::string Sm2PublicKeyPem(const Bytes& publicKey) {
  if (!Sm2PublicIsValid(publicKey)) return {};
  ossl::EvpPkeyPtr key = MakeKey(nullptr, publicKey);
  ossl::BioPtr out(BIO_new(BIO_s_mem()));
  if (!key || !out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return length > 0 && data ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

bool Sm2Generate(Bytes& privateKey, Bytes& publicKey) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!RandomBytes(kSm2ScalarBytes, privateKey)) return false;
    if (Sm2PublicFromPrivate(privateKey, publicKey)) return true;
  }
  Cleanse(privateKey);
  return false;
}

std::unique_ptr<Sm2PrivateKey> Sm2PrivateKey::FromScalar(const Bytes& privateKey) {
  Bytes publicKey;
  if (!Sm2PublicFromPrivate(privateKey, publicKey)) return nullptr;
  ossl::EvpPkeyPtr key = MakeKey(&privateKey, publicKey);
  if (!key) return nullptr;
  ossl::EvpPkeyCtxPtr signer(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!signer || EVP_PKEY_sign_init(signer.get()) <= 0) return nullptr;
  return std::unique_ptr<Sm2PrivateKey>(new Sm2PrivateKey(std::move(key), std::move(signer), std::move(publicKey)));
}

bool Sm2PrivateKey::SignDigest(const std::uint8_t* digest, std::size_t len, Bytes& rs) const {
  unsigned char der[80];  // a DER signature of two 256-bit integers takes at most 72 bytes
  std::size_t sigLen = sizeof der;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (EVP_PKEY_sign(signer_.get(), der, &sigLen, digest, len) <= 0) return false;
  }
  const unsigned char* p = der;
  ossl::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sigLen)));
  Bytes r, s;
  if (!sig || !BnToFixed(ECDSA_SIG_get0_r(sig.get()), 32, r) ||
      !BnToFixed(ECDSA_SIG_get0_s(sig.get()), 32, s))
    return false;
  rs = Joined(r.data(), s.data(), 32);
  return true;
}

bool Sm2SignDigest(const Bytes& privateKey, const std::uint8_t* digest, std::size_t len, Bytes& rs) {
  std::unique_ptr<Sm2PrivateKey> key = Sm2PrivateKey::FromScalar(privateKey);
  return key && key->SignDigest(digest, len, rs);
}

bool Sm2VerifyDigest(const Bytes& publicKey, const std::uint8_t* digest, std::size_t len,
                     const Bytes& rs) {
  if (rs.size() != 64 || !Sm2PublicIsValid(publicKey)) return false;
  ossl::EvpPkeyPtr key = MakeKey(nullptr, publicKey);
  ossl::EcdsaSigPtr sig(ECDSA_SIG_new());
  ossl::BnPtr r(BN_bin2bn(rs.data(), 32, nullptr)), s(BN_bin2bn(rs.data() + 32, 32, nullptr));
  if (!key || !sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return false;
  r.release();
  s.release();
  const Bytes der = ossl::I2dToVector(i2d_ECDSA_SIG, sig.get());
  if (der.empty()) return false;
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), der.data(), der.size(), digest, len) == 1;
}

bool Sm2Encrypt(const Bytes& publicKey, const std::uint8_t* plain, std::size_t len, Sm2Cipher& out) {
  if (len == 0 || !Sm2PublicIsValid(publicKey)) return false;
  ossl::EvpPkeyPtr key = MakeKey(nullptr, publicKey);
  if (!key) return false;
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  std::size_t outLen = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, plain, len) <= 0)
    return false;
  Bytes der(outLen);
  if (EVP_PKEY_encrypt(ctx.get(), der.data(), &outLen, plain, len) <= 0) return false;
  der.resize(outLen);
  return CipherFromDer(der, out) && out.cipher.size() == len;
}

bool Sm2Decrypt(const Bytes& privateKey, const Sm2Cipher& in, Bytes& plain) {
  if (in.cipher.empty() || in.x.size() != 32 || in.y.size() != 32 || in.hash.size() != kSm3Bytes)
    return false;
  Bytes publicKey, der;
  if (!Sm2PublicFromPrivate(privateKey, publicKey) || !CipherToDer(in, der)) return false;
  ossl::EvpPkeyPtr key = MakeKey(&privateKey, publicKey);
  if (!key) return false;
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  std::size_t outLen = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, der.data(), der.size()) <= 0)
    return false;
  plain.assign(outLen, 0);
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &outLen, der.data(), der.size()) <= 0) {
    Cleanse(plain);
    return false;
  }
  plain.resize(outLen);
  return true;
}

bool Sm2ComputeZ(const Bytes& publicKey, const std::uint8_t* id, std::size_t idLen, Bytes& z) {
  if (publicKey.size() != kSm2PublicBytes || idLen > 8191 || (idLen && !id)) return false;
  ossl::BnPtr p(BN_new()), a(BN_new()), b(BN_new());
  Bytes ba, bb, g;
  if (!p || !a || !b || !EC_GROUP_get_curve(Sm2Group(), p.get(), a.get(), b.get(), nullptr) ||
      !BnToFixed(a.get(), 32, ba) || !BnToFixed(b.get(), 32, bb) ||
      !PointToRaw(EC_GROUP_get0_generator(Sm2Group()), g))
    return false;
  ossl::EvpMdCtxPtr md(EVP_MD_CTX_new());
  const std::uint8_t entl[2] = {static_cast<std::uint8_t>((idLen * 8) >> 8),
                                static_cast<std::uint8_t>((idLen * 8) & 0xff)};
  z.assign(kSm3Bytes, 0);
  unsigned int zLen = 0;
  return md && EVP_DigestInit_ex(md.get(), EVP_sm3(), nullptr) &&
         EVP_DigestUpdate(md.get(), entl, 2) && EVP_DigestUpdate(md.get(), id, idLen) &&
         EVP_DigestUpdate(md.get(), ba.data(), 32) && EVP_DigestUpdate(md.get(), bb.data(), 32) &&
         EVP_DigestUpdate(md.get(), g.data(), 64) &&
         EVP_DigestUpdate(md.get(), publicKey.data(), 64) &&
         EVP_DigestFinal_ex(md.get(), z.data(), &zLen) && zLen == kSm3Bytes;
}

namespace {

bool Sm4Ecb(bool encrypt, const Bytes& key, const std::uint8_t* in, std::size_t len, Bytes& out) {
  if (key.size() != 16 || len % 16 != 0 || len == 0) return false;
  ossl::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  out.assign(len, 0);
  int n = 0, tail = 0;
  bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) &&
            EVP_CipherUpdate(ctx.get(), out.data(), &n, in, static_cast<int>(len)) &&
            EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) &&
            static_cast<std::size_t>(n + tail) == len;
  if (!ok) Cleanse(out);
  return ok;
}

}  // namespace

bool Sm4EcbDecrypt(const Bytes& key, const std::uint8_t* in, std::size_t len, Bytes& out) {
  return Sm4Ecb(false, key, in, len, out);
}

bool Sm4EcbEncrypt(const Bytes& key, const std::uint8_t* in, std::size_t len, Bytes& out) {
  return Sm4Ecb(true, key, in, len, out);
}

void PublicToBlob(const Bytes& publicKey, skf::ECCPUBLICKEYBLOB& blob) {
  std::memset(&blob, 0, sizeof blob);
  blob.BitLen = 256;
  std::memcpy(blob.XCoordinate + 32, publicKey.data(), 32);
  std::memcpy(blob.YCoordinate + 32, publicKey.data() + 32, 32);
}

bool PublicFromBlob(const skf::ECCPUBLICKEYBLOB& blob, Bytes& publicKey) {
  if (blob.BitLen != 256) return false;
  publicKey = Joined(blob.XCoordinate + 32, blob.YCoordinate + 32, 32);
  return Sm2PublicIsValid(publicKey);
}

void SignatureToBlob(const Bytes& rs, skf::ECCSIGNATUREBLOB& blob) {
  std::memset(&blob, 0, sizeof blob);
  std::memcpy(blob.r + 32, rs.data(), 32);
  std::memcpy(blob.s + 32, rs.data() + 32, 32);
}

Bytes SignatureFromBlob(const skf::ECCSIGNATUREBLOB& blob) {
  return Joined(blob.r + 32, blob.s + 32, 32);
}

Sm2Cipher CipherFromBlob(const skf::ECCCIPHERBLOB& blob, std::size_t cipherLen) {
  Sm2Cipher c;
  c.x.assign(blob.XCoordinate + 32, blob.XCoordinate + 64);
  c.y.assign(blob.YCoordinate + 32, blob.YCoordinate + 64);
  c.hash.assign(blob.HASH, blob.HASH + 32);
  c.cipher.assign(blob.Cipher, blob.Cipher + cipherLen);
  return c;
}

void CipherToBlob(const Sm2Cipher& in, skf::ECCCIPHERBLOB& blob) {
  std::memset(&blob, 0, offsetof(skf::ECCCIPHERBLOB, Cipher));
  std::memcpy(blob.XCoordinate + 32, in.x.data(), 32);
  std::memcpy(blob.YCoordinate + 32, in.y.data(), 32);
  std::memcpy(blob.HASH, in.hash.data(), 32);
  blob.CipherLen = static_cast<skf::ULONG>(in.cipher.size());
  std::memcpy(blob.Cipher, in.cipher.data(), in.cipher.size());
}

bool SealSecret(const Bytes& key, const Bytes& plain, Bytes& sealed) {
  if (key.size() != 32) return false;
  Bytes nonce;
  if (!RandomBytes(12, nonce)) return false;
  ossl::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  sealed = nonce;
  sealed.resize(12 + plain.size() + 16);
  int n = 0, tail = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) &&
            EVP_EncryptUpdate(ctx.get(), sealed.data() + 12, &n, plain.data(),
                              static_cast<int>(plain.size())) &&
            EVP_EncryptFinal_ex(ctx.get(), sealed.data() + 12 + n, &tail) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16,
                                sealed.data() + 12 + plain.size()) == 1;
  return ok;
}

bool OpenSecret(const Bytes& key, const Bytes& sealed, Bytes& plain) {
  if (key.size() != 32 || sealed.size() < 28) return false;
  const std::size_t len = sealed.size() - 28;
  ossl::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  plain.assign(len, 0);
  Bytes tag(sealed.end() - 16, sealed.end());
  int n = 0, tail = 0;
  std::uint8_t scratch[16];
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) &&
            EVP_DecryptUpdate(ctx.get(), len ? plain.data() : scratch, &n, sealed.data() + 12,
                              static_cast<int>(len)) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), scratch, &tail) == 1;
  if (!ok) Cleanse(plain);
  return ok;
}

Bytes DerivePinKey(const std::string& pin, const Bytes& salt, std::size_t len, std::uint32_t rounds) {
  Bytes out(len, 0);
  if (rounds == 0 || rounds > 0x7fffffffu ||
      PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sm3(), static_cast<int>(len),
                        out.data()) != 1)
    out.clear();
  return out;
}

}  // namespace softtoken
