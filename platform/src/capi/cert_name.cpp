// CertNameToStr: the X.500 text of an encoded Name.
#include "platform/capi/cert_name.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "capi_internal.h"
#include "der_reader.h"
#include "platform/code_page.h"
#include "platform/hex_text.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi {
namespace {

struct KeyName {
  const char* oid;
  const char16_t* key;
};

constexpr KeyName kKeyNames[] = {
    {"2.5.4.3", u"CN"},       {"2.5.4.7", u"L"},
    {"2.5.4.10", u"O"},       {"2.5.4.11", u"OU"},
    {"1.2.840.113549.1.9.1", u"E"}, {"2.5.4.6", u"C"},
    {"2.5.4.8", u"S"},        {"2.5.4.9", u"STREET"},
    {"2.5.4.12", u"T"},       {"2.5.4.42", u"G"},
    {"2.5.4.43", u"I"},       {"2.5.4.4", u"SN"},
    {"0.9.2342.19200300.100.1.25", u"DC"}, {"2.5.4.5", u"SERIALNUMBER"},
};

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string KeyFor(const std::string& oid, DWORD strType) {
  if (strType == CERT_OID_NAME_STR) return Ascii(oid);
  for (const KeyName& entry : kKeyNames) {
    if (oid == entry.oid) return entry.key;
  }
  return u"OID." + Ascii(oid);
}

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

bool IsValidUtf8(const uint8_t* p, size_t n) {
  std::u16string probe;
  std::string_view bytes(reinterpret_cast<const char*>(p), n);
  return platform::MultiByteToUtf16(CP_UTF8, bytes, probe) && probe.find(u'\uFFFD') == std::u16string::npos;
}

// The text of one attribute value; false for a type that is not a string.
bool ValueText(const der::Tlv& value, DWORD flags, std::u16string& out) {
  const uint8_t* p = value.content;
  size_t n = value.length;
  std::string_view bytes(reinterpret_cast<const char*>(p), n);
  out.clear();
  switch (value.tag) {
    case 0x0C:  // UTF8String
      return platform::MultiByteToUtf16(CP_UTF8, bytes, out);
    case 0x1E:  // BMPString
      if (n % 2) return false;
      for (size_t i = 0; i < n; i += 2) out += static_cast<char16_t>((p[i] << 8) | p[i + 1]);
      return true;
    case 0x1C:  // UniversalString
      if (n % 4) return false;
      for (size_t i = 0; i < n; i += 4)
        AppendCodePoint(out, (uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) | (uint32_t{p[i + 2]} << 8) | p[i + 3]);
      return true;
    case 0x14:  // TeletexString: UTF-8 when it decodes as such, else bytes
      if (!(flags & CERT_NAME_STR_DISABLE_IE4_UTF8_FLAG) && IsValidUtf8(p, n))
        return platform::MultiByteToUtf16(CP_UTF8, bytes, out);
      [[fallthrough]];
    case 0x12: case 0x13: case 0x15: case 0x16: case 0x19: case 0x1A: case 0x1B:
      for (size_t i = 0; i < n; ++i) out += static_cast<char16_t>(p[i]);
      return true;
    default:
      return false;
  }
}

std::u16string HexOf(std::span<const uint8_t> bytes) {
  std::u16string out = u"#";
  for (uint8_t b : bytes) platform::AppendHexByte(out, b, platform::HexCase::kUpper);
  return out;
}

bool NeedsQuotes(const std::u16string& v) {
  if (v.empty() || v.front() == u' ' || v.back() == u' ') return true;
  return v.find_first_of(u",+=\"\r\n<>#;") != std::u16string::npos;
}

std::u16string Quoted(const std::u16string& v) {
  std::u16string out = u"\"";
  for (char16_t c : v) {
    out += c;
    if (c == u'"') out += u'"';
  }
  return out + u"\"";
}

// Control characters (a NUL would end the text early) as "\XX", as openssl shows them.
std::u16string EscapeControls(const std::u16string& v) {
  std::u16string out;
  out.reserve(v.size());
  for (char16_t c : v) {
    if (c < 0x20 || c == 0x7F) {
      out += u'\\';
      platform::AppendHexByte(out, static_cast<uint8_t>(c), platform::HexCase::kUpper);
    } else {
      out += c;
    }
  }
  return out;
}

struct Attribute {
  std::string oid;
  std::u16string text;
};

bool ParseName(const uint8_t* der, size_t length, std::vector<std::vector<Attribute>>& rdns, DWORD flags) {
  der::Reader top(der, length);
  der::Tlv name;
  if (!top.NextIf(der::kTagSequence, name) || !top.AtEnd()) return false;
  der::Reader rdnReader(name);
  while (!rdnReader.AtEnd()) {
    der::Tlv set;
    if (!rdnReader.NextIf(der::kTagSet, set)) return false;
    der::Reader atvReader(set);
    std::vector<Attribute> rdn;
    while (!atvReader.AtEnd()) {
      der::Tlv atv, oid, value;
      if (!atvReader.NextIf(der::kTagSequence, atv)) return false;
      der::Reader fields(atv);
      Attribute attribute;
      if (!fields.NextIf(der::kTagOid, oid) || !der::OidToText(oid.content, oid.length, attribute.oid) ||
          !fields.Next(value) || !fields.AtEnd())
        return false;
      bool isString = ValueText(value, flags, attribute.text);
      if (!isString) attribute.text = HexOf(std::span(value.start, value.total()));
      if (isString) attribute.text = EscapeControls(attribute.text);
      if (!isString) attribute.oid.insert(0, 1, '#');  // marks a value written as hex
      rdn.push_back(std::move(attribute));
    }
    if (!rdn.empty()) rdns.push_back(std::move(rdn));  // an empty set shows nothing
  }
  return true;
}

}  // namespace

bool NameToString(const BYTE* der, size_t length, DWORD strType, std::u16string& out) {
  out.clear();
  if (der == nullptr || length == 0) return false;
  std::vector<std::vector<Attribute>> rdns;
  if (!ParseName(der, length, rdns, strType)) return false;
  DWORD type = strType & 0xFFFF;
  std::u16string rdnSeparator = u", ";
  if (strType & CERT_NAME_STR_SEMICOLON_FLAG) rdnSeparator = u"; ";
  if (strType & CERT_NAME_STR_CRLF_FLAG) rdnSeparator = u"\r\n";
  std::u16string valueSeparator = (strType & CERT_NAME_STR_NO_PLUS_FLAG) ? u" " : u" + ";
  bool quote = (strType & CERT_NAME_STR_NO_QUOTING_FLAG) == 0;
  if (strType & CERT_NAME_STR_REVERSE_FLAG) std::reverse(rdns.begin(), rdns.end());
  std::u16string text;
  for (size_t r = 0; r < rdns.size(); ++r) {
    if (r) text += rdnSeparator;
    for (size_t a = 0; a < rdns[r].size(); ++a) {
      if (a) text += valueSeparator;
      const Attribute& attribute = rdns[r][a];
      bool hex = !attribute.oid.empty() && attribute.oid[0] == '#';
      std::string oid = hex ? attribute.oid.substr(1) : attribute.oid;
      if (type != CERT_SIMPLE_NAME_STR) text += KeyFor(oid, type) + u"=";
      text += (quote && !hex && NeedsQuotes(attribute.text)) ? Quoted(attribute.text) : attribute.text;
    }
  }
  out.swap(text);
  return true;
}

}  // namespace capi

namespace {

template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* psz, DWORD csz) {
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (psz == nullptr || csz == 0) return needed;
  DWORD count = std::min<DWORD>(needed - 1, csz - 1);
  if (count) std::memcpy(psz, text.data(), count * sizeof(Char));
  psz[count] = 0;
  return count + 1;
}

std::u16string TextOrEmpty(const CERT_NAME_BLOB* pName, DWORD dwStrType) {
  std::u16string text;
  if (pName == nullptr || !capi::NameToString(pName->pbData, pName->cbData, dwStrType, text)) {
    SetLastError(CRYPT_E_ASN1_BADTAG);
    text.clear();
  }
  return text;
}

}  // namespace

extern "C" {

DWORD CertNameToStrW(DWORD, const CERT_NAME_BLOB* pName, DWORD dwStrType, LPWSTR psz, DWORD csz) {
  return CopyOut(TextOrEmpty(pName, dwStrType), psz, csz);
}

DWORD CertNameToStrA(DWORD, const CERT_NAME_BLOB* pName, DWORD dwStrType, LPSTR psz, DWORD csz) {
  std::string narrow;
  if (!platform::Utf16ToMultiByte(CP_ACP, TextOrEmpty(pName, dwStrType), narrow)) narrow.clear();
  return CopyOut(narrow, psz, csz);
}

}  // extern "C"
