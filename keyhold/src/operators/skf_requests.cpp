// SM2 key pairs generated in token containers and the PKCS#10 requests
// signed by them inside the token (SM3, with the Z value on request).
#include <cstring>

#include "base64.h"
#include "container_names.h"
#include "operators/skf_operator.h"
#include "operators/skf_support.h"
#include "pkcs10_request.h"
#include "sm2_structures.h"

namespace keyhold {
namespace {

static_assert(sizeof(skf::ECCPUBLICKEYBLOB) == sizeof(keyhold::ECCPUBLICKEYBLOB));
static_assert(sizeof(skf::ECCSIGNATUREBLOB) == sizeof(keyhold::ECCSIGNATUREBLOB));

const std::vector<int> kSm2WithSm3 = {1, 2, 156, 10197, 1, 501};

keyhold::ECCPUBLICKEYBLOB KitBlob(const skf::ECCPUBLICKEYBLOB& blob) {
  keyhold::ECCPUBLICKEYBLOB out;
  std::memcpy(&out, &blob, sizeof out);
  return out;
}

}  // namespace

// Builds the request in an open container and closes it. Every failure
// closes the container (its result dropped) and is recorded under `op`.
struct SKFOperator::RequestBuilder {
  static int buildRequest(SKFOperator& self, const char16_t* op, const SkfFunctions& fns,
                          SkfContainer& container, const std::u16string& dn,
                          const std::u16string& userId, bool useZ, std::u16string& request) {
    auto fail = [&](int step, const char16_t* message, uint32_t code) {
      container.reset();
      return skfFail(op, step, message, code);
    };
    skf::ECCPUBLICKEYBLOB publicKey;
    std::memset(&publicKey, 0, sizeof publicKey);
    if (uint32_t rc = self.recordResult(fns.GenECCKeyPair(container.get(), skf::SGD_SM2_1, &publicKey)); rc != 0) {
      return fail(2, u"GenECCKeyPair", rc);
    }
    Bytes spki = sm2PublicKeyToSpki(KitBlob(publicKey));
    std::optional<Bytes> subject = requestSubject(dn);
    std::optional<Bytes> info;
    if (subject) info = requestInfo(*subject, spki, nullptr);
    if (!info) return fail(0, u"Param fail", 0);
    std::optional<Bytes> id;
    if (useZ) {
      id = userIdForDigest(userId);
      if (!id) return fail(0, u"Base64 data format is illegal", 0);
    }
    SkfDigest hash = heldDigest(fns);
    if (uint32_t rc = self.recordResult(startSm3(fns, self.device_.get(), useZ ? &publicKey : nullptr,
                                         id ? &*id : nullptr, hash));
        rc != 0) {
      return fail(3, u"DigestInit", rc);
    }
    uint8_t digest[128] = {};
    skf::ULONG digestLength = sizeof digest;
    uint32_t rc = self.recordResult(fns.Digest(hash.get(), info->data(), static_cast<skf::ULONG>(info->size()),
                                       digest, &digestLength));
    hash.reset();
    if (rc != 0) return fail(4, u"Digest", rc);
    digestLength = std::min<skf::ULONG>(digestLength, sizeof digest);
    skf::ECCSIGNATUREBLOB signature;
    std::memset(&signature, 0, sizeof signature);
    if (uint32_t rc2 = self.recordResult(fns.ECCSignData(container.get(), digest, digestLength, &signature));
        rc2 != 0) {
      return fail(5, u"ECCSignData", rc2);
    }
    if (uint32_t rc2 = self.recordResult(container.close()); rc2 != 0) {
      return skfFail(op, 1, u"CloseContainer", rc2);
    }
    keyhold::ECCSIGNATUREBLOB kitSignature;
    std::memcpy(&kitSignature, &signature, sizeof kitSignature);
    std::optional<Bytes> signatureDer = sm2SignatureToDer(kitSignature);
    if (!signatureDer) return skfFail(op, 5, u"ECCSignData", 0);
    std::optional<Bytes> der = signedRequest(*info, kSm2WithSm3, *signatureDer);
    if (!der) return skfFail(op, 5, u"ECCSignData", 0);
    request = encodeWideBase64(*der);
    return 0;
  }
};

int SKFOperator::genContainer(std::optional<std::u16string>& name) {
  constexpr char16_t kOp[] = u"genContainerP10";
  name = std::u16string();
  std::u16string fresh = newContainerName();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::CreateContainer, Skf::CloseContainer}, fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::string text = toToken(fresh);
  if (createClosedContainer(kOp, text, fns, 1) != 0) return 1;
  name = fresh;
  return 0;
}

int SKFOperator::genContainerP10(const TextArg& dn, const TextArg& userId, bool useZ,
                                 TextList& result) {
  constexpr char16_t kOp[] = u"genContainerP10";
  if (!present(dn) || !present(userId)) return skfFail(kOp, 0, u"Param fail");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::CreateContainer, Skf::CloseContainer, Skf::DigestInit, Skf::Digest,
                  Skf::GenECCKeyPair, Skf::ECCSignData},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  lookUpOptionalSkf(vendorModule_.get(), {Skf::CloseHandle}, fns);
  std::u16string name = newContainerName();
  Bytes file = containerNameToFileBytes(name);
  saveTempContainerName(kSkfContainerKind, file.data(), file.size());
  std::string text = toToken(name);
  SkfContainer container = heldContainer(fns);
  if (uint32_t rc = createContainerIn(fns, text, container); rc != 0) {
    return skfFail(kOp, 1, u"CreateContainer", rc);
  }
  std::u16string request;
  if (RequestBuilder::buildRequest(*this, kOp, fns, container, *dn, *userId, useZ, request) != 0) {
    return 1;
  }
  result = {name, request};
  return 0;
}

int SKFOperator::genP10(const TextArg& container, const TextArg& dn, const TextArg& userId,
                        bool useZ, std::optional<std::u16string>& request) {
  constexpr char16_t kOp[] = u"genP10";
  if (!filled(container) || !present(dn)) return skfFail(kOp, 0, u"Param fail");
  Bytes file = containerNameToFileBytes(*container);
  saveTempContainerName(kSkfContainerKind, file.data(), file.size());
  request = std::u16string();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CreateContainer, Skf::CloseContainer, Skf::DigestInit,
                  Skf::Digest, Skf::GenECCKeyPair, Skf::ECCSignData},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  lookUpOptionalSkf(vendorModule_.get(), {Skf::CloseHandle}, fns);
  std::string text = toToken(*container);
  SkfContainer handle = heldContainer(fns);
  if (openContainer(fns, text, handle) != 0) {
    if (uint32_t rc = createContainerIn(fns, text, handle); rc != 0) {
      return skfFail(kOp, 1, u"CreateContainer", rc);
    }
  }
  std::u16string built;
  if (RequestBuilder::buildRequest(*this, kOp, fns, handle, *dn, userId.value_or(std::u16string()),
                                   useZ, built) != 0) {
    return 1;
  }
  request = built;
  return 0;
}

int SKFOperator::genContainerECCKeyPair(const TextArg& container, TextList& result) {
  constexpr char16_t kOp[] = u"genContainerECCKeyPair";
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::OpenContainer, Skf::CreateContainer, Skf::CloseContainer,
                  Skf::GenECCKeyPair},
                 fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::u16string name;
  if (filled(container)) {
    name = *container;
    TextList existing;
    if (listContainersOf(u"listContainer", existing) != 0) return 1;
    for (const std::u16string& listed : existing) {
      if (listed == name) {
        if (deleteContainerNamed(u"deleteContainer", name) != 0) return 1;
        break;
      }
    }
  } else {
    name = newContainerName();
  }
  Bytes file = containerNameToFileBytes(name);
  saveTempContainerName(kSkfContainerKind, file.data(), file.size());
  std::string text = toToken(name);
  SkfContainer handle = heldContainer(fns);
  if (uint32_t rc = createContainerIn(fns, text, handle); rc != 0) {
    return skfFail(kOp, 2, u"CreateContainer", rc);
  }
  skf::ECCPUBLICKEYBLOB publicKey;
  std::memset(&publicKey, 0, sizeof publicKey);
  if (uint32_t rc = recordResult(fns.GenECCKeyPair(handle.get(), skf::SGD_SM2_1, &publicKey)); rc != 0) {
    handle.reset();
    return skfFail(kOp, 3, u"GenECCKeyPair", rc);
  }
  Bytes point = sm2PublicKeyToPoint(KitBlob(publicKey));
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 4, u"CloseContainer", rc);
  }
  result = {name, encodeWideBase64(point)};
  return 0;
}

}  // namespace keyhold
