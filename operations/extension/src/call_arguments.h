// The argument words of a call command's parameters and the buffers behind
// them, and the entries the parameters report after the call.
//
// Each parameter becomes one machine word: a number, or the address of a
// buffer or integer cell that this object owns until it is destroyed (so the
// buffers outlive the library, and the entries read them after the call).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_command.h"
#include "corvane/error_codes.h"

namespace extension {

// Size of each text output buffer, whatever the declared number.
inline constexpr std::size_t kOutputTextBytes = 204800;

class CallArguments {
 public:
  // Prepares the words of `params` in order; kSuccess, or kArgumentRefused at
  // the first parameter the engine refuses (the buffers made so far stay owned).
  corvane::ErrorCode Prepare(const std::vector<CallParameter>& params);

  const std::vector<std::uintptr_t>& Words() const { return words_; }

  // The entry that parameter `index` reports in the result text, or nothing
  // for a type without one. Read after the call.
  std::optional<std::string> Entry(std::size_t index) const;

 private:
  struct Prepared {
    ParamType type = ParamType::Int;
    std::int32_t declared = 0;
    std::vector<char> buffer;            // texts and output buffers
    std::unique_ptr<std::int32_t> cell;  // integer cells handed out by address
  };
  std::vector<Prepared> prepared_;
  std::vector<std::uintptr_t> words_;
};

}  // namespace extension
