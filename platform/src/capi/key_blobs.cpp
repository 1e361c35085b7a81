// Key export and import: RSA PUBLICKEYBLOB / PRIVATEKEYBLOB in their
// published layouts (little-endian numbers after PUBLICKEYSTRUC and
// RSAPUBKEY), the CFCA SM2 CSP's 140-byte public key blob, and key
// parameters.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <vector>

#include "key_internal.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

ossl::BnPtr GetBn(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) return nullptr;
  return ossl::BnPtr(bn);
}

void Append(std::vector<BYTE>& out, const void* data, size_t size) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

bool AppendLe(std::vector<BYTE>& out, const BIGNUM* bn, size_t width) {
  const size_t at = out.size();
  out.resize(at + width);
  return bn != nullptr && BnToLittleEndian(bn, out.data() + at, width);
}

bool RsaBlob(const KeyImpl& key, bool withPrivate, std::vector<BYTE>& out) {
  auto n = GetBn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_N);
  auto e = GetBn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_E);
  if (!n || !e || BN_num_bits(e.get()) > 32) return false;
  const DWORD bits = static_cast<DWORD>(BN_num_bits(n.get()));
  const size_t full = (bits + 7) / 8;
  const size_t half = (bits + 15) / 16;
  PUBLICKEYSTRUC header{withPrivate ? PRIVATEKEYBLOB : PUBLICKEYBLOB, CUR_BLOB_VERSION, 0,
                        key.algId == CALG_RSA_SIGN ? CALG_RSA_SIGN : CALG_RSA_KEYX};
  RSAPUBKEY rsa{withPrivate ? RSA2_MAGIC : RSA1_MAGIC, bits, static_cast<DWORD>(BN_get_word(e.get()))};
  out.clear();
  Append(out, &header, sizeof header);
  Append(out, &rsa, sizeof rsa);
  if (!AppendLe(out, n.get(), full)) return false;
  if (!withPrivate) return true;
  const char* halves[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  for (const char* name : halves) {
    auto part = GetBn(key.pkey.get(), name);
    if (!AppendLe(out, part.get(), half)) return false;
  }
  auto d = GetBn(key.pkey.get(), OSSL_PKEY_PARAM_RSA_D);
  return AppendLe(out, d.get(), full);
}

bool Sm2Blob(const KeyImpl& key, std::vector<BYTE>& out) {
  BYTE point[65];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key.pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
      length != 65 || point[0] != 0x04) {
    return false;
  }
  out.assign(CFCA_SM2_PUBLIC_BLOB_SIZE, 0);
  out[0] = PUBLICKEYBLOB;
  out[1] = CUR_BLOB_VERSION;
  const DWORD alg = key.algId == CALG_CFCA_SM2_KEYX ? CALG_CFCA_SM2_KEYX : CALG_CFCA_SM2_SIGN;
  const DWORD bits = 256;
  std::memcpy(out.data() + 4, &alg, 4);
  std::memcpy(out.data() + 8, &bits, 4);
  for (size_t i = 0; i < 32; ++i) {
    out[12 + i] = point[32 - i];  // X little-endian
    out[76 + i] = point[64 - i];  // Y little-endian
  }
  return true;
}

ossl::EvpPkeyPtr FromParams(const char* type, OSSL_PARAM_BLD* bld, bool withPrivate) {
  ossl::OsslParamPtr params(OSSL_PARAM_BLD_to_param(bld));
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  return ossl::EvpPkeyPtr(pkey);
}

// Reads an RSA blob; the caller checked the header.
ossl::EvpPkeyPtr RsaFromBlob(const BYTE* data, size_t size, bool withPrivate) {
  const size_t head = sizeof(PUBLICKEYSTRUC) + sizeof(RSAPUBKEY);
  if (size < head) return nullptr;
  RSAPUBKEY rsa;
  std::memcpy(&rsa, data + sizeof(PUBLICKEYSTRUC), sizeof rsa);
  if (rsa.magic != (withPrivate ? RSA2_MAGIC : RSA1_MAGIC)) return nullptr;
  if (rsa.bitlen < 256 || rsa.bitlen > 16384 || rsa.pubexp == 0) return nullptr;
  const size_t full = (rsa.bitlen + 7) / 8;
  const size_t half = (rsa.bitlen + 15) / 16;
  const size_t need = head + full + (withPrivate ? 5 * half + full : 0);
  if (size < need) return nullptr;
  ossl::OsslParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  const BYTE* p = data + head;
  auto n = BnFromLittleEndian(p, full);
  ossl::BnPtr e(BN_new());
  if (!n || !e || !BN_set_word(e.get(), rsa.pubexp)) return nullptr;
  std::vector<ossl::BnPtr> keep;
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  if (withPrivate) {
    p += full;
    const char* names[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    for (const char* name : names) {
      keep.push_back(BnFromLittleEndian(p, half));
      if (!keep.back()) return nullptr;
      OSSL_PARAM_BLD_push_BN(bld.get(), name, keep.back().get());
      p += half;
    }
    keep.push_back(BnFromLittleEndian(p, full));
    if (!keep.back()) return nullptr;
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, keep.back().get());
  }
  auto pkey = FromParams("RSA", bld.get(), withPrivate);
  for (auto& bn : keep) BN_clear(bn.get());
  if (!pkey) return nullptr;
  if (withPrivate) {
    // A blob whose halves do not belong together is refused here.
    ossl::EvpPkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return nullptr;
  }
  return pkey;
}

ossl::EvpPkeyPtr Sm2FromBlob(const BYTE* data, size_t size) {
  if (size != CFCA_SM2_PUBLIC_BLOB_SIZE) return nullptr;
  BYTE point[65];
  point[0] = 0x04;
  for (size_t i = 0; i < 32; ++i) {
    point[1 + i] = data[12 + 31 - i];
    point[33 + i] = data[76 + 31 - i];
  }
  ossl::OsslParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1) {
    return nullptr;
  }
  return FromParams("SM2", bld.get(), false);
}

}  // namespace

bool ExportPublicBlob(const KeyImpl& key, std::vector<BYTE>& out) {
  return IsSm2Key(key.pkey.get()) ? Sm2Blob(key, out) : RsaBlob(key, false, out);
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags, BYTE* pbData,
                    DWORD* pdwDataLen) {
  auto key = FindKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (hExpKey != 0) return Fail(NTE_BAD_KEY);  // no wrapped export
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (pdwDataLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<BYTE> blob;
  if (dwBlobType == PUBLICKEYBLOB) {
    if (!ExportPublicBlob(*key, blob)) return Fail(NTE_BAD_KEY);
  } else if (dwBlobType == PRIVATEKEYBLOB) {
    if (!key->hasPrivate) return Fail(NTE_BAD_KEY);
    if ((key->flags & CRYPT_EXPORTABLE) == 0) return Fail(NTE_BAD_KEY_STATE);
    if (IsSm2Key(key->pkey.get()) || !RsaBlob(*key, true, blob)) return Fail(NTE_BAD_TYPE);
  } else {
    return Fail(NTE_BAD_TYPE);
  }
  const BOOL ok = ReturnBytes(blob.data(), blob.size(), pbData, pdwDataLen);
  OPENSSL_cleanse(blob.data(), blob.size());
  return ok;
}

BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                    HCRYPTKEY* phKey) {
  auto prov = FindProv(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (phKey == nullptr || (pbData == nullptr && dwDataLen != 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (dwDataLen < sizeof(PUBLICKEYSTRUC)) return Fail(NTE_BAD_DATA);
  if (hPubKey != 0) return Fail(NTE_BAD_KEY);
  PUBLICKEYSTRUC header;
  std::memcpy(&header, pbData, sizeof header);
  if (header.bVersion != CUR_BLOB_VERSION) return Fail(NTE_BAD_VER);
  auto key = std::make_shared<KeyImpl>();
  key->prov = prov;
  key->flags = dwFlags & (CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED);
  if (prov->kind == ProviderKind::Sm2) {
    if (header.bType == PRIVATEKEYBLOB && header.aiKeyAlg == CALG_CFCA_SM2_KEYX) {
      return ImportCfcaEnvelopedKey(prov, pbData, dwDataLen, phKey);
    }
    if (header.bType != PUBLICKEYBLOB) return Fail(NTE_BAD_TYPE);
    if (header.aiKeyAlg != CALG_CFCA_SM2_SIGN && header.aiKeyAlg != CALG_CFCA_SM2_KEYX) return Fail(NTE_BAD_ALGID);
    key->pkey = Sm2FromBlob(pbData, dwDataLen);
    key->algId = header.aiKeyAlg;
    if (!key->pkey) return Fail(NTE_BAD_DATA);
    *phKey = AddKey(std::move(key));
    return TRUE;
  }
  if (header.aiKeyAlg != CALG_RSA_SIGN && header.aiKeyAlg != CALG_RSA_KEYX) return Fail(NTE_BAD_ALGID);
  key->algId = header.aiKeyAlg;
  if (header.bType == PUBLICKEYBLOB) {
    key->pkey = RsaFromBlob(pbData, dwDataLen, false);
    if (!key->pkey) return Fail(NTE_BAD_DATA);
  } else if (header.bType == PRIVATEKEYBLOB) {
    key->pkey = RsaFromBlob(pbData, dwDataLen, true);
    if (!key->pkey) return Fail(NTE_BAD_DATA);
    key->hasPrivate = true;
    key->keySpec = header.aiKeyAlg == CALG_RSA_SIGN ? AT_SIGNATURE : AT_KEYEXCHANGE;
    if (!prov->verifyContext && !StoreKey(*prov, *key)) return Fail(NTE_FAIL);
  } else {
    return Fail(NTE_BAD_TYPE);
  }
  *phKey = AddKey(std::move(key));
  return TRUE;
}

BOOL CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags) {
  auto key = FindKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  DWORD value = 0;
  if (dwParam == KP_ALGID) {
    value = key->algId;
  } else if (dwParam == KP_KEYLEN) {
    value = static_cast<DWORD>(EVP_PKEY_get_bits(key->pkey.get()));
  } else {
    return Fail(NTE_BAD_TYPE);
  }
  return ReturnBytes(reinterpret_cast<const BYTE*>(&value), sizeof value, pbData, pdwDataLen);
}

}  // extern "C"
