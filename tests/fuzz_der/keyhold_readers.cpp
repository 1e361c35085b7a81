#include "keyhold_readers.h"

#include <algorithm>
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

// The flat splitter: the same verdict and the same elements as a cursor walk.
void CheckSplitter(std::span<const std::uint8_t> bytes) {
  std::vector<der::Element> split;
  const bool keyholdAccepts = keyhold::splitDerElements(bytes, split);
  der::Cursor cursor(bytes);
  std::vector<der::Element> read;
  der::Element element;
  while (!cursor.empty() && cursor.ReadElement(element)) read.push_back(element);
  const bool cursorAccepts = cursor.empty();
  Require(keyholdAccepts == cursorAccepts);
  if (!cursorAccepts) return;
  Require(split.size() == read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    Require(split[i].tag == read[i].tag);
    Require(split[i].whole.data() == read[i].whole.data() && split[i].whole.size() == read[i].whole.size());
    Require(split[i].contents.data() == read[i].contents.data() &&
            split[i].contents.size() == read[i].contents.size());
  }
}

// The whole-element letter: the same verdict and element as the cursor, and
// a refusal leaves the reader where it was.
void CheckWholeElementLetter(std::span<const std::uint8_t> bytes) {
  der::Cursor reader(bytes);
  std::span<const std::uint8_t> whole;
  const bool keyholdAccepts = keyhold::derScanf(reader, "$", &whole);
  der::Cursor cursor(bytes);
  der::Element element;
  const bool cursorAccepts = cursor.ReadElement(element);
  Require(keyholdAccepts == cursorAccepts);
  if (cursorAccepts) {
    Require(whole.data() == element.whole.data() && whole.size() == element.whole.size());
    Require(reader.size() == cursor.size());
  } else {
    Require(reader.size() == bytes.size());
  }
}

}  // namespace

void CheckKeyholdReaders(std::span<const std::uint8_t> bytes) {
  CheckSplitter(bytes);
  CheckWholeElementLetter(bytes);
}

}  // namespace derfuzz
