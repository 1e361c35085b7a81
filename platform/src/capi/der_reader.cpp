#include "der_reader.h"

#include <vector>

namespace capi::der {
namespace {

Tlv ToTlv(const ::der::Element& element) {
  Tlv tlv;
  tlv.tag = element.tag;
  tlv.start = element.whole.data();
  tlv.content = element.whole.data() + element.headerSize();
  tlv.length = element.contents.size();
  return tlv;
}

}  // namespace

bool Reader::Next(Tlv& out) {
  ::der::Element element;
  if (!cursor_.ReadElement(element)) return false;
  out = ToTlv(element);
  return true;
}

bool Reader::NextIf(uint8_t tag, Tlv& out) {
  ::der::Element element;
  if (!cursor_.ReadElement(tag, element)) return false;
  out = ToTlv(element);
  return true;
}

bool OidToText(const uint8_t* content, size_t length, std::string& out) {
  std::vector<uint64_t> arcs;
  if (!::der::DecodeOid({content, length}, arcs) || arcs.size() < 2) return false;
  std::string text = std::to_string(arcs[0]);
  for (size_t i = 1; i < arcs.size(); ++i) text += "." + std::to_string(arcs[i]);
  out = std::move(text);
  return true;
}

}  // namespace capi::der
