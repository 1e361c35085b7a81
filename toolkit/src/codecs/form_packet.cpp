#include "toolkit/form_packet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "corvane/failure.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr long long kFieldWidth = 8;
constexpr char kZeroField[] = "00000000";

// Writes `value` as eight decimal digits ("%08d") at `at`; the caller has
// checked that it fits.
template <class Char>
void WriteField(Char* at, long long value) {
  for (long long i = kFieldWidth - 1; i >= 0; --i) {
    at[i] = static_cast<Char>('0' + value % 10);
    value /= 10;
  }
}

// Reads a field when eight bytes are left; otherwise -1.
long long FieldAt(ByteView rest) {
  return rest.size() < static_cast<size_t>(kFieldWidth) ? -1 : LengthPrefixedPacket::ReadLength(rest);
}

void Advance(ByteView& rest, long long count) {
  rest = rest.subspan(std::min(rest.size(), static_cast<size_t>(count)));
}

}  // namespace

void LengthPrefixedPacket::Reset() {
  pairs_.clear();
  items_.clear();
}

void LengthPrefixedPacket::AddPair(ByteView key, ByteView value) {
  if (key.empty() || value.empty()) Fail(ErrorCode::kMissingInput, "empty form pair");
  pairs_.emplace_back(Bytes(key.begin(), key.end()), Bytes(value.begin(), value.end()));
}

std::optional<std::pair<Bytes, Bytes>> LengthPrefixedPacket::GetPair(std::size_t index) const {
  if (index >= pairs_.size()) return std::nullopt;
  return pairs_[index];
}

void LengthPrefixedPacket::AddItem(ByteView data) {
  if (data.empty()) Fail(ErrorCode::kMissingInput, "empty form item");
  items_.emplace_back(data.begin(), data.end());
}

std::optional<Bytes> LengthPrefixedPacket::GetItem(std::size_t index) const {
  if (index >= items_.size()) return std::nullopt;
  return items_[index];
}

Bytes LengthPrefixedPacket::Serialize() const { return SerializeAs<Bytes>(); }

bool LengthPrefixedPacket::SerializeItemsOver(std::string& text,
                                              std::span<const std::pair<std::size_t, std::size_t>> items) {
  if (items.empty()) {  // an empty form: an empty packet
    text.clear();
    return true;
  }
  // The places first: every item's data behind its field, behind the total.
  long long total = 0;
  size_t at = static_cast<size_t>(kFieldWidth);
  size_t previousEnd = 0;
  for (const auto& [offset, size] : items) {
    if (size == 0 || offset < previousEnd || offset > text.size() || size > text.size() - offset) return false;
    total += static_cast<long long>(size) + kFieldWidth;
    if (total > kMaxField) Fail(ErrorCode::kMissingInput, "form items too long");
    at += static_cast<size_t>(kFieldWidth);
    if (at > offset) return false;
    at += size;
    previousEnd = offset + size;
  }
  if (at + static_cast<size_t>(kFieldWidth) > text.size()) return false;
  // Every value was checked above to fit in eight digits.
  auto field = [&text](size_t place, long long value) { WriteField(text.data() + place, value); };
  // Moving front to back never overwrites an item not yet moved: each one's
  // place ends before the next one starts.
  at = 0;
  field(at, total);
  at += static_cast<size_t>(kFieldWidth);
  for (const auto& [offset, size] : items) {
    field(at, static_cast<long long>(size));
    at += static_cast<size_t>(kFieldWidth);
    if (at != offset) std::memmove(text.data() + at, text.data() + offset, size);
    at += size;
  }
  field(at, 0);  // no pairs
  text.resize(at + static_cast<size_t>(kFieldWidth));
  return true;
}

std::string LengthPrefixedPacket::SerializeText() const { return SerializeAs<std::string>(); }

template <class Out>
Out LengthPrefixedPacket::SerializeAs() const {
  // Totals first: every length and total must fit in eight digits.
  long long itemsTotal = 0;
  long long pairsTotal = 0;
  for (const Bytes& item : items_) {
    itemsTotal += static_cast<long long>(item.size()) + kFieldWidth;
    if (itemsTotal > kMaxField) Fail(ErrorCode::kMissingInput, "form items too long");
  }
  for (const auto& [key, value] : pairs_) {
    pairsTotal += static_cast<long long>(key.size() + value.size()) + 2 * kFieldWidth;
    if (pairsTotal > kMaxField) Fail(ErrorCode::kMissingInput, "form pairs too long");
  }
  Out out;
  if (items_.empty() && pairs_.empty()) return out;
  out.reserve(static_cast<size_t>(2 * kFieldWidth + itemsTotal + pairsTotal));
  // Every value was checked above to fit in eight digits.
  auto field = [&out](long long value) {
    std::uint8_t digits[kFieldWidth];
    WriteField(digits, value);
    out.insert(out.end(), digits, digits + kFieldWidth);
  };
  // Appended by pointer and size: a text given a byte range of another type
  // would first copy it into a temporary text of its own.
  auto bytes = [&out](const Bytes& b) {
    if constexpr (std::is_same_v<Out, std::string>) {
      out.append(reinterpret_cast<const char*>(b.data()), b.size());
    } else {
      out.insert(out.end(), b.begin(), b.end());
    }
  };
  field(itemsTotal);
  for (const Bytes& item : items_) {
    field(static_cast<long long>(item.size()));
    bytes(item);
  }
  field(pairsTotal);
  for (const auto& [key, value] : pairs_) {
    field(static_cast<long long>(key.size() + value.size()) + kFieldWidth);
    field(static_cast<long long>(key.size()));
    bytes(key);
    bytes(value);
  }
  return out;
}

int LengthPrefixedPacket::ReadLength(ByteView digits) {
  if (digits.size() < static_cast<size_t>(kFieldWidth)) return 0;
  int value = 0;
  for (int i = 0; i < kFieldWidth; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    value = value * 10 + (digits[i] - '0');
  }
  return value;
}

// Items from the first item length on; `done` when the packet ends after them.
bool LengthPrefixedPacket::ParseItems(ByteView& rest, long long total, bool& done) {
  long long sum = 0;
  long long e = FieldAt(rest);
  if (e < 0) return false;
  while (e != 0) {
    const long long left = static_cast<long long>(rest.size());
    if (e > left - kFieldWidth) return false;
    items_.emplace_back(rest.begin() + kFieldWidth, rest.begin() + kFieldWidth + e);
    Advance(rest, e + kFieldWidth);
    // What follows the last item may be the "00000000" of absent pairs.
    if (rest.empty() || rest.size() == static_cast<size_t>(kFieldWidth)) break;
    sum += e + kFieldWidth;
    if (sum == total) break;
    e = FieldAt(rest);
    if (e < 0) return false;
  }
  done = rest.empty() || rest.size() == static_cast<size_t>(kFieldWidth);
  return true;
}

bool LengthPrefixedPacket::ParsePairs(ByteView& rest, long long total) {
  long long sum = 0;
  long long e = FieldAt(rest);
  if (e < 0) return false;
  while (e != 0) {
    const long long left = static_cast<long long>(rest.size());
    // A record holds its key length, the key and the value.
    if (e > left - kFieldWidth || e < kFieldWidth) return false;
    const long long k = ReadLength(rest.subspan(kFieldWidth));
    const long long v = e - k - kFieldWidth;
    if (k > e - kFieldWidth || v < 0 || k == 0 || v == 0) return false;
    const ByteView key = rest.subspan(2 * kFieldWidth, static_cast<size_t>(k));
    const ByteView value = rest.subspan(static_cast<size_t>(2 * kFieldWidth + k), static_cast<size_t>(v));
    pairs_.emplace_back(Bytes(key.begin(), key.end()), Bytes(value.begin(), value.end()));
    Advance(rest, e + kFieldWidth);
    if (rest.empty()) break;
    sum += e + kFieldWidth;
    if (sum == total) break;
    e = FieldAt(rest);
    if (e < 0) return false;
  }
  return true;
}

bool LengthPrefixedPacket::Parse(ByteView data) {
  ByteView rest = data;
  bool ok = rest.size() >= static_cast<size_t>(kFieldWidth);
  if (ok) {
    const bool itemsPresent = !std::equal(rest.begin(), rest.begin() + kFieldWidth, kZeroField);
    if (!itemsPresent) Advance(rest, kFieldWidth);
    long long total = FieldAt(rest);
    ok = total > 0 && total <= static_cast<long long>(rest.size()) - kFieldWidth;
    Advance(rest, kFieldWidth);
    bool done = false;
    if (ok && itemsPresent) {
      ok = ParseItems(rest, total, done);
      if (ok && !done) {
        total = FieldAt(rest);
        ok = total > 0 && total <= static_cast<long long>(rest.size()) - kFieldWidth;
        Advance(rest, kFieldWidth);
      }
    }
    if (ok && !done) ok = ParsePairs(rest, total);
  }
  if (!ok) {
    Reset();
    return false;
  }
  return true;
}

}  // namespace toolkit
