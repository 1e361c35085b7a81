#include "pkcs10_request.h"

#include <memory>

#include "der_codec.h"
#include "dn_der.h"
#include "dn_text.h"

namespace keyhold {
namespace {

struct DerBufferDeleter {
  void operator()(DerBuffer* buffer) const { derBufferFree(buffer); }
};
using DerBufferPtr = std::unique_ptr<DerBuffer, DerBufferDeleter>;

std::optional<Bytes> Finished(const DerBufferPtr& writer, bool ok) {
  if (!ok || derBufferOpenCount(writer.get()) != 0) return std::nullopt;
  const uint8_t* data = derBufferData(writer.get());
  return Bytes(data, data + derBufferLength(writer.get()));
}

int Bits(const Bytes& bytes) { return static_cast<int>(bytes.size() * 8); }
int Size(const Bytes& bytes) { return static_cast<int>(bytes.size()); }

}  // namespace

std::optional<Bytes> requestSubject(std::u16string_view dn) {
  std::vector<DnPair> pairs = splitDistinguishedName(dn);
  if (pairs.empty()) return Bytes{0x30, 0x00};
  return dnToDer(pairs);
}

std::optional<Bytes> publicKeyInfo(const std::vector<int>& algorithm, const Bytes& key) {
  if (algorithm.size() < 2 || key.size() > 0x0FFFFFFF) return std::nullopt;
  DerBufferPtr writer(derBufferNew());
  if (!writer) return std::nullopt;
  bool ok = derPrintf(writer.get(), "{{On}", algorithm.data(), static_cast<int>(algorithm.size())) >= 0 &&
            derPrintf(writer.get(), "B}", key.data(), Bits(key)) >= 0;
  return Finished(writer, ok);
}

std::optional<Bytes> requestInfo(const Bytes& subject, const Bytes& spki, const std::string* email) {
  static const int kEmailAddress[] = {1, 2, 840, 113549, 1, 9, 1};
  DerBufferPtr writer(derBufferNew());
  if (!writer) return std::nullopt;
  bool ok = derPrintf(writer.get(), "{i", 0) >= 0 &&
            derPrintf(writer.get(), "A", subject.data(), Size(subject)) >= 0 &&
            derPrintf(writer.get(), "A", spki.data(), Size(spki)) >= 0;
  if (ok && email) {
    ok = derPrintf(writer.get(), "T{{O", 0, 0x80, kEmailAddress, 7) >= 0 &&
         derPrintf(writer.get(), "[a]}}", email->data(), static_cast<int>(email->size())) >= 0;
  }
  ok = ok && derPrintf(writer.get(), "}") >= 0;
  return Finished(writer, ok);
}

std::optional<Bytes> signedRequest(const Bytes& info, const std::vector<int>& signatureAlgorithm,
                                   const Bytes& signature) {
  if (signatureAlgorithm.size() < 2 || signature.size() > 0x0FFFFFFF) return std::nullopt;
  DerBufferPtr writer(derBufferNew());
  if (!writer) return std::nullopt;
  bool ok = derPrintf(writer.get(), "{A{On}B}", info.data(), Size(info), signatureAlgorithm.data(),
                      static_cast<int>(signatureAlgorithm.size()), signature.data(), Bits(signature)) >= 0;
  return Finished(writer, ok);
}

}  // namespace keyhold
