// A DER writer into a growing byte vector, header-only: the counterpart of
// der::Cursor (platform/der_cursor.h), writing exactly what the cursor reads.
// Identifiers are one byte (a high tag number is refused); lengths take the
// short form or the fewest of 1 to 4 length bytes, so contents reach at most
// 2^32 - 1 bytes. complete() says the bytes are whole DER: nothing refused
// and nothing left open. Constructed elements are written by Open and Close: what is
// added in between becomes their contents, and Close writes the length.
//
// Failures are sticky: after a refused tag, an oversized length, a Close with
// nothing open or a malformed OID, ok() is false and the writer adds nothing
// more. bytes() is the encoding so far; it is whole DER once ok() holds and
// openCount() is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace der {

// The contents of an OBJECT IDENTIFIER from its arcs: at least two arcs, the
// first 0, 1 or 2 and the second below 40 unless the first is 2. False (and
// `contents` empty) otherwise.
inline bool EncodeOid(std::span<const std::uint64_t> arcs, std::vector<std::uint8_t>& contents) {
  contents.clear();
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return false;
  if (arcs[1] > UINT64_MAX - 80) return false;
  auto put = [&contents](std::uint64_t value) {
    std::uint8_t groups[10];
    std::size_t count = 0;
    do {
      groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (count > 1) contents.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    contents.push_back(groups[0]);
  };
  put(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return true;
}

class Writer {
 public:
  bool ok() const { return ok_; }
  std::size_t openCount() const { return open_.size(); }
  bool complete() const { return ok_ && open_.empty(); }
  const std::vector<std::uint8_t>& bytes() const { return out_; }
  // Hands the encoding over and leaves the writer empty and usable.
  std::vector<std::uint8_t> Take() {
    std::vector<std::uint8_t> taken = std::move(out_);
    out_.clear();
    open_.clear();
    ok_ = true;
    return taken;
  }

  // A whole element: identifier, length and `contents`.
  void Add(std::uint8_t tag, std::span<const std::uint8_t> contents) {
    if (!TagFits(tag) || !LengthFits(contents.size())) return;
    out_.push_back(tag);
    PutLength(contents.size());
    out_.insert(out_.end(), contents.begin(), contents.end());
  }

  // Only the identifier and length of an element whose `length` contents
  // the caller adds next (by AddRaw or further elements), so that large
  // contents are written once, in place. HeaderSize(length) is what it adds.
  void AddHeader(std::uint8_t tag, std::size_t length) {
    if (!TagFits(tag) || !LengthFits(length)) return;
    out_.push_back(tag);
    PutLength(length);
  }
  static std::size_t HeaderSize(std::size_t length) { return 2 + LengthBytes(length); }

  // Room for `size` more bytes without growing again.
  void Reserve(std::size_t size) { out_.reserve(out_.size() + size); }

  // Bytes that already are encoded elements, appended as they stand.
  void AddRaw(std::span<const std::uint8_t> encoded) {
    if (ok_) out_.insert(out_.end(), encoded.begin(), encoded.end());
  }

  // INTEGER of a signed value, in the fewest two's-complement bytes.
  void AddInteger(std::int64_t value, std::uint8_t tag = 0x02) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (56 - 8 * i));
    std::size_t start = 0;
    while (start < 7 && ((bytes[start] == 0x00 && (bytes[start + 1] & 0x80) == 0) ||
                         (bytes[start] == 0xFF && (bytes[start + 1] & 0x80) != 0))) {
      ++start;
    }
    Add(tag, std::span<const std::uint8_t>(bytes + start, 8 - start));
  }

  // INTEGER of a non-negative big-endian magnitude: leading zero bytes are
  // dropped and one 0x00 is put back when the top bit is set; an empty or
  // all-zero magnitude is the INTEGER 0.
  void AddUnsignedInteger(std::span<const std::uint8_t> magnitude, std::uint8_t tag = 0x02) {
    while (!magnitude.empty() && magnitude.front() == 0) magnitude = magnitude.subspan(1);
    if (!magnitude.empty() && (magnitude.front() & 0x80) == 0) {
      Add(tag, magnitude);
      return;
    }
    if (!TagFits(tag) || !LengthFits(magnitude.size() + 1)) return;
    out_.push_back(tag);
    PutLength(magnitude.size() + 1);
    out_.push_back(0x00);
    out_.insert(out_.end(), magnitude.begin(), magnitude.end());
  }

  void AddBoolean(bool value) {
    const std::uint8_t content = value ? 0xFF : 0x00;
    Add(0x01, std::span<const std::uint8_t>(&content, 1));
  }

  void AddNull() { Add(0x05, {}); }

  void AddOid(std::span<const std::uint64_t> arcs) {
    std::vector<std::uint8_t> contents;
    if (!EncodeOid(arcs, contents)) {
      ok_ = false;
      return;
    }
    Add(0x06, contents);
  }

  // BIT STRING of `bits` bits taken from the front of `bytes` (bits beyond
  // them in the last byte are written as zeros). Refused when `bytes` holds
  // fewer than `bits` bits.
  void AddBitString(std::span<const std::uint8_t> bytes, std::size_t bits, std::uint8_t tag = 0x03) {
    const std::size_t used = (bits + 7) / 8;
    if (used > bytes.size()) {
      ok_ = false;
      return;
    }
    if (!TagFits(tag) || !LengthFits(used + 1)) return;
    out_.push_back(tag);
    PutLength(used + 1);
    const std::uint8_t unused = static_cast<std::uint8_t>(used * 8 - bits);
    out_.push_back(unused);
    out_.insert(out_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(used));
    if (unused != 0) out_.back() = static_cast<std::uint8_t>(out_.back() & (0xFF << unused));
  }

  // Opens a constructed element (0x20 is added to the tag).
  void Open(std::uint8_t tag) {
    if (!TagFits(tag)) return;
    out_.push_back(static_cast<std::uint8_t>(tag | 0x20));
    out_.push_back(0x00);  // the short length form, widened by Close as needed
    open_.push_back(out_.size());
  }

  // Closes the innermost open element.
  void Close() {
    if (!ok_) return;
    if (open_.empty()) {
      ok_ = false;
      return;
    }
    const std::size_t start = open_.back();
    open_.pop_back();
    const std::size_t length = out_.size() - start;
    if (!LengthFits(length)) return;
    const std::size_t extra = LengthBytes(length);
    if (extra == 0) {
      out_[start - 1] = static_cast<std::uint8_t>(length);
      return;
    }
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(start), extra, 0);
    out_[start - 1] = static_cast<std::uint8_t>(0x80 | extra);
    for (std::size_t i = 0; i < extra; ++i) {
      out_[start + i] = static_cast<std::uint8_t>(length >> (8 * (extra - 1 - i)));
    }
  }

 private:
  // Length bytes after the first one: 0 for the short form.
  static std::size_t LengthBytes(std::size_t length) {
    std::size_t count = 0;
    if (length >= 0x80) {
      for (std::size_t v = length; v != 0; v >>= 8) ++count;
    }
    return count;
  }

  bool TagFits(std::uint8_t tag) {
    if ((tag & 0x1F) == 0x1F) ok_ = false;
    return ok_;
  }

  bool LengthFits(std::size_t length) {
    if (length > 0xFFFFFFFFu) ok_ = false;
    return ok_;
  }

  void PutLength(std::size_t length) {
    const std::size_t extra = LengthBytes(length);
    if (extra == 0) {
      out_.push_back(static_cast<std::uint8_t>(length));
      return;
    }
    out_.push_back(static_cast<std::uint8_t>(0x80 | extra));
    for (std::size_t i = extra; i > 0; --i) out_.push_back(static_cast<std::uint8_t>(length >> (8 * (i - 1))));
  }

  std::vector<std::uint8_t> out_;
  std::vector<std::size_t> open_;  // where each open element's contents begin
  bool ok_ = true;
};

}  // namespace der
