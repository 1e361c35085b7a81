// Distinguished-name texts: "CN=Test User, O=Example, C=CN". Components are
// separated by "," outside double quotes; the last "=" of a component divides
// key from value; blanks around keys and values are dropped, quotes stay.
// compareDistinguishedNames: 0 when both hold the same pairs, each position
// matching the other DN's pair at the same or the mirrored position (keys and
// values compared ignoring case), else 2.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bytes.h"

namespace keyhold {

using DnPair = std::pair<std::u16string, std::u16string>;

std::vector<DnPair> splitDistinguishedName(std::u16string_view dn);
int compareDistinguishedNames(std::u16string_view a, std::u16string_view b);
// 0 equal (after upper-casing), 2 different.
int equalIgnoringCase(std::u16string_view a, std::u16string_view b);
std::u16string removeBlanks(std::u16string_view text);
// Pairs of hex digits to bytes; other characters read as 0; an odd length
// gives the empty result.
Bytes hexTextToBytes(std::string_view text);

}  // namespace keyhold
