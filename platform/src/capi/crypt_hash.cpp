// Hashes, raw signatures and RSA encryption of the CryptoAPI stand-in.
// RSA signatures are PKCS#1 v1.5 over the DigestInfo and, like ciphertexts,
// little-endian; SM2 signatures are r then s, each 32 bytes little-endian,
// over SM3(Z || data) with Z of the container's signing key and the id
// "1234567812345678".
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "key_internal.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

const EVP_MD* DigestFor(ALG_ID alg) {
  switch (alg) {
    case CALG_MD5: return EVP_md5();
    case CALG_SHA1: return EVP_sha1();
    case CALG_SHA_256: return EVP_sha256();
    case CALG_SHA_384: return EVP_sha384();
    case CALG_SHA_512: return EVP_sha512();
    case CALG_CFCA_SM3: return EVP_sm3();
    default: return nullptr;
  }
}

// DER prefixes of DigestInfo { AlgorithmIdentifier (NULL parameters), OCTET STRING }.
std::vector<BYTE> DigestInfoPrefix(ALG_ID alg) {
  switch (alg) {
    case CALG_MD5:
      return {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    case CALG_SHA1:
      return {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    case CALG_SHA_256:
      return {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
              0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    case CALG_SHA_384:
      return {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
              0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
    case CALG_SHA_512:
      return {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
              0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    default: return {};
  }
}

bool ProviderHashes(const ProvImpl& prov, ALG_ID alg) {
  if (prov.kind == ProviderKind::Sm2) return alg == CALG_CFCA_SM3;
  if (alg == CALG_MD5 || alg == CALG_SHA1) return true;
  const bool sha2 = alg == CALG_SHA_256 || alg == CALG_SHA_384 || alg == CALG_SHA_512;
  return sha2 && prov.kind == ProviderKind::RsaAes;
}

bool FinishHash(HashImpl& hash) {
  if (hash.finished) return true;
  unsigned length = 0;
  hash.value.assign(EVP_MAX_MD_SIZE, 0);
  if (EVP_DigestFinal_ex(hash.ctx.get(), hash.value.data(), &length) != 1) return false;
  hash.value.resize(length);
  hash.finished = true;
  return true;
}

void Reverse(std::vector<BYTE>& bytes) { std::reverse(bytes.begin(), bytes.end()); }

size_t RsaSize(const KeyImpl& key) { return static_cast<size_t>(EVP_PKEY_get_size(key.pkey.get())); }

bool RsaPkcs1(const KeyImpl& key, bool sign, const std::vector<BYTE>& in, std::vector<BYTE>& out) {
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey.get(), nullptr));
  if (!ctx) return false;
  if ((sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return false;
  }
  size_t length = RsaSize(key);
  out.assign(length, 0);
  const int rc = sign ? EVP_PKEY_sign(ctx.get(), out.data(), &length, in.data(), in.size())
                      : EVP_PKEY_encrypt(ctx.get(), out.data(), &length, in.data(), in.size());
  if (rc <= 0) return false;
  out.resize(length);
  return true;
}

bool Sm2SignDigest(const KeyImpl& key, const std::vector<BYTE>& digest, std::vector<BYTE>& out) {
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey.get(), nullptr));
  size_t length = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) <= 0) {
    return false;
  }
  std::vector<BYTE> der(length);
  if (EVP_PKEY_sign(ctx.get(), der.data(), &length, digest.data(), digest.size()) <= 0) return false;
  const unsigned char* p = der.data();
  ossl::EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)));
  if (!sig) return false;
  out.assign(64, 0);
  return BnToLittleEndian(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) &&
         BnToLittleEndian(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32);
}

bool Sm2VerifyDigest(const KeyImpl& key, const std::vector<BYTE>& digest, const BYTE* signature, size_t size) {
  if (size != 64) return false;
  ossl::EcdsaSigPtr sig(ECDSA_SIG_new());
  auto r = BnFromLittleEndian(signature, 32);
  auto s = BnFromLittleEndian(signature + 32, 32);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
  r.release();
  s.release();
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_ECDSA_SIG, sig.get());
  if (der.empty()) return false;
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_verify(ctx.get(), der.data(), der.size(), digest.data(), digest.size()) == 1;
}

BOOL SignHash(HCRYPTHASH hHash, DWORD dwKeySpec, bool hasDescription, DWORD dwFlags, BYTE* pbSignature,
              DWORD* pdwSigLen) {
  auto hash = FindHash(hHash);
  if (!hash) return Fail(NTE_BAD_HASH);
  if (pdwSigLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (hasDescription) return Fail(NTE_BAD_FLAGS);
  if ((dwFlags & ~CRYPT_NOHASHOID) != 0) return Fail(NTE_BAD_FLAGS);
  if (dwKeySpec != AT_SIGNATURE && dwKeySpec != AT_KEYEXCHANGE) return Fail(NTE_BAD_KEY);
  auto key = LoadKey(hash->prov, dwKeySpec);
  if (!key) return Fail(NTE_NO_KEY);
  const bool sm2 = IsSm2Key(key->pkey.get());
  const size_t size = sm2 ? 64 : RsaSize(*key);
  if (pbSignature == nullptr) {
    *pdwSigLen = static_cast<DWORD>(size);
    return TRUE;
  }
  if (*pdwSigLen < size) {
    *pdwSigLen = static_cast<DWORD>(size);
    return Fail(ERROR_MORE_DATA);
  }
  if (!FinishHash(*hash)) return Fail(NTE_BAD_HASH_STATE);
  std::vector<BYTE> signature;
  if (sm2) {
    if (hash->algId != CALG_CFCA_SM3 || !Sm2SignDigest(*key, hash->value, signature)) return Fail(NTE_FAIL);
  } else {
    std::vector<BYTE> input = (dwFlags & CRYPT_NOHASHOID) != 0 ? std::vector<BYTE>{} : DigestInfoPrefix(hash->algId);
    input.insert(input.end(), hash->value.begin(), hash->value.end());
    if (!RsaPkcs1(*key, true, input, signature)) return Fail(NTE_BAD_LEN);
    Reverse(signature);
  }
  return ReturnBytes(signature.data(), signature.size(), pbSignature, pdwSigLen);
}

BOOL VerifySignature(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                     bool hasDescription, DWORD dwFlags) {
  auto hash = FindHash(hHash);
  if (!hash) return Fail(NTE_BAD_HASH);
  auto key = FindKey(hPubKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (hasDescription || (dwFlags & ~CRYPT_NOHASHOID) != 0) return Fail(NTE_BAD_FLAGS);
  if (pbSignature == nullptr && dwSigLen != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (!FinishHash(*hash)) return Fail(NTE_BAD_HASH_STATE);
  if (IsSm2Key(key->pkey.get())) {
    if (!Sm2VerifyDigest(*key, hash->value, pbSignature, dwSigLen)) return Fail(NTE_BAD_SIGNATURE);
    return TRUE;
  }
  if (dwSigLen != RsaSize(*key)) return Fail(NTE_BAD_SIGNATURE);
  std::vector<BYTE> signature(pbSignature, pbSignature + dwSigLen);
  Reverse(signature);
  std::vector<BYTE> expected = (dwFlags & CRYPT_NOHASHOID) != 0 ? std::vector<BYTE>{} : DigestInfoPrefix(hash->algId);
  expected.insert(expected.end(), hash->value.begin(), hash->value.end());
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), expected.data(), expected.size()) != 1) {
    return Fail(NTE_BAD_SIGNATURE);
  }
  return TRUE;
}

}  // namespace

bool Sm2ZValue(EVP_PKEY* pkey, std::vector<BYTE>& z) {
  static const char kId[] = "1234567812345678";
  ossl::EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_sm2));
  ossl::BnCtxPtr bnCtx(BN_CTX_new());
  ossl::BnPtr a(BN_new()), b(BN_new()), p(BN_new()), gx(BN_new()), gy(BN_new());
  if (!group || !bnCtx || !a || !b || !p || !gx || !gy ||
      EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), bnCtx.get()) != 1 ||
      EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), gx.get(), gy.get(),
                                      bnCtx.get()) != 1) {
    return false;
  }
  BYTE point[65];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
      length != 65 || point[0] != 0x04) {
    return false;
  }
  std::vector<BYTE> input = {0x00, 0x80};
  input.insert(input.end(), kId, kId + 16);
  for (const BIGNUM* bn : {a.get(), b.get(), gx.get(), gy.get()}) {
    const size_t at = input.size();
    input.resize(at + 32);
    if (BN_bn2binpad(bn, input.data() + at, 32) != 32) return false;
  }
  input.insert(input.end(), point + 1, point + 65);
  z.assign(32, 0);
  unsigned zLength = 0;
  return EVP_Digest(input.data(), input.size(), z.data(), &zLength, EVP_sm3(), nullptr) == 1 && zLength == 32;
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash) {
  auto prov = FindProv(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (phHash == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (hKey != 0 || dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (!ProviderHashes(*prov, Algid)) return Fail(NTE_BAD_ALGID);
  auto hash = std::make_shared<HashImpl>();
  hash->prov = prov;
  hash->algId = Algid;
  hash->ctx.reset(EVP_MD_CTX_new());
  if (!hash->ctx || EVP_DigestInit_ex(hash->ctx.get(), DigestFor(Algid), nullptr) != 1) return Fail(NTE_FAIL);
  if (Algid == CALG_CFCA_SM3) {
    auto key = LoadKey(prov, AT_SIGNATURE);
    if (!key) return Fail(NTE_NO_KEY);
    std::vector<BYTE> z;
    if (!Sm2ZValue(key->pkey.get(), z) || EVP_DigestUpdate(hash->ctx.get(), z.data(), z.size()) != 1) {
      return Fail(NTE_FAIL);
    }
  }
  *phHash = AddHash(std::move(hash));
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
  auto hash = FindHash(hHash);
  if (!hash) return Fail(NTE_BAD_HASH);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (pbData == nullptr && dwDataLen != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (hash->finished) return Fail(NTE_BAD_HASH_STATE);
  if (dwDataLen != 0 && EVP_DigestUpdate(hash->ctx.get(), pbData, dwDataLen) != 1) return Fail(NTE_FAIL);
  return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags) {
  auto hash = FindHash(hHash);
  if (!hash) return Fail(NTE_BAD_HASH);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (dwParam == HP_ALGID || dwParam == HP_HASHSIZE) {
    const DWORD value = dwParam == HP_ALGID ? hash->algId : static_cast<DWORD>(EVP_MD_CTX_get_size(hash->ctx.get()));
    return ReturnBytes(reinterpret_cast<const BYTE*>(&value), sizeof value, pbData, pdwDataLen);
  }
  if (dwParam != HP_HASHVAL) return Fail(NTE_BAD_TYPE);
  if (pbData == nullptr) {
    if (pdwDataLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *pdwDataLen = static_cast<DWORD>(EVP_MD_CTX_get_size(hash->ctx.get()));
    return TRUE;
  }
  if (!FinishHash(*hash)) return Fail(NTE_BAD_HASH_STATE);
  return ReturnBytes(hash->value.data(), hash->value.size(), pbData, pdwDataLen);
}

BOOL CryptSetHashParam(HCRYPTHASH hHash, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  auto hash = FindHash(hHash);
  if (!hash) return Fail(NTE_BAD_HASH);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (dwParam != HP_HASHVAL) return Fail(NTE_BAD_TYPE);
  if (pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const size_t size = static_cast<size_t>(EVP_MD_CTX_get_size(hash->ctx.get()));
  hash->value.assign(pbData, pbData + size);
  hash->finished = true;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
  if (!RemoveHash(hHash)) return Fail(NTE_BAD_HASH);
  return TRUE;
}

BOOL CryptSignHashW(HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR szDescription, DWORD dwFlags, BYTE* pbSignature,
                    DWORD* pdwSigLen) {
  return SignHash(hHash, dwKeySpec, szDescription != nullptr, dwFlags, pbSignature, pdwSigLen);
}

BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription, DWORD dwFlags, BYTE* pbSignature,
                    DWORD* pdwSigLen) {
  return SignHash(hHash, dwKeySpec, szDescription != nullptr, dwFlags, pbSignature, pdwSigLen);
}

BOOL CryptVerifySignatureW(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                           LPCWSTR szDescription, DWORD dwFlags) {
  return VerifySignature(hHash, pbSignature, dwSigLen, hPubKey, szDescription != nullptr, dwFlags);
}

BOOL CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                           LPCSTR szDescription, DWORD dwFlags) {
  return VerifySignature(hHash, pbSignature, dwSigLen, hPubKey, szDescription != nullptr, dwFlags);
}

BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                  DWORD dwBufLen) {
  auto key = FindKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (hHash != 0 || dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (!Final) return Fail(NTE_BAD_FLAGS);  // RSA takes the data in one piece
  if (pdwDataLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!EVP_PKEY_is_a(key->pkey.get(), "RSA")) return Fail(NTE_BAD_KEY);
  const size_t size = RsaSize(*key);
  if (*pdwDataLen > size - 11) return Fail(NTE_BAD_LEN);
  if (pbData == nullptr) {
    *pdwDataLen = static_cast<DWORD>(size);
    return TRUE;
  }
  if (dwBufLen < size) {
    *pdwDataLen = static_cast<DWORD>(size);
    return Fail(ERROR_MORE_DATA);
  }
  std::vector<BYTE> plain(pbData, pbData + *pdwDataLen);
  std::vector<BYTE> cipher;
  const bool ok = RsaPkcs1(*key, false, plain, cipher);
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok || cipher.size() != size) return Fail(NTE_FAIL);
  Reverse(cipher);
  std::memcpy(pbData, cipher.data(), size);
  *pdwDataLen = static_cast<DWORD>(size);
  return TRUE;
}

BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
  auto key = FindKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (hHash != 0 || dwFlags != 0 || !Final) return Fail(NTE_BAD_FLAGS);
  if (pdwDataLen == nullptr || pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!key->hasPrivate || !EVP_PKEY_is_a(key->pkey.get(), "RSA")) return Fail(NTE_BAD_KEY);
  const size_t size = RsaSize(*key);
  if (*pdwDataLen != size) return Fail(NTE_BAD_DATA);
  std::vector<BYTE> cipher(pbData, pbData + size);
  Reverse(cipher);
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), nullptr));
  std::vector<BYTE> plain(size);
  size_t length = size;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, cipher.data(), cipher.size()) <= 0) {
    return Fail(NTE_BAD_DATA);
  }
  std::memcpy(pbData, plain.data(), length);
  OPENSSL_cleanse(plain.data(), plain.size());
  *pdwDataLen = static_cast<DWORD>(length);
  return TRUE;
}

}  // extern "C"
