// Whether bytes are DER and not merely BER, header-only, over der::Cursor:
// IsDer holds when the bytes are a run of whole elements (one or more) that
// der::Cursor reads, where, at every depth up to kMaxBerDepth,
//   - each length has the fewest length octets (short form below 128),
//   - no element has the identifier 0x00,
//   - strings and times of the universal types are primitive,
//   - a BOOLEAN is one octet, 0x00 or 0xFF,
//   - the members of a SET whose members share one identifier (a SET OF)
//     stand in ascending order of their encodings.
// Primitive contents are otherwise not judged. This is the check for parts
// that are signed as DER, such as the signed attributes of a SignerInfo.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/der_cursor.h"

namespace der {
namespace strict {

// The universal types that DER writes primitive only: BIT STRING, OCTET
// STRING, the character strings and the times.
inline bool PrimitiveOnly(std::uint8_t number) {
  switch (number) {
    case 3: case 4: case 12: case 18: case 19: case 20: case 21: case 22:
    case 23: case 24: case 25: case 26: case 27: case 28: case 30:
      return true;
    default:
      return false;
  }
}

inline bool ElementIsDer(const Element& e) {
  const std::span<const std::uint8_t> header = e.whole.first(e.headerSize());
  if (e.tag == 0 || header.size() < 2) return false;
  if (header.size() > 2 && (header[2] == 0 || e.contents.size() < 128)) return false;  // longer than needed
  if ((e.tag & 0xC0) == 0 && e.constructed() && PrimitiveOnly(e.tag & 0x1F)) return false;
  if (e.tag == kTagBoolean && (e.contents.size() != 1 || (e.contents[0] != 0 && e.contents[0] != 0xFF))) return false;
  return true;
}

// The members of a SET OF in ascending order (none when they differ in
// identifier, which makes it a SET).
inline bool SetOfOrdered(const std::vector<Element>& members) {
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (members[i].tag != members[0].tag) return true;
  }
  for (std::size_t i = 1; i < members.size(); ++i) {
    const auto& a = members[i - 1].whole;
    const auto& b = members[i].whole;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end())) return false;
  }
  return true;
}

}  // namespace strict

inline bool IsDer(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  std::vector<Cursor> open{Cursor(bytes)};
  while (!open.empty()) {
    if (open.back().empty()) {
      open.pop_back();
      continue;
    }
    Element element;
    if (!open.back().ReadElement(element) || !strict::ElementIsDer(element)) return false;
    if (!element.constructed()) continue;
    if (element.tag == kTagSet) {
      std::vector<Element> members;
      if (!Children(element, members) || !strict::SetOfOrdered(members)) return false;
    }
    if (open.size() >= kMaxBerDepth) return false;
    open.emplace_back(element.contents);
  }
  return true;
}

}  // namespace der
