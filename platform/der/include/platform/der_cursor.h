// A bounds-checked cursor over DER bytes, header-only: it reads identifiers,
// definite lengths and contents without ever stepping past the bytes it was
// given or past the element that encloses it. Tags are one byte (high tag
// numbers are refused); lengths have the short form or 1 to 4 length bytes;
// indefinite lengths are refused. A failed read leaves the cursor where it
// was. The cursor only borrows the bytes.
//
// Under Rules::kBer the cursor also reads what BER allows beyond that: a
// constructed element may have the indefinite length (0x80); its contents
// then run up to the end-of-contents octets (00 00) that close it, found by
// a forward scan that skips definite elements whole and admits at most
// kMaxBerDepth indefinite lengths open at once. The indefinite length on a
// primitive element, an unclosed one, and the identifier 0x00 anywhere but
// in end-of-contents are refused. StringSegments hands out the segments of a
// constructed string, StringValue joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace der {

inline constexpr std::uint8_t kTagBoolean = 0x01;
inline constexpr std::uint8_t kTagInteger = 0x02;
inline constexpr std::uint8_t kTagBitString = 0x03;
inline constexpr std::uint8_t kTagOctetString = 0x04;
inline constexpr std::uint8_t kTagNull = 0x05;
inline constexpr std::uint8_t kTagOid = 0x06;
inline constexpr std::uint8_t kTagSequence = 0x30;
inline constexpr std::uint8_t kTagSet = 0x31;
inline constexpr std::uint8_t kConstructed = 0x20;

// The encoding rules a cursor reads by (see above).
enum class Rules { kDer, kBer };
// The most indefinite lengths, or constructed string segments, open at once.
inline constexpr std::size_t kMaxBerDepth = 32;

// One element: its tag, its whole encoding and its contents (both inside the
// bytes the cursor was given). An element of indefinite length (BER) ends
// with its end-of-contents octets, which its contents leave out.
struct Element {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> whole;
  std::span<const std::uint8_t> contents;
  bool indefinite = false;
  std::size_t headerSize() const { return whole.size() - contents.size() - (indefinite ? 2 : 0); }
  bool constructed() const { return (tag & kConstructed) != 0; }
};

class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Cursor(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  Cursor(std::span<const std::uint8_t> bytes, Rules rules) : bytes_(bytes), rules_(rules) {}

  Rules rules() const { return rules_; }

  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t> rest() const { return bytes_; }

  // The next identifier without consuming it; false at the end or for a
  // high tag number.
  bool PeekTag(std::uint8_t& tag) const {
    if (bytes_.empty() || (bytes_[0] & 0x1F) == 0x1F) return false;
    tag = bytes_[0];
    return true;
  }

  // Reads one identifier octet.
  bool ReadTag(std::uint8_t& tag) {
    if (!PeekTag(tag)) return false;
    bytes_ = bytes_.subspan(1);
    return true;
  }

  // Reads a definite length and checks that that many bytes follow.
  bool ReadLength(std::size_t& length) {
    Cursor probe = *this;
    std::size_t value = 0;
    if (!probe.ReadDeclaredLength(value) || value > probe.size()) return false;
    *this = probe;
    length = value;
    return true;
  }

  // Reads a definite length as ReadLength does, without asking that the
  // contents follow: for a caller that holds only an element's header.
  bool ReadDeclaredLength(std::size_t& length) {
    if (bytes_.empty()) return false;
    std::size_t used = 1;
    std::size_t value = bytes_[0];
    if ((value & 0x80) != 0) {
      const std::size_t count = value & 0x7F;
      if (count == 0 || count > 4 || bytes_.size() - 1 < count) return false;
      value = 0;
      for (std::size_t i = 1; i <= count; ++i) value = (value << 8) | bytes_[i];
      used += count;
    }
    bytes_ = bytes_.subspan(used);
    length = value;
    return true;
  }

  // Takes the next `count` bytes.
  bool ReadBytes(std::size_t count, std::span<const std::uint8_t>& out) {
    if (count > bytes_.size()) return false;
    out = bytes_.first(count);
    bytes_ = bytes_.subspan(count);
    return true;
  }

  bool Skip(std::size_t count) {
    std::span<const std::uint8_t> ignored;
    return ReadBytes(count, ignored);
  }

  // Reads the next whole element: identifier, length and contents.
  bool ReadElement(Element& out) {
    Cursor probe = *this;
    std::uint8_t tag = 0;
    if (!probe.ReadTag(tag)) return false;
    std::span<const std::uint8_t> contents;
    bool indefinite = false;
    if (rules_ == Rules::kBer && (tag == 0 || probe.empty())) return false;
    if (rules_ == Rules::kBer && probe.bytes_[0] == 0x80) {
      std::size_t size = 0;
      if ((tag & kConstructed) == 0 || !IndefiniteContentsSize(probe.bytes_.subspan(1), size)) return false;
      contents = probe.bytes_.subspan(1, size);
      probe.bytes_ = probe.bytes_.subspan(1 + size + 2);
      indefinite = true;
    } else {
      std::size_t length = 0;
      if (!probe.ReadLength(length) || !probe.ReadBytes(length, contents)) return false;
    }
    out.tag = tag;
    out.contents = contents;
    out.indefinite = indefinite;
    out.whole = bytes_.first(bytes_.size() - probe.size());
    *this = probe;
    return true;
  }

  // Reads the next element only when its identifier is `tag`.
  bool ReadElement(std::uint8_t tag, Element& out) {
    std::uint8_t next = 0;
    if (!PeekTag(next) || next != tag) return false;
    return ReadElement(out);
  }

 private:
  // The size of the contents of an indefinite-length element that start at
  // `bytes`: up to the end-of-contents octets that close it. Each step
  // consumes bytes, so the scan ends; definite elements are skipped whole.
  static bool IndefiniteContentsSize(std::span<const std::uint8_t> bytes, std::size_t& size) {
    Cursor scan(bytes);
    std::size_t open = 1;
    while (true) {
      if (scan.size() >= 2 && scan.bytes_[0] == 0 && scan.bytes_[1] == 0) {
        scan.bytes_ = scan.bytes_.subspan(2);
        if (--open == 0) {
          size = bytes.size() - scan.size() - 2;
          return true;
        }
        continue;
      }
      std::uint8_t tag = 0;
      if (!scan.ReadTag(tag) || tag == 0 || scan.empty()) return false;
      if (scan.bytes_[0] == 0x80) {
        if ((tag & kConstructed) == 0 || ++open > kMaxBerDepth) return false;
        scan.bytes_ = scan.bytes_.subspan(1);
        continue;
      }
      std::size_t length = 0;
      if (!scan.ReadLength(length) || !scan.Skip(length)) return false;
    }
  }

  std::span<const std::uint8_t> bytes_;
  Rules rules_ = Rules::kDer;
};

// The size of the identifier and length octets of the element that `bytes`
// start with, as its first two octets announce it: 2 for the short length
// form, 2 + n for the long form with n (1 to 4) length octets. Reads those two
// octets only, for a caller that holds a pointer without a length and learns
// from them how far the header reaches; the length octets themselves are then
// read by a Cursor over that many bytes. False when fewer than two octets
// stand in `bytes`, and for what the cursor refuses in them: a high tag
// number, the indefinite length (0x80) and more than 4 length octets.
inline bool HeaderSize(std::span<const std::uint8_t> bytes, std::size_t& size) {
  std::uint8_t tag = 0;
  if (bytes.size() < 2 || !Cursor(bytes).PeekTag(tag)) return false;
  const std::uint8_t first = bytes[1];
  if ((first & 0x80) == 0) {
    size = 2;
    return true;
  }
  const std::size_t count = first & 0x7F;
  if (count == 0 || count > 4) return false;
  size = 2 + count;
  return true;
}

// The most elements Children collects from one constructed element. A
// collected element takes far more memory than the two bytes that can encode
// one, so without a bound a package of empty elements would make its reader
// hold twenty times its size.
inline constexpr std::size_t kMostChildren = 4096;

// The elements inside a constructed element, in order, read by `rules`;
// false when the element is primitive, when its contents are not whole
// elements, or when it holds more than `most` of them.
inline bool Children(const Element& parent, std::vector<Element>& out, Rules rules = Rules::kDer,
                     std::size_t most = kMostChildren) {
  out.clear();
  if (!parent.constructed()) return false;
  Cursor cursor(parent.contents, rules);
  while (!cursor.empty()) {
    Element child;
    if (out.size() == most || !cursor.ReadElement(child)) {
      out.clear();
      return false;
    }
    out.push_back(child);
  }
  return true;
}

// The segments of a string element of the universal primitive type `type`
// (OCTET STRING, a character string; not BIT STRING, whose segments each
// carry their own unused-bits octet), in order, each handed to
// `each(std::span<const std::uint8_t> contents)`: the contents of a primitive
// element, or those of the primitive segments of a constructed one (BER),
// each segment of the same type, primitive or constructed, at most
// kMaxBerDepth deep. False for any other element, after the segments before
// the first one that breaks these rules.
template <class Each>
inline bool StringSegments(const Element& element, std::uint8_t type, Each&& each) {
  if ((type & ~0x1F) != 0 || type == kTagBitString) return false;
  if (element.tag == type) {
    each(element.contents);
    return true;
  }
  if (element.tag != (type | kConstructed)) return false;
  std::vector<Cursor> open{Cursor(element.contents, Rules::kBer)};
  while (!open.empty()) {
    if (open.back().empty()) {
      open.pop_back();
      continue;
    }
    Element segment;
    if (!open.back().ReadElement(segment)) return false;
    if (segment.tag == type) {
      each(segment.contents);
    } else if (segment.tag == (type | kConstructed) && open.size() < kMaxBerDepth) {
      open.emplace_back(segment.contents, Rules::kBer);
    } else {
      return false;
    }
  }
  return true;
}

// The value of a string element (see StringSegments): its segments
// joined in order into a buffer of exactly their size. The value is never
// longer than the element. False for any other element.
inline bool StringValue(const Element& element, std::uint8_t type, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t size = 0;
  if (!StringSegments(element, type, [&size](std::span<const std::uint8_t> piece) { size += piece.size(); })) {
    return false;
  }
  out.reserve(size);
  StringSegments(element, type, [&out](std::span<const std::uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
  });
  return true;
}

// The arcs of OBJECT IDENTIFIER contents, the first subidentifier split
// into two arcs. Refused: empty contents, an unfinished last arc, a
// non-minimal arc (leading 0x80) and arcs of more than 63 bits.
inline bool DecodeOid(std::span<const std::uint8_t> contents, std::vector<std::uint64_t>& arcs) {
  arcs.clear();
  if (contents.empty() || (contents.back() & 0x80) != 0) return false;
  std::uint64_t value = 0;
  std::size_t arcBytes = 0;
  for (const std::uint8_t byte : contents) {
    if (arcBytes == 0 && byte == 0x80) return false;
    if (++arcBytes > 9) return false;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) != 0) continue;
    if (arcs.empty()) {
      const std::uint64_t first = value < 40 ? 0 : value < 80 ? 1 : 2;
      arcs.push_back(first);
      value -= first * 40;
    }
    arcs.push_back(value);
    value = 0;
    arcBytes = 0;
  }
  return true;
}

}  // namespace der
