// The flat view of DER: a run of whole elements side by side, split without
// descending, as der::Cursor reads them. splitDerElements fails (false) where
// the cursor does: a high tag number, an indefinite length (0x80), more than
// four length bytes, a length or contents running past the input. An empty
// input is one empty run. The elements borrow the input's bytes.
// buildDerElement writes an element back (nothing for empty contents).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bytes.h"
#include "platform/der_cursor.h"

namespace keyhold {

bool splitDerElements(std::span<const uint8_t> bytes, std::vector<der::Element>& elements);
Bytes buildDerElement(uint8_t identifier, std::span<const uint8_t> contents);

}  // namespace keyhold
