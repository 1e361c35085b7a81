#include "cert_field_map.h"

#include "platform/der_cursor.h"

namespace keyhold {
namespace {

// Where an element's contents lie, counted from `base`.
CertField FieldOf(const der::Element& element, const uint8_t* base) {
  return CertField{static_cast<size_t>(element.contents.data() - base), element.contents.size(), true};
}

// Reads the next element into `field`.
bool Required(der::Cursor& cursor, const uint8_t* base, CertField& field) {
  der::Element element;
  if (!cursor.ReadElement(element)) return false;
  field = FieldOf(element, base);
  return true;
}

// Reads the next element into `field` when its identifier is `identifier`.
bool Optional(der::Cursor& cursor, uint8_t identifier, const uint8_t* base, CertField& field) {
  uint8_t next = 0;
  if (!cursor.PeekTag(next) || next != identifier) return true;
  return Required(cursor, base, field);
}

// The fields inside the TBS contents, counted from their first byte.
bool ReadTbsFields(std::span<const uint8_t> tbs, CertFieldMap& map) {
  const uint8_t* base = tbs.data();
  der::Cursor cursor(tbs);
  if (!Optional(cursor, 0xA0, base, map.version)) return false;
  CertField* required[] = {&map.serialNumber, &map.signature, &map.issuer,
                           &map.validity, &map.subject, &map.subjectPublicKeyInfo};
  for (CertField* field : required) {
    if (!Required(cursor, base, *field)) return false;
  }
  if (!Optional(cursor, 0xA1, base, map.issuerUniqueID) || !Optional(cursor, 0xA2, base, map.subjectUniqueID) ||
      !Optional(cursor, 0xA3, base, map.extensions)) {
    return false;
  }
  der::Cursor validity(tbs.subspan(map.validity.offset, map.validity.length));
  return Required(validity, base, map.notBefore) && Required(validity, base, map.notAfter);
}

}  // namespace

std::optional<CertFieldMap> locateCertFields(std::span<const uint8_t> der) {
  if (!der.data()) return std::nullopt;
  der::Cursor whole(der);
  der::Element certificate;
  if (!whole.ReadElement(certificate)) return std::nullopt;
  CertFieldMap map;
  map.certificate = CertField{0, certificate.whole.size(), true};  // identifier, length and contents
  der::Cursor outer(certificate.contents);
  der::Element tbs;
  if (!outer.ReadElement(tbs)) return std::nullopt;
  map.tbs = FieldOf(tbs, der.data());
  if (!Required(outer, der.data(), map.signatureAlgorithm) || !Required(outer, der.data(), map.signatureValue) ||
      !ReadTbsFields(tbs.contents, map)) {
    return std::nullopt;
  }
  return map;
}

}  // namespace keyhold
