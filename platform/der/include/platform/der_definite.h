// BER written again in definite form, header-only, over der::Cursor and
// der::Writer: for a reader that takes BER only within limits of its own
// (OpenSSL joins constructed strings only six deep) and should see what the
// cursor reads. DefiniteForm reads one element, the whole of `bytes`, by
// Rules::kBer, and writes it again with
//   - each constructed element it walks with a definite length of the
//     fewest octets (an indefinite length closed by end-of-contents
//     included),
//   - each constructed OCTET STRING it meets as the primitive one of its
//     value (the segments StringSegments reads, joined),
//   - everything else as it stands: primitive elements, and whole the
//     elements that the caller's `judge` keeps and those below kMaxBerDepth
//     constructed elements.
// Before each element it meets, `judge` is asked with the element and its
// place (the identifiers and positions among their siblings of the
// enclosing elements and its own, outermost first): walk it, keep it as it
// stands, or refuse the whole.
//
// Bytes that need none of this (DER among them) are not copied: the answer
// is kUnchanged and `out` is left alone. kRefused when the cursor refuses
// the bytes (malformed BER, more than kMaxBerDepth indefinite lengths open at
// once, strings nested deeper), when bytes follow the element, or when
// `judge` refuses an element. The written form is no longer than `bytes` but
// for the headers of indefinite elements of 64 KiB or more and of the
// elements walked around them, at most 4 octets each (less than 1/256 of
// `bytes` in all): the written form is never an amplification of the input.
// Time is bounded too: each of the two passes reads a byte once for each
// indefinite length open around it (at most kMaxBerDepth), and writing
// moves a byte at most once for each element walked around it, when that
// element's length is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/der_cursor.h"
#include "platform/der_writer.h"

namespace der {

// An element's identifier and its position among its siblings.
struct Place {
  std::uint8_t tag = 0;
  std::size_t index = 0;
};

enum class Treatment { kWalk, kKeep, kRefuse };
enum class Definite { kUnchanged, kWritten, kRefused };

namespace definite {

enum class Step { kDone, kNeedsWriting, kRefused };

// One pass over the bytes: checking (out == nullptr), which stops at the
// first element that needs writing again, or writing.
template <class Judge>
class Pass {
 public:
  Pass(Judge& judge, Writer* out) : judge_(judge), out_(out) {}

  Step Element(const der::Element& e) {
    const Treatment treatment = judge_(e, std::span<const Place>(places_));
    if (treatment == Treatment::kRefuse) return Step::kRefused;
    if (treatment == Treatment::kKeep || !e.constructed() || places_.size() > kMaxBerDepth) {
      if (out_ != nullptr) out_->AddRaw(e.whole);
      return Step::kDone;
    }
    if (e.tag == (kTagOctetString | kConstructed)) return String(e);
    if (e.indefinite && out_ == nullptr) return Step::kNeedsWriting;
    if (out_ != nullptr) out_->Open(e.tag);
    Cursor children(e.contents, Rules::kBer);
    for (std::size_t index = 0; !children.empty(); ++index) {
      der::Element child;
      if (!children.ReadElement(child)) return Step::kRefused;
      places_.push_back({child.tag, index});
      const Step step = Element(child);
      places_.pop_back();
      if (step != Step::kDone) return step;
    }
    if (out_ != nullptr) out_->Close();
    return Step::kDone;
  }

  std::vector<Place>& places() { return places_; }

 private:
  Step String(const der::Element& e) {
    std::size_t size = 0;
    if (!StringSegments(e, kTagOctetString, [&size](std::span<const std::uint8_t> s) { size += s.size(); })) {
      return Step::kRefused;
    }
    if (out_ == nullptr) return Step::kNeedsWriting;
    out_->AddHeader(kTagOctetString, size);
    StringSegments(e, kTagOctetString, [this](std::span<const std::uint8_t> s) { out_->AddRaw(s); });
    return Step::kDone;
  }

  Judge& judge_;
  Writer* out_;
  std::vector<Place> places_;
};

// Runs one pass over the one element of `bytes`.
template <class Judge>
Step Run(std::span<const std::uint8_t> bytes, Judge& judge, Writer* out) {
  Cursor cursor(bytes, Rules::kBer);
  Element top;
  if (!cursor.ReadElement(top) || !cursor.empty()) return Step::kRefused;
  Pass<Judge> pass(judge, out);
  pass.places().push_back({top.tag, 0});
  return pass.Element(top);
}

}  // namespace definite

// `judge`: Treatment(const Element&, std::span<const Place> place).
template <class Judge>
Definite DefiniteForm(std::span<const std::uint8_t> bytes, Judge&& judge, std::vector<std::uint8_t>& out) {
  const definite::Step checked = definite::Run(bytes, judge, nullptr);
  if (checked == definite::Step::kRefused) return Definite::kRefused;
  if (checked == definite::Step::kDone) return Definite::kUnchanged;
  Writer writer;
  writer.Reserve(bytes.size() + bytes.size() / 256 + 64);
  if (definite::Run(bytes, judge, &writer) != definite::Step::kDone || !writer.complete()) return Definite::kRefused;
  out = writer.Take();
  return Definite::kWritten;
}

}  // namespace der
