// The argument and result kinds of keyhold's exports as the wrappers use
// them: owned BSTR arguments made from ANSI-code-page or UTF-8 texts, out
// texts and out lists that free what keyhold allocated, and the call itself
// (nullopt when the export is missing). Conversions that fail throw
// std::runtime_error; the wrapper methods turn that into their failure value.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keyhold/keyhold_api.h"

namespace enroll_call {

// A BSTR made for one call and freed after it.
class BstrArg {
 public:
  explicit BstrArg(const std::u16string& text);
  ~BstrArg();
  BstrArg(BstrArg&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  BstrArg(const BstrArg&) = delete;
  BstrArg& operator=(const BstrArg&) = delete;
  BstrArg& operator=(BstrArg&&) = delete;
  operator BSTR() const { return value_; }

 private:
  BSTR value_ = nullptr;
};

// A text of the ANSI code page, as a BSTR.
BstrArg Ansi(const std::string& text);
// A UTF-8 text, as a BSTR.
BstrArg Utf8(const std::string& text);

// The BSTR keyhold writes; freed with SysFreeString when this goes.
class OutText {
 public:
  OutText() = default;
  ~OutText();
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  BSTR* Out() { return &value_; }
  // The text in the ANSI code page ("" for a null BSTR).
  std::string ToAnsi() const;

 private:
  BSTR value_ = nullptr;
};

// The VARIANT list keyhold fills; cleared when this goes.
class OutList {
 public:
  OutList();
  ~OutList();
  OutList(const OutList&) = delete;
  OutList& operator=(const OutList&) = delete;
  VARIANT* Out() { return &value_; }
  // The items in the ANSI code page, from index 0 up; nullopt when the
  // VARIANT holds no one-dimensional array of texts (an empty VARIANT, too).
  std::optional<std::vector<std::string>> Items() const;

 private:
  VARIANT value_;
};

// Calls the export at `address` with the type of its declaration; nullopt
// when there is none.
template <typename Fn, typename... Args>
std::optional<int> Invoke(void* address, Args&&... args) {
  if (address == nullptr) return std::nullopt;
  return static_cast<int>(reinterpret_cast<Fn>(address)(std::forward<Args>(args)...));
}

using Text = std::optional<std::string>;
using List = std::optional<std::vector<std::string>>;

// The out text when the export returned 0.
inline Text TextIfDone(std::optional<int> result, const OutText& out) {
  if (result != 0) return std::nullopt;
  return out.ToAnsi();
}

// The out list when the export returned 0 and filled it.
inline List ListIfDone(std::optional<int> result, const OutList& out) {
  if (result != 0) return std::nullopt;
  return out.Items();
}

// Runs `body`; `failure` when anything inside raises.
template <typename T, typename Body>
T Guarded(T failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace enroll_call

// Inside a wrapper method: calls keyhold's export `name` with the library
// handle first and the given arguments after it.
#define KH_CALL(name, ...) \
  ::enroll_call::Invoke<decltype(&::name)>(Export(#name), Handle() __VA_OPT__(, ) __VA_ARGS__)

// Inside a method of CCertEnrollFamily or a subclass: calls the family's
// export `method` with the type of its RSA CSP declaration, which every
// family that has the method declares alike (the method files check it).
#define KH_FAMILY_CALL(method, ...)                                                     \
  ::enroll_call::Invoke<decltype(&::rsa_csp_##method)>(FamilyExport(#method), Handle() \
                                                       __VA_OPT__(, ) __VA_ARGS__)
