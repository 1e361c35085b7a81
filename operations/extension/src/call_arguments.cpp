#include "call_arguments.h"

#include <algorithm>
#include <cstring>

#include "platform/leading_number.h"

namespace extension {
namespace {

std::uintptr_t AddressWord(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }

// A signed 32-bit number as a machine word, as the callee reads an int.
std::uintptr_t NumberWord(std::int32_t value) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value)); }

}  // namespace

corvane::ErrorCode CallArguments::Prepare(const std::vector<CallParameter>& params) {
  prepared_.clear();
  words_.clear();
  prepared_.reserve(params.size());
  words_.reserve(params.size());
  for (const CallParameter& parameter : params) {
    Prepared item;
    item.type = parameter.type;
    item.declared = parameter.declared;
    std::uintptr_t word = 0;
    switch (parameter.type) {
      case ParamType::Int:
        word = NumberWord(platform::LeadingNumber<std::int32_t>(parameter.value));
        break;
      case ParamType::Str:
        if (!parameter.value.empty()) {
          item.buffer.assign(parameter.value.begin(), parameter.value.end());
          item.buffer.push_back('\0');
          word = AddressWord(item.buffer.data());
        }
        break;
      case ParamType::LenPointer:
        if (parameter.value.empty()) {
          item.cell = std::make_unique<std::int32_t>(parameter.declared);
          word = AddressWord(item.cell.get());
        }
        break;
      case ParamType::RefPointer:
      case ParamType::RefPointerValue:
        return corvane::ErrorCode::kArgumentRefused;
      case ParamType::OutStr:
        if (parameter.declared <= 0) return corvane::ErrorCode::kArgumentRefused;
        item.buffer.assign(kOutputTextBytes, '\0');
        word = AddressWord(item.buffer.data());
        break;
      case ParamType::OutInt:
        word = NumberWord(parameter.declared);
        break;
      case ParamType::OutPointer:
        item.cell = std::make_unique<std::int32_t>(0);
        word = AddressWord(item.cell.get());
        break;
      case ParamType::InOutPointer:
        item.cell = std::make_unique<std::int32_t>(parameter.declared);
        word = AddressWord(item.cell.get());
        break;
      case ParamType::Base64:
        if (parameter.value.empty()) return corvane::ErrorCode::kArgumentRefused;
        item.buffer.assign(parameter.value.size() + 1, '\0');
        word = AddressWord(item.buffer.data());
        break;
      default:  // file, length, reference and global types pass 0
        break;
    }
    prepared_.push_back(std::move(item));
    words_.push_back(word);
  }
  return corvane::ErrorCode::kSuccess;
}

std::optional<std::string> CallArguments::Entry(std::size_t index) const {
  if (index >= prepared_.size()) return std::nullopt;
  const Prepared& item = prepared_[index];
  switch (item.type) {
    case ParamType::Len:
    case ParamType::RefInt:
    case ParamType::OutInt:
      return std::to_string(static_cast<std::int32_t>(words_[index]));
    case ParamType::OutStr: {
      const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(item.declared), item.buffer.size());
      const char* begin = item.buffer.data();
      const void* nul = std::memchr(begin, '\0', room);
      return std::string(begin, nul != nullptr ? static_cast<const char*>(nul) : begin + room);
    }
    case ParamType::OutPointer:
    case ParamType::InOutPointer:
      return std::to_string(*item.cell);
    default:
      return std::nullopt;
  }
}

}  // namespace extension
