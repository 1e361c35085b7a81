#include "dn_der.h"

#include "code_pages.h"
#include "der_codec.h"
#include "platform/code_page.h"
#include "rsa_structures.h"

namespace keyhold {
namespace {

struct AttributeRow {
  const char16_t* name;
  const char16_t* oid;
  bool printable;
};

constexpr AttributeRow kAttributes[] = {
    {u"CN", u"2.5.4.3", false},     {u"G", u"2.5.4.42", false},     {u"GivenName", u"2.5.4.42", false},
    {u"GN", u"2.5.4.42", false},    {u"I", u"2.5.4.43", false},     {u"Initials", u"2.5.4.43", false},
    {u"L", u"2.5.4.7", false},      {u"O", u"2.5.4.10", false},     {u"OU", u"2.5.4.11", false},
    {u"S", u"2.5.4.8", false},      {u"SN", u"2.5.4.4", false},     {u"ST", u"2.5.4.8", false},
    {u"STREET", u"2.5.4.9", false}, {u"T", u"2.5.4.12", false},     {u"Title", u"2.5.4.12", false},
    {u"C", u"2.5.4.6", true},
};

constexpr size_t kFieldCharacters = 255;
constexpr size_t kMaxValueBytes = 253;

const AttributeRow* FindAttribute(std::u16string_view key) {
  for (const AttributeRow& row : kAttributes) {
    if (equalIgnoringCase(row.name, key) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<Bytes> dnToDer(const std::vector<DnPair>& pairs) {
  if (pairs.empty()) return std::nullopt;
  der::Writer name;
  bool ok = derPrintf(name, "{");
  for (const DnPair& pair : pairs) {
    if (!ok) break;
    std::u16string_view key = std::u16string_view(pair.first).substr(0, kFieldCharacters);
    std::u16string_view value = std::u16string_view(pair.second).substr(0, kFieldCharacters);
    const AttributeRow* row = FindAttribute(key);
    if (!row) {
      ok = false;
      break;
    }
    std::optional<std::vector<int>> arcs = oidTextToArcs(row->oid);
    std::string bytes = row->printable ? wideToPage(CP_OEMCP, value) : wideToPage(CP_UTF8, value);
    if (!arcs || bytes.size() > kMaxValueBytes) {
      ok = false;
      break;
    }
    ok = derPrintf(name, "[{O", arcs->data(), static_cast<int>(arcs->size())) &&
         derPrintf(name, row->printable ? "P" : "8", bytes.data(), static_cast<int>(bytes.size())) &&
         derPrintf(name, "}]");
  }
  if (!ok || !derPrintf(name, "}") || name.openCount() != 0) return std::nullopt;
  return name.Take();
}

}  // namespace keyhold
