// Decoding a SignedData without a copy of its attached content: the package
// is decoded with its content OCTET STRING emptied (the lengths around it
// written anew), and the decoded package then borrows the content where it
// lies in the caller's bytes.
#include <openssl/err.h>

#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "msg_internal.h"
#include "platform/der_cursor.h"
#include "platform/der_writer.h"

namespace capi::internal {
namespace {

constexpr std::uint8_t kContext0 = 0xA0;

// The children of a constructed DER element; false otherwise.
bool ChildrenOf(const der::Element& parent, std::vector<der::Element>& out) {
  return der::Children(parent, out, der::Rules::kDer);
}

// The package `data` with its attached content left empty, and where that
// content lies; false when the package is not of the one shape this reads
// (ContentInfo { OID, [0] { SignedData { ..., contentInfo { OID, [0] {
// OCTET STRING } }, ... } } }, all of definite length).
bool WithoutContent(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& shell,
                    std::span<const std::uint8_t>& content) {
  der::Cursor cursor(data, der::Rules::kDer);
  der::Element outer;
  if (!cursor.ReadElement(der::kTagSequence, outer) || !cursor.empty()) return false;
  std::vector<der::Element> top, wrapped, fields, info, inner;
  if (!ChildrenOf(outer, top) || top.size() != 2 || top[1].tag != kContext0) return false;
  if (!ChildrenOf(top[1], wrapped) || wrapped.size() != 1 || wrapped[0].tag != der::kTagSequence) return false;
  if (!ChildrenOf(wrapped[0], fields) || fields.size() < 3 || fields[2].tag != der::kTagSequence) return false;
  if (!ChildrenOf(fields[2], info) || info.size() != 2 || info[1].tag != kContext0) return false;
  if (!ChildrenOf(info[1], inner) || inner.size() != 1 || inner[0].tag != der::kTagOctetString) return false;
  content = inner[0].contents;
  if (content.size() > INT_MAX) return false;

  der::Writer w;
  w.Open(der::kTagSequence);
  w.AddRaw(top[0].whole);
  w.Open(kContext0);
  w.Open(der::kTagSequence);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 2) {
      w.AddRaw(fields[i].whole);
      continue;
    }
    w.Open(der::kTagSequence);
    w.AddRaw(info[0].whole);
    w.Open(kContext0);
    w.Add(der::kTagOctetString, {});
    w.Close();
    w.Close();
  }
  w.Close();
  w.Close();
  w.Close();
  if (!w.complete()) return false;
  shell = w.Take();
  return true;
}

}  // namespace

DecodedSignedData DecodeSignedData(const BYTE* data, DWORD size) {
  DecodedSignedData out;
  std::vector<std::uint8_t> shell;
  std::span<const std::uint8_t> content;
  if (data == nullptr || size == 0 || !WithoutContent({data, size}, shell, content)) {
    out.p7 = DecodePkcs7(data, size);
    return out;
  }
  out.p7 = DecodePkcs7(shell.data(), static_cast<DWORD>(shell.size()));
  if (!out.p7) return out;
  PKCS7* p7 = out.p7.get();
  ASN1_OCTET_STRING* octets = PKCS7_type_is_signed(p7) && p7->d.sign->contents != nullptr &&
                                      PKCS7_type_is_data(p7->d.sign->contents)
                                  ? p7->d.sign->contents->d.data
                                  : nullptr;
  if (octets == nullptr) {
    // Decoded otherwise than read above: the whole package decides.
    out.p7 = DecodePkcs7(data, size);
    return out;
  }
  out.borrowed = std::make_unique<BorrowedOctets>(octets, content.data(), content.size());
  return out;
}

}  // namespace capi::internal
