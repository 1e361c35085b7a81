#include "pkcs10_request.h"

#include "der_codec.h"
#include "dn_der.h"
#include "dn_text.h"

namespace keyhold {
namespace {

std::optional<Bytes> Finished(der::Writer& writer, bool ok) {
  if (!ok || writer.openCount() != 0) return std::nullopt;
  return writer.Take();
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
  der::Writer writer;
  bool ok = derPrintf(writer, "{{On}", algorithm.data(), static_cast<int>(algorithm.size())) &&
            derPrintf(writer, "B}", key.data(), Bits(key));
  return Finished(writer, ok);
}

std::optional<Bytes> requestInfo(const Bytes& subject, const Bytes& spki, const std::string* email) {
  static const int kEmailAddress[] = {1, 2, 840, 113549, 1, 9, 1};
  der::Writer writer;
  bool ok = derPrintf(writer, "{i", 0) && derPrintf(writer, "A", subject.data(), Size(subject)) &&
            derPrintf(writer, "A", spki.data(), Size(spki));
  if (ok && email) {
    ok = derPrintf(writer, "T{{O", 0, 0x80, kEmailAddress, 7) &&
         derPrintf(writer, "[a]}}", email->data(), static_cast<int>(email->size()));
  }
  ok = ok && derPrintf(writer, "}");
  return Finished(writer, ok);
}

std::optional<Bytes> signedRequest(const Bytes& info, const std::vector<int>& signatureAlgorithm,
                                   const Bytes& signature) {
  if (signatureAlgorithm.size() < 2 || signature.size() > 0x0FFFFFFF) return std::nullopt;
  der::Writer writer;
  bool ok = derPrintf(writer, "{A{On}B}", info.data(), Size(info), signatureAlgorithm.data(),
                      static_cast<int>(signatureAlgorithm.size()), signature.data(), Bits(signature));
  return Finished(writer, ok);
}

}  // namespace keyhold
