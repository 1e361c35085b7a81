#include "der_codec.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hex_text.h"

namespace keyhold {
namespace {

constexpr int kMaxArcs = 50;
constexpr int kMaxIntegerBytes = 128;
constexpr int kHighestTag = 30;  // one-byte identifiers only
constexpr uint8_t kClassBits = 0xE0;
constexpr uint8_t kContextSpecific = 0x80;
constexpr uint8_t kTagEnumerated = 0x0A;
constexpr uint8_t kTagUtcTime = 0x17;
constexpr uint8_t kTagGeneralizedTime = 0x18;

// The variadic arguments, passed by reference between the letter handlers.
struct Arguments {
  va_list list;
};

std::span<const uint8_t> BytesOf(const void* data, int length) {
  return {static_cast<const uint8_t*>(data), static_cast<size_t>(length)};
}

bool ValidLength(const void* data, int length) { return length >= 0 && (length == 0 || data); }

// Hex digits to the bytes they spell, an odd first digit standing alone.
std::optional<Bytes> HexContents(const char* text, int length) {
  if (!text || length < 0 || std::strlen(text) != static_cast<size_t>(length)) return std::nullopt;
  if (length > 2 * kMaxIntegerBytes) return std::nullopt;
  return platform::HexBytes(std::string_view(text, static_cast<size_t>(length)),
                            platform::HexOddCount::kFirstDigitAlone);
}

// OBJECT IDENTIFIER contents of keyhold's int arcs.
std::optional<Bytes> OidContents(const int* arcs, int count) {
  if (!arcs || count < 2 || count > kMaxArcs) return std::nullopt;
  if (arcs[0] > 2 || arcs[1] > 39) return std::nullopt;
  std::vector<uint64_t> wide;
  for (int i = 0; i < count; ++i) {
    if (arcs[i] < 0) return std::nullopt;
    wide.push_back(static_cast<uint64_t>(arcs[i]));
  }
  Bytes contents;
  if (!der::EncodeOid(wide, contents)) return std::nullopt;
  return contents;
}

// The universal tag of each string letter; -1 for other letters.
int DefaultStringTag(char letter) {
  switch (letter) {
    case 'o': return der::kTagOctetString;
    case '8': return 12;  // UTF8String
    case 'P': return 19;  // PrintableString
    case 'U': return 28;  // UniversalString
    case 'm': return 30;  // BMPString
    case '6':
    case 'M': return 20;  // TeletexString
    case 'a': return 22;  // IA5String
    default: return -1;
  }
}

// One derPrintf call: the letters' values come from `args` in order.
class Printer {
 public:
  Printer(der::Writer& writer, Arguments& args) : writer_(writer), args_(args) {}

  bool Letter(char letter) {
    const bool overrides = letter == 'T' || letter == 't';
    const bool ok = Write(letter) && writer_.ok();
    if (!overrides) {
      hasPending_ = false;
      pendingClass_ = 0;
    }
    return ok;
  }

 private:
  bool Write(char letter) {
    switch (letter) {
      case '{': return Open(der::kTagSequence);
      case '[': return Open(der::kTagSet);
      case '(': return OpenContext(va_arg(args_.list, int));
      case '}':
      case ']':
      case ')': return Close();
      case 'T': {
        const int tag = va_arg(args_.list, int);
        return Override(tag, static_cast<uint8_t>(va_arg(args_.list, int) & kClassBits));
      }
      case 't': return Override(va_arg(args_.list, int), pendingClass_);
      case 'O': return Oid();
      case 'n': return Primitive(der::kTagNull, {});
      case 'i':
      case 'e': {
        writer_.AddInteger(va_arg(args_.list, int), Identifier(letter == 'i' ? der::kTagInteger : kTagEnumerated));
        return true;
      }
      case 'b': {
        const uint8_t flag = va_arg(args_.list, int) ? 0xFF : 0x00;
        return Primitive(der::kTagBoolean, std::span<const uint8_t>(&flag, 1));
      }
      case 'I': return HexInteger();
      case 'B': return Bits();
      case 'A': return Raw();
      case 'u':
      case 'g': return Text(letter == 'u' ? kTagUtcTime : kTagGeneralizedTime);
      default: return StringLetter(letter);
    }
  }

  // The identifier of the next element: `universal` unless "T" or "t" set one.
  uint8_t Identifier(uint8_t universal) const { return hasPending_ ? pending_ : universal; }

  bool Override(int tag, uint8_t classBits) {
    if (tag < 0 || tag > kHighestTag) return false;
    pendingClass_ = classBits;
    pending_ = static_cast<uint8_t>(classBits | tag);
    hasPending_ = true;
    return true;
  }

  bool Open(uint8_t universal) {
    writer_.Open(Identifier(universal));
    return true;
  }

  bool OpenContext(int tag) {
    if (tag < 0 || tag > kHighestTag) return false;
    writer_.Open(static_cast<uint8_t>(kContextSpecific | tag));
    return true;
  }

  bool Close() {
    if (writer_.openCount() == 0) return false;
    writer_.Close();
    return true;
  }

  bool Primitive(uint8_t universal, std::span<const uint8_t> contents) {
    writer_.Add(Identifier(universal), contents);
    return true;
  }

  bool Oid() {
    const int* arcs = va_arg(args_.list, const int*);
    const int count = va_arg(args_.list, int);
    std::optional<Bytes> contents = OidContents(arcs, count);
    return contents && Primitive(der::kTagOid, *contents);
  }

  bool HexInteger() {
    const char* text = va_arg(args_.list, const char*);
    const int length = va_arg(args_.list, int);
    std::optional<Bytes> contents = HexContents(text, length);
    return contents && Primitive(der::kTagInteger, *contents);
  }

  bool Bits() {
    const void* data = va_arg(args_.list, const void*);
    const int bits = va_arg(args_.list, int);
    if (!ValidLength(data, bits)) return false;
    writer_.AddBitString(BytesOf(data, (bits + 7) / 8), static_cast<size_t>(bits), Identifier(der::kTagBitString));
    return true;
  }

  bool Raw() {
    const void* data = va_arg(args_.list, const void*);
    const int length = va_arg(args_.list, int);
    if (!ValidLength(data, length)) return false;
    writer_.AddRaw(BytesOf(data, length));
    return true;
  }

  bool Text(uint8_t universal) {
    const char* text = va_arg(args_.list, const char*);
    if (!text) return false;
    return Primitive(universal, BytesOf(text, static_cast<int>(std::strlen(text))));
  }

  bool StringLetter(char letter) {
    const int tag = DefaultStringTag(letter);
    if (tag < 0) return false;
    const void* data = va_arg(args_.list, const void*);
    const int length = va_arg(args_.list, int);
    if (!ValidLength(data, length)) return false;
    return Primitive(static_cast<uint8_t>(tag), BytesOf(data, length));
  }

  der::Writer& writer_;
  Arguments& args_;
  bool hasPending_ = false;  // "T" or "t" set the next identifier
  uint8_t pending_ = 0;
  uint8_t pendingClass_ = 0;
};

// Stores `value` through `out` unless the caller passed no place for it.
template <typename T>
void StoreIfWanted(T* out, T value) {
  if (out) *out = std::move(value);
}

// keyhold's int arcs of OBJECT IDENTIFIER contents.
bool ReadArcs(std::span<const uint8_t> contents, std::vector<int>* out) {
  std::vector<uint64_t> arcs;
  if (!der::DecodeOid(contents, arcs) || arcs.size() > kMaxArcs || arcs[1] > 39) return false;
  std::vector<int> narrow;
  for (uint64_t arc : arcs) {
    if (arc > INT_MAX) return false;
    narrow.push_back(static_cast<int>(arc));
  }
  StoreIfWanted(out, std::move(narrow));
  return true;
}

// BIT STRING contents: the whole bytes (bits past the last one cleared) and
// the bit count.
bool ReadBits(std::span<const uint8_t> contents, Bytes* bytes, int* bits) {
  if (contents.empty()) {
    StoreIfWanted(bytes, Bytes{});
    StoreIfWanted(bits, 0);
    return true;
  }
  const int unused = contents[0];
  if (unused > 8) return false;
  Bytes copy(contents.begin() + 1, contents.end());
  if (!copy.empty()) copy.back() = static_cast<uint8_t>(copy.back() & (0xFF << unused));
  StoreIfWanted(bits, copy.empty() ? 0 : static_cast<int>(8 * copy.size()) - unused);
  StoreIfWanted(bytes, std::move(copy));
  return true;
}

bool ReadInteger(std::span<const uint8_t> contents, int* out) {
  if (contents.size() > 4) return false;
  uint32_t value = (!contents.empty() && (contents[0] & 0x80)) ? 0xFFFFFFFFu : 0;
  for (uint8_t b : contents) value = (value << 8) | b;
  StoreIfWanted(out, static_cast<int>(value));
  return true;
}

bool ReadBoolean(std::span<const uint8_t> contents, bool* out) {
  if (contents.empty() || (contents[0] != 0x00 && contents[0] != 0xFF)) return false;
  StoreIfWanted(out, contents[0] == 0xFF);
  return true;
}

// One derScanf call: the letters' outputs come from `args` in order.
class Scanner {
 public:
  Scanner(der::Cursor start, Arguments& args) : outer_(start), args_(args) {}

  const der::Cursor& outer() const { return outer_; }

  bool Letter(char letter) {
    switch (letter) {
      case '{':
      case '[':
      case '(': return Enter();
      case '}':
      case ']':
      case ')': return Leave();
      case 't': return Peek();
      default: break;
    }
    der::Element element;
    if (!std::strchr("$xnOIo68Babgiue", letter) || !Current().ReadElement(element)) return false;
    return Contents(letter, element);
  }

 private:
  // The cursor inside the innermost entered element.
  der::Cursor& Current() { return entered_.empty() ? outer_ : entered_.back(); }

  bool Enter() {
    der::Element element;
    if (!Current().ReadElement(element)) return false;
    entered_.emplace_back(element.contents);
    return true;
  }

  bool Leave() {
    if (entered_.empty() || !entered_.back().empty()) return false;
    entered_.pop_back();
    return true;
  }

  bool Peek() {
    int* tag = va_arg(args_.list, int*);
    uint8_t* classBits = va_arg(args_.list, uint8_t*);
    uint8_t identifier = 0;
    if (!Current().PeekTag(identifier)) return false;
    StoreIfWanted(tag, identifier & 0x1F);
    StoreIfWanted(classBits, static_cast<uint8_t>(identifier & kClassBits));
    return true;
  }

  bool Contents(char letter, const der::Element& element) {
    const std::span<const uint8_t> contents = element.contents;
    switch (letter) {
      case '$': StoreIfWanted(va_arg(args_.list, std::span<const uint8_t>*), element.whole); return true;
      case 'x': return true;
      case 'n': return contents.empty();
      case 'O': return ReadArcs(contents, va_arg(args_.list, std::vector<int>*));
      case 'I': StoreIfWanted(va_arg(args_.list, std::string*), platform::HexText(contents, platform::HexCase::kUpper)); return true;
      case 'o':
      case '6':
      case '8': StoreIfWanted(va_arg(args_.list, Bytes*), Bytes(contents.begin(), contents.end())); return true;
      case 'B': {
        Bytes* bytes = va_arg(args_.list, Bytes*);
        return ReadBits(contents, bytes, va_arg(args_.list, int*));
      }
      case 'b': return ReadBoolean(contents, va_arg(args_.list, bool*));
      case 'i':
      case 'e': return ReadInteger(contents, va_arg(args_.list, int*));
      default:  // "a" "g" "u"
        StoreIfWanted(va_arg(args_.list, std::string*), std::string(contents.begin(), contents.end()));
        return true;
    }
  }

  der::Cursor outer_;
  std::vector<der::Cursor> entered_;  // innermost last
  Arguments& args_;
};

// Feeds the letters of `format` to `handler` until one fails; false then, and
// without memory.
template <typename Handler>
bool EachLetter(Handler& handler, const char* format) {
  if (!format) return false;
  try {
    for (const char* p = format; *p; ++p) {
      if (!handler.Letter(*p)) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool derPrintf(der::Writer& writer, const char* format, ...) {
  Arguments args;
  va_start(args.list, format);
  Printer printer(writer, args);
  const bool ok = EachLetter(printer, format);
  va_end(args.list);
  return ok;
}

bool derScanf(der::Cursor& reader, const char* format, ...) {
  Arguments args;
  va_start(args.list, format);
  Scanner scanner(reader, args);
  const bool ok = EachLetter(scanner, format);
  va_end(args.list);
  if (ok) reader = scanner.outer();
  return ok;
}

}  // namespace keyhold
