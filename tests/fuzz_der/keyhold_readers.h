// keyhold's readers of outside DER beside der::Cursor, for the agreement
// fuzz target: CheckKeyholdReaders aborts when one of them accepts or
// refuses an element that the cursor does not, or reads it differently.
#pragma once

#include <cstdint>
#include <span>

namespace derfuzz {

void CheckKeyholdReaders(std::span<const std::uint8_t> bytes);

}  // namespace derfuzz
