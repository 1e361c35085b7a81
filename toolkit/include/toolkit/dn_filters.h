// Search texts made from a page's distinguished-name filters. A page may
// write "CN=Ann,O=Firm" where a certificate's name text reads
// "CN=Ann, O=Firm" or, in the other order, "O=Firm, CN=Ann".
//   NormalizeDnSeparators: every comma followed by at least one blank (a
//     blank already there stays, otherwise one is inserted).
//   ReverseDnComponents: the comma-separated components in reverse order,
//     joined by ", " (one blank after each comma of the input is dropped);
//     empty when the text holds no comma. "A=1, B=2,C=3" gives
//     "C=3, B=2, A=1"; "A=1," gives ", A=1".
//   SplitBarList: for each non-empty piece of a "|"-separated list, its
//     normalised form, followed by that form reversed when it holds a comma.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

std::u16string NormalizeDnSeparators(std::u16string_view text);
std::u16string ReverseDnComponents(std::u16string_view text);
std::vector<std::u16string> SplitBarList(std::u16string_view text);

}  // namespace toolkit
