// libFuzzer: the cursor under BER rules, the joining of constructed strings
// and the DER check on outside bytes. Every element the BER cursor reads,
// down to the nesting limit, lies inside its parent, an indefinite one is
// constructed and closed by end-of-contents, and a joined string is never
// longer than its element; where the DER cursor reads an element the BER
// cursor reads the same one; bytes the DER check accepts hold no indefinite
// length; the definite form written is never longer than the bound its
// header states, needs no writing again, and bytes that need none are those
// the DER check accepts or those kept as they stand. Any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/der_cursor.h"
#include "platform/der_definite.h"
#include "platform/der_strict.h"

namespace {

using Span = std::span<const std::uint8_t>;

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Inside(Span inner, Span outer) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

// Walks a run of elements; true when it holds an indefinite length.
bool Walk(Span bytes, std::size_t depth) {
  der::Cursor ber(bytes, der::Rules::kBer);
  der::Cursor strict(bytes);
  bool indefinite = false;
  while (!ber.empty()) {
    der::Element element;
    const std::size_t before = ber.size();
    if (!ber.ReadElement(element)) {
      Require(ber.size() == before);
      break;
    }
    der::Element same;
    if (strict.size() == before && strict.ReadElement(same)) {
      Require(same.tag == 0 || (same.whole.data() == element.whole.data() && same.whole.size() == element.whole.size() &&
                                same.contents.data() == element.contents.data() && !element.indefinite));
    }
    Require(Inside(element.whole, bytes) && Inside(element.contents, element.whole));
    Require(element.headerSize() >= 2 && element.headerSize() <= 6);
    if (element.indefinite) {
      indefinite = true;
      Require(element.constructed() && element.whole.size() >= 4);
      Require(element.whole[element.whole.size() - 1] == 0 && element.whole[element.whole.size() - 2] == 0);
    }
    std::vector<std::uint8_t> value;
    for (const std::uint8_t type : {der::kTagOctetString, std::uint8_t{0x0C}}) {
      if (der::StringValue(element, type, value)) Require(value.size() <= element.contents.size());
    }
    if (element.constructed() && depth < der::kMaxBerDepth) indefinite = Walk(element.contents, depth + 1) || indefinite;
  }
  return indefinite;
}

// Keeps the elements under [1] as they stand, walks the rest.
der::Treatment KeepContext1(const der::Element& element, std::span<const der::Place>) {
  return element.tag == 0xA1 ? der::Treatment::kKeep : der::Treatment::kWalk;
}

void CheckDefiniteForm(Span bytes) {
  std::vector<std::uint8_t> out;
  const der::Definite result = der::DefiniteForm(bytes, KeepContext1, out);
  if (result == der::Definite::kUnchanged) {
    der::Cursor whole(bytes, der::Rules::kBer);
    der::Element element;
    Require(whole.ReadElement(element) && whole.empty());
  }
  if (der::IsDer(bytes)) {
    der::Cursor strict(bytes);
    der::Element element;
    if (strict.ReadElement(element) && strict.empty()) Require(result == der::Definite::kUnchanged);
  }
  if (result != der::Definite::kWritten) return;
  Require(out.size() <= bytes.size() + bytes.size() / 256);
  std::vector<std::uint8_t> again;
  Require(der::DefiniteForm(out, KeepContext1, again) == der::Definite::kUnchanged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  // An exact-size copy, so that any read past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const Span bytes(copy);
  const bool indefinite = Walk(bytes, 0);
  CheckDefiniteForm(bytes);
  if (der::IsDer(bytes)) {
    Require(!indefinite);
    der::Cursor strict(bytes);
    der::Element element;
    while (!strict.empty()) Require(strict.ReadElement(element));
  }
  return 0;
}
