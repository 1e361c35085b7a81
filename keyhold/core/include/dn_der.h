// A subject distinguished name from key/value pairs to a DER Name: each pair
// one RDN SET { SEQUENCE { OID, value } } in the order of the pairs. Keys are
// looked up ignoring case in the attribute table (CN, G, GivenName, GN, I,
// Initials, L, O, OU, S, SN, ST, STREET, T, Title, C); values are UTF8String in
// UTF-8, "C" a PrintableString in the OEM code page. An unknown key, a value
// that converts to more than 253 bytes or no pairs at all give nullopt.
#pragma once

#include <optional>
#include <vector>

#include "bytes.h"
#include "dn_text.h"

namespace keyhold {

std::optional<Bytes> dnToDer(const std::vector<DnPair>& pairs);

}  // namespace keyhold
