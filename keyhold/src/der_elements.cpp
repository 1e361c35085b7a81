#include "der_elements.h"

#include "platform/der_writer.h"

namespace keyhold {

bool splitDerElements(std::span<const uint8_t> bytes, std::vector<der::Element>& elements) {
  elements.clear();
  der::Cursor cursor(bytes);
  while (!cursor.empty()) {
    der::Element element;
    if (!cursor.ReadElement(element)) return false;
    elements.push_back(element);
  }
  return true;
}

Bytes buildDerElement(uint8_t identifier, std::span<const uint8_t> contents) {
  if (contents.empty()) return {};
  der::Writer writer;
  writer.Add(identifier, contents);
  return writer.ok() ? writer.Take() : Bytes{};
}

}  // namespace keyhold
