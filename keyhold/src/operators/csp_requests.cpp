// RSA key pairs in a container of the operator's provider and the PKCS#10
// requests signed with them.
#include <string>

#include "base64.h"
#include "contact_email.h"
#include "container_names.h"
#include "operators/csp_fail.h"
#include "operators/csp_operator.h"
#include "pkcs10_request.h"
#include "rsa_structures.h"

namespace keyhold {
namespace {

constexpr char16_t kMd5[] = u"1.2.840.113549.2.5";
constexpr char16_t kRsaPublicKey[] = u"1.2.840.113549.1.1.1";

std::u16string DigestOid(const std::u16string& digest) {
  if (digest.empty() || digest == u"md5") return kMd5;
  if (digest == u"sha1") return u"1.3.14.3.2.26";
  if (digest == u"sha256") return u"2.16.840.1.101.3.4.2.1";
  return digest;
}

std::u16string SignatureOid(const std::u16string& algorithm) {
  if (algorithm.empty() || algorithm == u"md5") return u"1.2.840.113549.1.1.4";
  if (algorithm == u"sha1") return u"1.2.840.113549.1.1.5";
  if (algorithm == u"sha256") return u"1.2.840.113549.1.1.11";
  return algorithm;
}

bool ValidKeySize(int32_t size) {
  return size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096;
}

std::string Narrow(const std::u16string& ascii) {
  std::string out;
  for (char16_t c : ascii) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The common body of genContainerP10 and genP10 once the container name is
// known: key pair, request, Base64 of the request.
int MakeRsaRequest(const char16_t* operation, const std::u16string& provider,
                          const std::u16string& container, const RsaRequestArgs& args,
                          const Bytes& subject, std::u16string& requestText) {
  ProvHandle prov;
  if (int step = acquireOrCreateContainer(prov, container, provider); step != 0) {
    return cspFailLast(operation, step, u"CryptAcquireContext");
  }
  const DWORD keySpec = args.sign ? AT_SIGNATURE : AT_KEYEXCHANGE;
  DWORD flags = static_cast<DWORD>(args.keySize) << 16;
  if (args.exportable) flags |= CRYPT_EXPORTABLE;
  if (args.protect) flags |= CRYPT_FORCE_KEY_PROTECTION_HIGH;
  KeyHandle key;
  if (!CryptGenKey(prov.get(), keySpec, flags, key.out())) {
    return cspFailLast(operation, 4, u"CryptGenKey");
  }
  std::optional<Bytes> blob = exportKeyBlob(key.get(), PUBLICKEYBLOB);
  if (!blob) return cspFailLast(operation, 5, u"CryptExportKey");
  std::optional<std::pair<Bytes, Bytes>> parts = rsaPublicKeyFromBlob(*blob);
  if (!parts) return cspFail(operation, 5, u"CryptExportKey", resultCode(NTE_BAD_KEY));
  const Bytes rsaKey = rsaPublicKeyToDer(parts->second);

  const std::u16string keyAlgorithm =
      args.publicKeyAlgorithm->empty() ? std::u16string(kRsaPublicKey) : *args.publicKeyAlgorithm;
  std::optional<std::vector<int>> keyArcs = oidTextToArcs(keyAlgorithm);
  std::optional<std::vector<int>> signatureArcs = oidTextToArcs(SignatureOid(*args.signatureAlgorithm));
  if (!keyArcs || !signatureArcs) return cspFail(operation, 0, kParamFail, 0);
  std::optional<Bytes> spki = publicKeyInfo(*keyArcs, rsaKey);
  const std::string email = contactEmailAddress();
  std::optional<Bytes> info = spki ? requestInfo(subject, *spki, &email) : std::nullopt;
  if (!info) return cspFail(operation, 0, kParamFail, 0);

  const ALG_ID digest = CertOIDToAlgId(Narrow(DigestOid(*args.digest)).c_str());
  HashHandle hash;
  if (!CryptCreateHash(prov.get(), digest, 0, 0, hash.out())) {
    return cspFailLast(operation, 6, u"CryptCreateHash");
  }
  if (!CryptHashData(hash.get(), info->data(), static_cast<DWORD>(info->size()), 0)) {
    return cspFailLast(operation, 7, u"CryptHashData");
  }
  // An exchange-key request is signed with the exchange key that was made:
  // a new container holds no other key.
  std::optional<Bytes> signature = signHash(hash.get(), keySpec);
  if (!signature) return cspFailLast(operation, 8, u"CryptSignHash");
  reverseBytes(signature->size(), signature->data());
  std::optional<Bytes> request = signedRequest(*info, *signatureArcs, *signature);
  if (!request) return cspFail(operation, 0, kParamFail, 0);
  requestText = encodeWideBase64(*request);
  return 0;
}

}  // namespace

int CSPOperator::genContainerP10(const RsaRequestArgs& args, std::vector<std::u16string>& result) {
  constexpr char16_t kOperation[] = u"genContainerP10";
  if (!args.dn || !args.digest || !args.publicKeyAlgorithm || !args.signatureAlgorithm) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  if (!ValidKeySize(args.keySize)) return cspFail(kOperation, 1, u"KeySize is illegality", 0);
  std::optional<Bytes> subject = requestSubject(*args.dn);
  if (!subject) return cspFail(kOperation, 0, kParamFail, 0);
  std::u16string container = newContainerName();
  if (container.empty()) return cspFail(kOperation, 3, u"CoCreateGuid", resultCode(E_FAIL));
  Bytes saved = containerNameToFileBytes(container);
  saveTempContainerName(kCspContainerKind, saved.data(), saved.size());
  std::u16string request;
  if (MakeRsaRequest(kOperation, provider_, container, args, *subject, request) != 0) return 1;
  result = {container, request};
  return 0;
}

int CSPOperator::genP10(const OptText& container, const RsaRequestArgs& args, OptText& request) {
  constexpr char16_t kOperation[] = u"genP10";
  if (!args.dn || !args.digest || !args.publicKeyAlgorithm || !args.signatureAlgorithm ||
      isEmptyText(container)) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  if (!ValidKeySize(args.keySize)) return cspFail(kOperation, 1, u"KeySize is illegality", 0);
  std::optional<Bytes> subject = requestSubject(*args.dn);
  if (!subject) return cspFail(kOperation, 0, kParamFail, 0);
  Bytes saved = containerNameToFileBytes(*container);
  saveTempContainerName(kCspContainerKind, saved.data(), saved.size());
  request = std::u16string();
  std::u16string text;
  if (MakeRsaRequest(kOperation, provider_, *container, args, *subject, text) != 0) return 1;
  request = std::move(text);
  return 0;
}

}  // namespace keyhold
