// Signing and verifying with a container's SM2 signing key (SM3 digest by
// the token, with the Z value on request), encrypting to its encryption key
// and decrypting with it.
#include <cstring>

#include "base64.h"
#include "operators/skf_operator.h"
#include "operators/skf_support.h"
#include "sm2_structures.h"

namespace keyhold {
namespace {

constexpr size_t kCipherArea = 314;
constexpr skf::ULONG kCipherRoom = 150;  // what the cipher area leaves for the cipher bytes

skf::ECCCIPHERBLOB* CipherBlob(Bytes& area) {
  return reinterpret_cast<skf::ECCCIPHERBLOB*>(area.data());
}

}  // namespace

int SKFOperator::signData(bool dataIsBase64, const TextArg& container, const TextArg& data,
                          const TextArg& userId, bool useZ,
                          std::optional<std::u16string>& signature) {
  const char16_t* op = dataIsBase64 ? u"signDataOfBytesBase64" : u"signData";
  if (!filled(container) || !filled(data)) return skfFail(op, 0, u"Param fail");
  signature = std::u16string();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CloseContainer, Skf::ExportPublicKey, Skf::DigestInit,
                  Skf::DigestUpdate, Skf::DigestFinal, Skf::ECCSignData},
                 fns, error)) {
    return skfFail(op, 0, u"GETADDRESS", recordResult(error));
  }
  lookUpOptionalSkf(vendorModule_.get(), {Skf::CloseHandle}, fns);
  std::string name = toToken(*container);
  SkfContainer handle = heldContainer(fns);
  skf::ECCPUBLICKEYBLOB publicKey;
  if (openContainerKey(op, fns, name, true, handle, publicKey) != 0) return 1;
  SkfDigest hash = heldDigest(fns);
  auto fail = [&](int step, const char16_t* message, uint32_t code) {
    hash.reset();
    handle.reset();
    return skfFail(op, step, message, code);
  };
  std::optional<Bytes> id;
  if (useZ) {
    id = userIdForDigest(userId.value_or(std::u16string()));
    if (!id) return fail(0, u"Base64 data format is illegal", 0);
  }
  if (uint32_t rc = recordResult(startSm3(fns, device_.get(), useZ ? &publicKey : nullptr, id ? &*id : nullptr,
                                  hash));
      rc != 0) {
    return fail(3, u"DigestInit", rc);
  }
  Bytes bytes;
  if (dataIsBase64) {
    std::optional<Bytes> decoded = decodeWideBase64(*data);
    if (!decoded || decoded->empty()) return fail(0, u"Base64 data format is illegal", 0);
    bytes = std::move(*decoded);
  } else {
    bytes = ToBytes(toToken(*data));
  }
  if (uint32_t rc = recordResult(fns.DigestUpdate(hash.get(), bytes.data(), static_cast<skf::ULONG>(bytes.size())));
      rc != 0) {
    return fail(4, u"DigestUpdate", rc);
  }
  uint8_t digest[128] = {};
  skf::ULONG digestLength = sizeof digest;
  if (uint32_t rc = recordResult(fns.DigestFinal(hash.get(), digest, &digestLength)); rc != 0) {
    return fail(5, u"DigestFinal", rc);
  }
  hash.reset();
  digestLength = std::min<skf::ULONG>(digestLength, sizeof digest);
  skf::ECCSIGNATUREBLOB blob;
  std::memset(&blob, 0, sizeof blob);
  if (uint32_t rc = recordResult(fns.ECCSignData(handle.get(), digest, digestLength, &blob)); rc != 0) {
    return fail(6, u"ECCSignData", rc);
  }
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(op, 7, u"CloseContainer", rc);
  }
  keyhold::ECCSIGNATUREBLOB kit;
  std::memcpy(&kit, &blob, sizeof kit);
  std::optional<Bytes> der = sm2SignatureToDer(kit);
  if (!der) return skfFail(op, 6, u"ECCSignData", 0);
  signature = encodeWideBase64(*der);
  return 0;
}

int SKFOperator::verifySignData(const TextArg& container, const TextArg& data,
                                const TextArg& signature, const TextArg& userId, bool useZ,
                                VARIANT_BOOL& valid) {
  constexpr char16_t kOp[] = u"verifySignData";
  if (!filled(container) || !filled(data) || !filled(signature)) {
    return skfFail(kOp, 0, u"Param fail");
  }
  std::optional<Bytes> der = decodeWideBase64(*signature);
  if (!der || der->empty()) return skfFail(kOp, 0, u"Base64 data format is illegal");
  std::optional<keyhold::ECCSIGNATUREBLOB> parsed = sm2SignatureFromDer(der->data(), der->size());
  if (!parsed) return skfFail(kOp, 0, u"Sign Data'format is illegal");
  skf::ECCSIGNATUREBLOB blob;
  std::memcpy(&blob, &*parsed, sizeof blob);
  valid = VARIANT_FALSE;
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CloseContainer, Skf::ExportPublicKey, Skf::ECCVerify,
                  Skf::DigestInit, Skf::DigestUpdate, Skf::DigestFinal},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  lookUpOptionalSkf(vendorModule_.get(), {Skf::CloseHandle}, fns);
  std::string name = toToken(*container);
  SkfContainer handle = heldContainer(fns);
  skf::ECCPUBLICKEYBLOB publicKey;
  if (openContainerKey(kOp, fns, name, true, handle, publicKey) != 0) return 1;
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 3, u"CloseContainer", rc);
  }
  std::optional<Bytes> id;
  if (useZ) {
    id = userIdForDigest(userId.value_or(std::u16string()));
    if (!id) return skfFail(kOp, 0, u"Base64 data format is illegal");
  }
  SkfDigest hash = heldDigest(fns);
  if (uint32_t rc = recordResult(startSm3(fns, device_.get(), useZ ? &publicKey : nullptr, id ? &*id : nullptr,
                                  hash));
      rc != 0) {
    return skfFail(kOp, 3, u"DigestInit", rc);
  }
  Bytes bytes = ToBytes(toToken(*data));
  uint32_t rc = recordResult(fns.DigestUpdate(hash.get(), bytes.data(), static_cast<skf::ULONG>(bytes.size())));
  if (rc != 0) {
    hash.reset();
    return skfFail(kOp, 4, u"DigestUpdate", rc);
  }
  uint8_t digest[128] = {};
  skf::ULONG digestLength = sizeof digest;
  rc = recordResult(fns.DigestFinal(hash.get(), digest, &digestLength));
  hash.reset();
  if (rc != 0) return skfFail(kOp, 5, u"DigestFinal", rc);
  digestLength = std::min<skf::ULONG>(digestLength, sizeof digest);
  if (uint32_t rc2 = recordResult(fns.ECCVerify(device_.get(), &publicKey, digest, digestLength, &blob));
      rc2 != 0) {
    return skfFail(kOp, 6, u"ECCVerify", rc2);
  }
  valid = VARIANT_TRUE;
  return 0;
}

int SKFOperator::encryptData(const TextArg& container, const TextArg& plain,
                             std::optional<std::u16string>& cipher) {
  constexpr char16_t kOp[] = u"encryptData";
  if (!filled(container) || !filled(plain)) return skfFail(kOp, 0, u"Param fail");
  cipher = std::u16string();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CloseContainer, Skf::ExportPublicKey,
                  Skf::ExtECCEncrypt},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::string name = toToken(*container);
  SkfContainer handle = heldContainer(fns);
  skf::ECCPUBLICKEYBLOB publicKey;
  if (openContainerKey(kOp, fns, name, false, handle, publicKey) != 0) return 1;
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 3, u"CloseContainer", rc);
  }
  std::string bytes = toToken(*plain);
  // The cipher area has room for this much; a longer text is not sent.
  if (bytes.size() > kCipherRoom) return skfFail(kOp, 4, u"Data is too long");
  Bytes area(kCipherArea, 0);
  CipherBlob(area)->CipherLen = kCipherRoom;
  if (uint32_t rc = recordResult(fns.ExtECCEncrypt(device_.get(), &publicKey,
                                           reinterpret_cast<skf::BYTE*>(bytes.data()),
                                           static_cast<skf::ULONG>(bytes.size()), CipherBlob(area)));
      rc != 0) {
    return skfFail(kOp, 4, u"ExtECCEncrypt", rc);
  }
  const skf::ECCCIPHERBLOB* blob = CipherBlob(area);
  if (blob->CipherLen > kCipherRoom) return skfFail(kOp, 4, u"ExtECCEncrypt", 0);
  Sm2Cipher parts;
  std::memcpy(parts.XCoordinate, blob->XCoordinate, 64);
  std::memcpy(parts.YCoordinate, blob->YCoordinate, 64);
  std::memcpy(parts.HASH, blob->HASH, 32);
  parts.Cipher.assign(blob->Cipher, blob->Cipher + blob->CipherLen);
  std::optional<Bytes> der = sm2CipherToDer(parts);
  if (!der) return skfFail(kOp, 4, u"ExtECCEncrypt", 0);
  cipher = encodeWideBase64(*der);
  return 0;
}

int SKFOperator::decryptData(const TextArg& container, const TextArg& cipher,
                             std::optional<std::u16string>& plain) {
  constexpr char16_t kOp[] = u"decryptData";
  if (!filled(container) || !filled(cipher)) return skfFail(kOp, 0, u"Param fail");
  std::optional<Bytes> der = decodeWideBase64(*cipher);
  if (!der || der->empty()) return skfFail(kOp, 0, u"Base64 data format is illegal");
  std::optional<Sm2Cipher> parts = sm2CipherFromDer(der->data(), der->size());
  if (!parts || parts->Cipher.empty() || parts->Cipher.size() > kCipherRoom) {
    return skfFail(kOp, 0, u"EncryptedData'format is llegality");
  }
  Bytes area(kCipherArea, 0);
  skf::ECCCIPHERBLOB* blob = CipherBlob(area);
  std::memcpy(blob->XCoordinate, parts->XCoordinate, 64);
  std::memcpy(blob->YCoordinate, parts->YCoordinate, 64);
  std::memcpy(blob->HASH, parts->HASH, 32);
  blob->CipherLen = static_cast<skf::ULONG>(parts->Cipher.size());
  std::memcpy(blob->Cipher, parts->Cipher.data(), parts->Cipher.size());
  plain = std::u16string();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::OpenContainer, Skf::CloseContainer, Skf::ECCDecrypt},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::string name = toToken(*container);
  SkfContainer handle = heldContainer(fns);
  if (uint32_t rc = openContainer(fns, name, handle); rc != 0) {
    return skfFail(kOp, 1, u"OpenContainer", rc);
  }
  Bytes out(blob->CipherLen, 0);
  skf::ULONG length = blob->CipherLen;
  if (uint32_t rc = recordResult(fns.ECCDecrypt(handle.get(), blob, out.data(), &length)); rc != 0) {
    handle.reset();
    return skfFail(kOp, 2, u"ECCDecrypt", rc);
  }
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    SecureClear(out);
    return skfFail(kOp, 3, u"CloseContainer", rc);
  }
  out.resize(std::min<size_t>(out.size(), length));
  plain = fromToken(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
  SecureClear(out);
  return 0;
}

}  // namespace keyhold
