// Certificates and enveloped encryption keys into token containers, and a
// container's certificates out.
#include <cstring>

#include "base64.h"
#include "container_names.h"
#include "operators/skf_envelope_blob.h"
#include "operators/skf_operator.h"
#include "operators/skf_support.h"
#include "sm2_structures.h"

namespace keyhold {
namespace {

constexpr uint32_t kMaxCertificate = 1u << 20;

// The container an import works on: the given name, else the one the last
// request remembered. `takeFile`: the name is also taken out of the file.
std::u16string ChooseContainer(const std::u16string& given, bool takeFile) {
  if (!given.empty()) return given;
  std::u16string name = containerNameFromFileBytes(loadTempContainerName(kSkfContainerKind));
  if (takeFile && !name.empty()) saveTempContainerName(kSkfContainerKind, nullptr, 0);
  return name;
}

std::optional<Bytes> CertificateDer(const std::u16string& text) {
  std::optional<Bytes> der = decodeWideBase64(certTextToDer(text));
  if (!der || der->empty()) return std::nullopt;
  return der;
}

}  // namespace

int SKFOperator::importEnveloped(const char16_t* operation, void* container,
                                 const std::u16string& enveloped) {
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::ImportECCKeyPair}, fns, error)) {
    return skfFail(operation, 0, u"GETADDRESS", recordResult(error));
  }
  std::optional<Bytes> der = decodeWideBase64(enveloped);
  if (!der || der->empty()) return skfFail(operation, 0, u"Base64 data format is illegal");
  std::optional<Sm2EnvelopedKey> key = sm2EnvelopedKeyFromDer(der->data(), der->size());
  std::optional<Bytes> blob;
  if (key) blob = envelopedKeyBlob(*key);
  if (!blob) return skfFail(operation, 2, u"Have no right of EncPriKeyEnvelop");
  auto* envelope = reinterpret_cast<skf::ENVELOPEDKEYBLOB*>(blob->data());
  uint32_t rc = recordResult(fns.ImportECCKeyPair(container, envelope));
  if (rc != 0) {
    // Some tokens read the coordinates from the first half of their fields.
    alsoLeftAligned(*blob);
    rc = recordResult(fns.ImportECCKeyPair(container, envelope));
  }
  SecureClear(*blob);
  if (rc != 0) return skfFail(operation, 3, u"ImportECCKeyPair", rc);
  return 0;
}

int SKFOperator::openImportContainer(const char16_t* operation, std::u16string name,
                                     const SkfFunctions& fns, SkfContainer& handle) {
  if (name.empty()) {
    name = newContainerName();
    std::string fresh = toToken(name);
    if (createClosedContainer(operation, fresh, fns, 1) != 0) return 1;
  }
  std::string text = toToken(name);
  if (uint32_t rc = openContainer(fns, text, handle); rc != 0) {
    return skfFail(operation, 1, u"OpenContainer", rc);
  }
  return 0;
}

int SKFOperator::importSignX509Cert(const TextArg& container, const TextArg& certificate) {
  constexpr char16_t kOp[] = u"importSignX509Cert";
  if (!present(container) || !filled(certificate)) return skfFail(kOp, 0, u"Param fail");
  std::u16string name = ChooseContainer(*container, false);
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CloseContainer, Skf::ExportPublicKey,
                  Skf::ImportCertificate},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::string text = toToken(name);
  SkfContainer handle = heldContainer(fns);
  skf::ECCPUBLICKEYBLOB publicKey;
  if (openContainerKey(kOp, fns, text, true, handle, publicKey, u"SKF_ExportPublicKey") != 0) return 1;
  auto fail = [&](int step, const char16_t* message, uint32_t code) {
    handle.reset();
    return skfFail(kOp, step, message, code);
  };
  std::optional<Bytes> der = CertificateDer(*certificate);
  if (!der) return fail(0, u"Base64 data format is illegal", 0);
  std::optional<std::array<uint8_t, 64>> key = certificateSm2Key(*der);
  if (!key || !keyMatchesBlob(*key, publicKey)) return fail(2, u"Have no pubkey to match", 0);
  if (uint32_t rc = recordResult(fns.ImportCertificate(handle.get(), 1, der->data(),
                                               static_cast<skf::ULONG>(der->size())));
      rc != 0) {
    return fail(3, u"ImportCertificate", rc);
  }
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 4, u"CloseContainer", rc);
  }
  return 0;
}

int SKFOperator::importEncSM2EnvelopedKey(const TextArg& container, const TextArg& enveloped) {
  constexpr char16_t kOp[] = u"importEncSM2EnvelopedKey";
  if (!present(container) || !filled(enveloped)) return skfFail(kOp, 0, u"Param fail");
  std::u16string name = ChooseContainer(*container, true);
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::CreateContainer, Skf::OpenContainer, Skf::CloseContainer,
                  Skf::ImportECCKeyPair},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  SkfContainer handle = heldContainer(fns);
  if (openImportContainer(kOp, std::move(name), fns, handle) != 0) return 1;
  if (importEnveloped(kOp, handle.get(), *enveloped) != 0) return 1;
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 4, u"CloseContainer", rc);
  }
  return 0;
}

int SKFOperator::importEncX509Cert(const TextArg& container, const TextArg& certificate,
                                   const TextArg& enveloped) {
  constexpr char16_t kOp[] = u"importEncX509Cert";
  if (!present(container) || !filled(certificate) || !filled(enveloped)) {
    return skfFail(kOp, 0, u"Param fail");
  }
  std::u16string name = ChooseContainer(*container, true);
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::CreateContainer, Skf::OpenContainer, Skf::CloseContainer,
                  Skf::ImportECCKeyPair, Skf::ExportPublicKey, Skf::ImportCertificate},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  SkfContainer handle = heldContainer(fns);
  if (openImportContainer(kOp, std::move(name), fns, handle) != 0) return 1;
  auto fail = [&](int step, const char16_t* message, uint32_t code) {
    handle.reset();
    return skfFail(kOp, step, message, code);
  };
  if (importEnveloped(kOp, handle.get(), *enveloped) != 0) return 1;
  skf::ECCPUBLICKEYBLOB publicKey;
  if (uint32_t rc = exportPublicKey(fns, handle, false, publicKey); rc != 0) {
    return fail(4, u"SKF_ExportPublicKey", rc);
  }
  std::optional<Bytes> der = CertificateDer(*certificate);
  if (!der) return fail(0, u"Base64 data format is illegal", 0);
  std::optional<std::array<uint8_t, 64>> key = certificateSm2Key(*der);
  if (!key || !keyMatchesBlob(*key, publicKey)) return fail(5, u"Have no pubkey to match", 0);
  if (uint32_t rc = recordResult(fns.ImportCertificate(handle.get(), 0, der->data(),
                                               static_cast<skf::ULONG>(der->size())));
      rc != 0) {
    return fail(6, u"ImportCertificate", rc);
  }
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 7, u"CloseContainer", rc);
  }
  return 0;
}

int SKFOperator::exportX509Cert(bool sign, const TextArg& container,
                                std::optional<std::u16string>& certificate) {
  const char16_t* op = sign ? u"exportSignX509Cert" : u"exportEncX509Cert";
  if (!filled(container)) return skfFail(op, 0, u"Param fail");
  certificate = std::u16string();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CloseContainer, Skf::ExportCertificate}, fns, error)) {
    return skfFail(op, 0, u"GETADDRESS", recordResult(error));
  }
  std::string text = toToken(*container);
  SkfContainer handle = heldContainer(fns);
  if (uint32_t rc = openContainer(fns, text, handle); rc != 0) {
    return skfFail(op, 1, u"OpenContainer", rc);
  }
  skf::ULONG length = 0;
  uint32_t rc = recordResult(fns.ExportCertificate(handle.get(), sign ? 1 : 0, nullptr, &length));
  Bytes der;
  if (rc == 0 && length > kMaxCertificate) rc = skf::SAR_INDATALENERR;
  if (rc == 0) {
    der.assign(length, 0);
    rc = recordResult(fns.ExportCertificate(handle.get(), sign ? 1 : 0, der.data(), &length));
    der.resize(std::min<size_t>(der.size(), length));
  }
  if (rc != 0) {
    handle.reset();
    return skfFail(op, 2, u"ExportCertificate", rc);
  }
  if (uint32_t rc2 = recordResult(handle.close()); rc2 != 0) {
    return skfFail(op, 3, u"CloseContainer", rc2);
  }
  certificate = encodeWideBase64(der);
  return 0;
}

int SKFOperator::getEnveloped(const TextArg& certificate, int32_t symmetricAlgorithm,
                              const TextArg& encryptedPrivateKey, const TextArg& keyEncryptionKey,
                              std::optional<std::u16string>& enveloped) {
  constexpr char16_t kOp[] = u"getEnveloped";
  if (!filled(certificate) || !filled(encryptedPrivateKey) || !filled(keyEncryptionKey)) {
    return skfFail(kOp, 0, u"Param fail");
  }
  enveloped = std::u16string();
  Sm2EnvelopedKey key;
  if (symmetricAlgorithm == static_cast<int32_t>(skf::SGD_SM1_ECB)) {
    key.algorithm = {1, 2, 156, 10197, 1, 102};
  } else if (symmetricAlgorithm == static_cast<int32_t>(skf::SGD_SMS4_ECB)) {
    key.algorithm = {1, 2, 156, 10197, 1, 104};
  } else {
    return skfFail(kOp, 0, u"Param fail");
  }
  std::optional<Bytes> der = CertificateDer(*certificate);
  std::optional<Bytes> priv = decodeWideBase64(*encryptedPrivateKey);
  std::optional<Bytes> kek = decodeWideBase64(*keyEncryptionKey);
  if (!der || !priv || priv->empty() || !kek || kek->empty()) {
    return skfFail(kOp, 0, u"Base64 data format is illegal");
  }
  std::optional<std::array<uint8_t, 64>> publicKey = certificateSm2Key(*der);
  if (!publicKey) return skfFail(kOp, 0, u"Have no pubkey to match");
  // x, y, hash (32 bytes each), the cipher length (its low byte counts), the cipher.
  if (kek->size() < 100 || kek->size() - 100 < (*kek)[96]) {
    return skfFail(kOp, 0, u"Have no right of EncPriKeyEnvelop");
  }
  std::memcpy(key.cipher.XCoordinate + 32, kek->data(), 32);
  std::memcpy(key.cipher.YCoordinate + 32, kek->data() + 32, 32);
  std::memcpy(key.cipher.HASH, kek->data() + 64, 32);
  key.cipher.Cipher.assign(kek->begin() + 100, kek->begin() + 100 + (*kek)[96]);
  key.publicKey = {0x04};
  key.publicKey.insert(key.publicKey.end(), publicKey->begin(), publicKey->end());
  key.encryptedPrivateKey = std::move(*priv);
  std::optional<Bytes> out = sm2EnvelopedKeyToDer(key);
  if (!out) return skfFail(kOp, 0, u"Have no right of EncPriKeyEnvelop");
  enveloped = encodeWideBase64(*out);
  return 0;
}

}  // namespace keyhold
