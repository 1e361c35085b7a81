#include "parameter_types.h"

#include <array>
#include <utility>

namespace extension {

std::optional<ParamType> LookupTypeName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ParamType>, 20> kNames{{
      {"TYP_INT", ParamType::Int},
      {"TYP_STR", ParamType::Str},
      {"TYP_FILE", ParamType::File},
      {"TYP_LEN", ParamType::Len},
      {"TYP_LEN_POINTER", ParamType::LenPointer},
      {"TYP_REF_INT", ParamType::RefInt},
      {"TYP_REF_STR", ParamType::RefStr},
      {"TYP_REF_POINTER", ParamType::RefPointer},
      {"TYP_REF_POINTERVALUE", ParamType::RefPointerValue},
      {"TYP_GOLABLE_INT", ParamType::GlobalInt},
      {"TYP_GOLABLE_STR", ParamType::GlobalStr},
      {"TYP_GOLABLE_FILE", ParamType::GlobalFile},
      {"TYP_OUT_STR", ParamType::OutStr},
      {"TYP_OUT_INT", ParamType::OutInt},
      {"TYP_OUT_FILE", ParamType::OutFile},
      {"TYP_OUT_POINTER", ParamType::OutPointer},
      {"TYP_CHECK", ParamType::OutPointer},
      {"TYP_INOUT_POINTER", ParamType::InOutPointer},
      {"TYP_COMPARE", ParamType::InOutPointer},
      {"TYP_B64", ParamType::Base64},
  }};
  for (const auto& [text, type] : kNames) {
    if (text == name) return type;
  }
  return std::nullopt;
}

bool IsOutputType(ParamType type) {
  const int code = static_cast<int>(type);
  return code >= 14 && code <= 18;
}

}  // namespace extension
