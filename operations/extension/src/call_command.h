// A call command: the JSON text that names a library, one of its functions,
// the function's parameters with their types and the key under which its
// return value is reported.
//
// Every value but "param" is read as text: absent or null is empty text,
// true and false are "true" and "false", and a number, array or object fails
// the command (kExtensionBadValue). "param" is an array of parameter objects
// (absent or null: none). Limits that keep the engine's tables bounded are
// refused with kExtensionBadValue: more than kMaxParameters parameters, a
// parameter name over kMaxNameBytes bytes, a parameter that is not an object.
// A text that is not JSON, or whose top level is not an object, gives
// kExtensionBadJson; an unknown type name, an "in" parameter of an output type
// or an "out" parameter of another type gives kExtensionBadType (all codes of
// corvane::ErrorCode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error_codes.h"
#include "parameter_types.h"

namespace extension {

inline constexpr std::size_t kMaxParameters = 64;
inline constexpr std::size_t kMaxNameBytes = 127;

struct CallParameter {
  std::string name;
  ParamType type = ParamType::Int;
  // "in": the value text. "out": the value read by atoi rules. Any other
  // "inout" text stores neither.
  std::string value;
  std::int32_t declared = 0;
};

struct CallCommand {
  std::string dllPath;
  std::string function;
  std::string retName;
  ParamType retType = ParamType::Int;
  std::vector<CallParameter> params;
};

// Parses `text` into `command`; returns kSuccess or one of the codes above.
corvane::ErrorCode ParseCallCommand(std::string_view text, CallCommand& command);

}  // namespace extension
