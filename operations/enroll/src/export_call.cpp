#include "export_call.h"

#include <stdexcept>

#include "platform/code_page.h"

namespace enroll_call {

BstrArg::BstrArg(const std::u16string& text)
    : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
  if (value_ == nullptr) throw std::bad_alloc();
}

BstrArg::~BstrArg() { SysFreeString(value_); }

BstrArg Ansi(const std::string& text) {
  std::u16string wide;
  if (!platform::MultiByteToUtf16(CP_ACP, text, wide)) throw std::runtime_error("ANSI text not convertible");
  return BstrArg(wide);
}

BstrArg Utf8(const std::string& text) {
  std::u16string wide;
  if (!platform::MultiByteToUtf16(CP_UTF8, text, wide)) throw std::runtime_error("UTF-8 text not convertible");
  return BstrArg(wide);
}

namespace {

std::string WideToAnsi(BSTR text) {
  if (text == nullptr) return std::string();
  std::string out;
  if (!platform::Utf16ToMultiByte(CP_ACP, std::u16string_view(text, SysStringLen(text)), out)) {
    throw std::runtime_error("keyhold text not convertible");
  }
  return out;
}

}  // namespace

OutText::~OutText() { SysFreeString(value_); }

std::string OutText::ToAnsi() const { return WideToAnsi(value_); }

OutList::OutList() { VariantInit(&value_); }

OutList::~OutList() { VariantClear(&value_); }

std::optional<std::vector<std::string>> OutList::Items() const {
  if (value_.vt != (VT_ARRAY | VT_VARIANT) || value_.parray == nullptr) return std::nullopt;
  SAFEARRAY* array = value_.parray;
  if (SafeArrayGetDim(array) != 1) return std::nullopt;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return std::nullopt;
  }
  std::vector<std::string> items;
  for (LONG index = lower; index <= upper; ++index) {
    VARIANT item;
    VariantInit(&item);
    if (FAILED(SafeArrayGetElement(array, &index, &item))) return std::nullopt;
    std::optional<std::string> text;
    try {
      if (item.vt == VT_BSTR) text = WideToAnsi(item.bstrVal);
    } catch (...) {
      VariantClear(&item);
      throw;
    }
    VariantClear(&item);
    if (!text) return std::nullopt;
    items.push_back(std::move(*text));
  }
  return items;
}

}  // namespace enroll_call
