#include "keyhold_readers.h"

#include <cstdlib>
#include <vector>

#include "der_codec.h"
#include "der_elements.h"
#include "platform/der_cursor.h"

namespace derfuzz {
namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// keyhold's readers still take a few header forms by rules of their own:
// the indefinite length (read as length 0), high tag numbers, and in the flat
// splitter 5 to 8 length bytes and length bytes that end the input. An input
// with such a header at the element where the cursor stops is left out of
// the comparison. `last` is the last element the cursor read, if any.
bool OlderFormWhereCursorStops(const der::Cursor& stopped, const der::Element* last) {
  const std::span<const std::uint8_t> rest = stopped.rest();
  if (rest.empty()) return last != nullptr && last->headerSize() > 2 && last->contents.empty();
  if ((rest[0] & 0x1F) == 0x1F) return true;
  return rest.size() >= 2 && (rest[1] == 0x80 || (rest[1] > 0x84 && rest[1] <= 0x88));
}

void CheckSplitter(std::span<const std::uint8_t> bytes) {
  std::vector<keyhold::DerElement> split;
  const bool keyholdAccepts = keyhold::splitDerElements(bytes.data(), bytes.size(), split);
  der::Cursor cursor(bytes);
  std::vector<der::Element> read;
  der::Element element;
  while (!cursor.empty() && cursor.ReadElement(element)) read.push_back(element);
  const bool cursorAccepts = cursor.empty();
  if (keyholdAccepts != cursorAccepts) {
    Require(OlderFormWhereCursorStops(cursor, read.empty() ? nullptr : &read.back()));
    return;
  }
  if (!cursorAccepts) return;
  Require(split.size() == read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    Require(split[i].identifier == read[i].tag);
    Require(split[i].content.size() == read[i].contents.size());
    Require(std::equal(read[i].contents.begin(), read[i].contents.end(), split[i].content.begin()));
  }
}

void CheckWholeElementLetter(std::span<const std::uint8_t> bytes) {
  keyhold::DerInput* input = keyhold::derInputNew(static_cast<int>(bytes.size()), bytes.data());
  if (input == nullptr) return;
  char* whole = nullptr;
  int length = 0;
  const bool keyholdAccepts = keyhold::derScanf(input, "$", &whole, &length) == 0;
  der::Cursor cursor(bytes);
  der::Element element;
  const bool cursorAccepts = cursor.ReadElement(element);
  if (keyholdAccepts != cursorAccepts) {
    Require(OlderFormWhereCursorStops(der::Cursor(bytes), nullptr));
  } else if (cursorAccepts) {
    Require(static_cast<std::size_t>(length) == element.whole.size());
    Require(std::equal(element.whole.begin(), element.whole.end(), reinterpret_cast<const std::uint8_t*>(whole)));
  }
  keyhold::derFree(whole);
  keyhold::derInputFree(input);
}

}  // namespace

void CheckKeyholdReaders(std::span<const std::uint8_t> bytes) {
  CheckSplitter(bytes);
  CheckWholeElementLetter(bytes);
}

}  // namespace derfuzz
