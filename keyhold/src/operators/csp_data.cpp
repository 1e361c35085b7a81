// Signatures, verification, encryption and decryption with the keys of a
// container of the operator's provider: raw PKCS#1 v1.5 results, turned from
// CryptoAPI's little-endian order to big-endian and standard Base64.
#include <algorithm>

#include "base64.h"
#include "code_pages.h"
#include "operators/csp_fail.h"
#include "operators/csp_operator.h"
#include "rsa_structures.h"

namespace keyhold {
namespace {

ALG_ID DigestOf(const OptText& digest) {
  return digest && *digest == u"sha256" ? CALG_SHA_256 : CALG_SHA1;
}

bool OpenContainer(ProvHandle& prov, const std::u16string& container, const std::u16string& provider) {
  return CryptAcquireContextW(prov.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL, 0) != FALSE;
}

}  // namespace

int CSPOperator::signData(const OptText& container, const OptText& data, bool base64Input,
                          const OptText& digest, OptText& signature) {
  const char16_t* operation = base64Input ? u"signDataOfBytesBase64" : u"signData";
  if (isEmptyText(container) || isEmptyText(data) || !digest) {
    return cspFail(operation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(operation, 0, kNoProvider, 0);
  signature = std::u16string();
  ProvHandle prov;
  if (!OpenContainer(prov, *container, provider_)) {
    return cspFailLast(operation, 1, u"CryptAcquireContext");
  }
  HashHandle hash;
  if (!CryptCreateHash(prov.get(), DigestOf(digest), 0, 0, hash.out())) {
    return cspFailLast(operation, 2, u"CryptCreateHash");
  }
  const std::optional<Bytes> bytes = bytesToSign(*data, base64Input);
  if (!bytes) return cspFail(operation, 0, kBadBase64, 0);
  if (!CryptHashData(hash.get(), bytes->data(), static_cast<DWORD>(bytes->size()), 0)) {
    return cspFailLast(operation, 3, u"CryptHashData");
  }
  std::optional<Bytes> value = signHash(hash.get(), AT_SIGNATURE);
  if (!value) return cspFailLast(operation, 4, u"CryptSignHash");
  reverseBytes(value->size(), value->data());
  signature = encodeWideBase64(*value);
  return 0;
}

int CSPOperator::verifySignData(const OptText& container, const OptText& data, const OptText& digest,
                                const OptText& signature, std::optional<bool>& valid) {
  constexpr char16_t kOperation[] = u"verifySignData";
  if (isEmptyText(container) || isEmptyText(data) || isEmptyText(signature)) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  valid = false;
  ProvHandle prov;
  if (!OpenContainer(prov, *container, provider_)) {
    return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  }
  HashHandle hash;
  if (!CryptCreateHash(prov.get(), DigestOf(digest), 0, 0, hash.out())) {
    return cspFailLast(kOperation, 2, u"CryptCreateHash");
  }
  const std::string bytes = wideToCodePage(*data);
  if (!CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(bytes.data()),
                     static_cast<DWORD>(bytes.size()), 0)) {
    return cspFailLast(kOperation, 3, u"CryptHashData");
  }
  KeyHandle key;
  if (!CryptGetUserKey(prov.get(), AT_SIGNATURE, key.out())) {
    return cspFailLast(kOperation, 4, u"CryptGetUserKey");
  }
  std::optional<Bytes> value = decodeWideBase64(*signature);
  if (!value || value->empty()) return cspFail(kOperation, 0, kBadBase64, 0);
  reverseBytes(value->size(), value->data());
  if (!CryptVerifySignatureW(hash.get(), value->data(), static_cast<DWORD>(value->size()), key.get(),
                             nullptr, 0)) {
    return 1;  // a signature that does not verify is an answer, not a fault
  }
  valid = true;
  return 0;
}

int CSPOperator::encryptData(const OptText& container, const OptText& plain, OptText& cipher) {
  constexpr char16_t kOperation[] = u"encryptData";
  if (isEmptyText(container) || isEmptyText(plain)) return cspFail(kOperation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  cipher = std::u16string();
  ProvHandle prov;
  if (!OpenContainer(prov, *container, provider_)) {
    return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  }
  KeyHandle key;
  if (!CryptGetUserKey(prov.get(), AT_KEYEXCHANGE, key.out())) {
    return cspFailLast(kOperation, 2, u"CryptGetUserKey");
  }
  DWORD block = 0;
  if (!CryptEncrypt(key.get(), 0, TRUE, 0, nullptr, &block, 0)) {
    return cspFailLast(kOperation, 3, u"CryptEncrypt");
  }
  std::string text = wideToCodePage(*plain);
  Bytes buffer(std::max<size_t>(size_t{block} * 2, text.size()));
  std::copy(text.begin(), text.end(), buffer.begin());
  DWORD length = static_cast<DWORD>(text.size());
  SecureClear(text);
  const bool ok = CryptEncrypt(key.get(), 0, TRUE, 0, buffer.data(), &length,
                               static_cast<DWORD>(buffer.size())) != FALSE;
  if (!ok) {
    const int32_t code = lastErrorCode();
    SecureClear(buffer);
    return cspFail(kOperation, 3, u"CryptEncrypt", code);
  }
  buffer.resize(length);
  reverseBytes(buffer.size(), buffer.data());
  cipher = encodeWideBase64(buffer);
  return 0;
}

int CSPOperator::decryptData(const OptText& container, const OptText& cipher, OptText& plain) {
  constexpr char16_t kOperation[] = u"decryptData";
  if (isEmptyText(container) || isEmptyText(cipher)) return cspFail(kOperation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  plain = std::u16string();
  ProvHandle prov;
  if (!OpenContainer(prov, *container, provider_)) {
    return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  }
  KeyHandle key;
  if (!CryptGetUserKey(prov.get(), AT_KEYEXCHANGE, key.out())) {
    return cspFailLast(kOperation, 2, u"CryptGetUserKey");
  }
  std::optional<Bytes> value = decodeWideBase64(*cipher);
  if (!value || value->empty()) return cspFail(kOperation, 0, kBadBase64, 0);
  reverseBytes(value->size(), value->data());
  DWORD length = static_cast<DWORD>(value->size());
  if (!CryptDecrypt(key.get(), 0, TRUE, 0, value->data(), &length)) {
    return cspFailLast(kOperation, 3, u"CryptDecrypt");
  }
  std::string text(value->begin(), value->begin() + length);
  SecureClear(*value);
  text.resize(std::min(text.size(), text.find('\0')));  // read as a NUL-terminated text
  plain = codePageToWide(text);
  SecureClear(text);
  return 0;
}

}  // namespace keyhold
