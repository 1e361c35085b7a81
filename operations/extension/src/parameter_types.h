// The parameter and return types of a call command, by their names in the
// command text. Names compare exactly; two types have two names each, and
// code 13 is not used. Output types (14 to 18) are the only ones an "out"
// parameter may have, and an "in" parameter may have none of them.
#pragma once

#include <optional>
#include <string_view>

namespace extension {

enum class ParamType : int {
  Int = 1,
  Str = 2,
  File = 3,
  Len = 4,
  LenPointer = 5,
  RefInt = 6,
  RefStr = 7,
  RefPointer = 8,
  RefPointerValue = 9,
  GlobalInt = 10,
  GlobalStr = 11,
  GlobalFile = 12,
  OutStr = 14,
  OutInt = 15,
  OutFile = 16,
  OutPointer = 17,
  InOutPointer = 18,
  Base64 = 19,
};

// The type named `name`, or nothing for a name not in the table.
std::optional<ParamType> LookupTypeName(std::string_view name);

bool IsOutputType(ParamType type);

}  // namespace extension
