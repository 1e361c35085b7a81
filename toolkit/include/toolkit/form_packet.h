// A form as one byte string: its items (values) and its pairs (file name and
// content), every length and total written as eight decimal digits.
//   items block: T1, then per item: n, bytes          (T1 = sum of n + 8)
//   pairs block: T2, then per pair: k+v+8, k, key, value (T2 = sum of k+v+16)
// An absent block is "00000000"; with neither block the packet is empty.
// Empty keys, values and items are refused (kMissingInput); Serialize fails
// with kMissingInput when a length or total needs more than eight digits;
// Parse of malformed input returns false and resets the packet.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/bytes.h"

namespace toolkit {

class LengthPrefixedPacket {
 public:
  static constexpr int kMaxField = 99999999;

  void Reset();
  void AddPair(ByteView key, ByteView value);
  std::optional<std::pair<Bytes, Bytes>> GetPair(std::size_t index) const;
  std::size_t PairCount() const { return pairs_.size(); }
  void AddItem(ByteView data);
  std::optional<Bytes> GetItem(std::size_t index) const;
  std::size_t ItemCount() const { return items_.size(); }
  // Views of an item and of a pair held by the packet (index below the count).
  ByteView ItemView(std::size_t index) const { return items_.at(index); }
  std::pair<ByteView, ByteView> PairView(std::size_t index) const {
    const auto& [key, value] = pairs_.at(index);
    return {key, value};
  }
  Bytes Serialize() const;
  // The same bytes as a text.
  std::string SerializeText() const;
  bool Parse(ByteView data);
  // The packet of items alone written over the text that holds them:
  // `items` are ranges (offset, size) of `text`, in order, none empty or
  // overlapping. Each item moves towards the text's start to its place in
  // the packet, which must never lie past where the item is (false, the text
  // untouched, otherwise); the text is cut to the packet (empty for no
  // items). Fails like
  // Serialize when a length or total needs more than eight digits.
  static bool SerializeItemsOver(std::string& text, std::span<const std::pair<std::size_t, std::size_t>> items);
  // The number that eight digit bytes spell; 0 for fewer bytes or any non-digit.
  static int ReadLength(ByteView digits);

 private:
  bool ParseItems(ByteView& rest, long long total, bool& done);
  bool ParsePairs(ByteView& rest, long long total);
  template <class Out>
  Out SerializeAs() const;

  std::vector<std::pair<Bytes, Bytes>> pairs_;
  std::vector<Bytes> items_;
};

}  // namespace toolkit
