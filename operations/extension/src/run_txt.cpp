#include "operations_extension/run_txt.h"

#include <memory>

#include "call_arguments.h"
#include "call_command.h"
#include "extension_folder.h"
#include "guarded_call.h"
#include "platform/module.h"
#include "service/answer_text.h"

namespace extension {
namespace {

using corvane::ErrorCode;

struct CallOutcome {
  ErrorCode code = ErrorCode::kSuccess;
  int returnValue = 0;
};

std::unique_ptr<platform::Module> LoadCommandLibrary(const std::string& dllPath, LibraryRule rule) {
  if (rule == LibraryRule::Page) return LoadPageLibrary(dllPath);
  return platform::Module::LoadSearched(ProgramLibraryPath(dllPath));
}

CallOutcome LoadAndCall(const CallCommand& command, LibraryRule rule, CallArguments& arguments) {
  CallOutcome outcome;
  const std::unique_ptr<platform::Module> library = LoadCommandLibrary(command.dllPath, rule);
  if (!library) return {ErrorCode::kExtensionLibraryNotLoaded, 0};
  void* function = library->Symbol(command.function.c_str());
  if (function == nullptr) return {ErrorCode::kExtensionFunctionMissing, 0};
  if (arguments.Prepare(command.params) != ErrorCode::kSuccess) return {ErrorCode::kArgumentRefused, 0};
  if (arguments.Words().size() > kMaxCallWords) {
    outcome.returnValue = -1;  // too many to pass: not called
    return outcome;
  }
  const std::optional<int> result = CallGuarded(function, arguments.Words());
  if (!result) return {ErrorCode::kExtensionCallFailed, 0};
  outcome.returnValue = *result;
  return outcome;
}

// Appends "key":"value" (after a comma when a member stands before it): both
// in the result's encoding, escaped as every answer's texts are. False when
// the encoding refuses one of them.
bool AppendMember(std::string& text, std::string_view key, std::string_view value, ResultEncoding encode) {
  std::string encodedKey, encodedValue;
  if (encode != nullptr) {
    if (!encode(std::string(key), encodedKey) || !encode(std::string(value), encodedValue)) return false;
    key = encodedKey;
    value = encodedValue;
  }
  text += text.size() > 1 ? ",\"" : "\"";
  JsonEscapeAppend(key, text);
  text += "\":\"";
  JsonEscapeAppend(value, text);
  text += '"';
  return true;
}

std::optional<std::string> ResultText(const CallCommand& command, const CallOutcome& outcome,
                                      const CallArguments& arguments, ResultEncoding encode) {
  std::string text = "{";
  bool encoded = AppendMember(text, "errorCode", std::to_string(corvane::CodeValue(outcome.code)), encode);
  if (encoded && outcome.code == ErrorCode::kSuccess) {
    encoded = AppendMember(text, command.retName, std::to_string(outcome.returnValue), encode);
    for (std::size_t i = 0; encoded && i < command.params.size(); ++i) {
      const std::optional<std::string> entry = arguments.Entry(i);
      if (entry) encoded = AppendMember(text, command.params[i].name, *entry, encode);
      if (text.size() > kMaxResultBytes) break;
    }
  }
  if (!encoded) return std::nullopt;
  text += '}';
  if (text.size() > kMaxResultBytes) {
    text = "{";
    AppendMember(text, "errorCode", std::to_string(corvane::CodeValue(ErrorCode::kNoMemory)), nullptr);
    text += '}';
  }
  return text;
}

}  // namespace

RunTxtResult RunTxt(std::string_view commandText, LibraryRule rule, ResultEncoding encode) {
  CallCommand command;
  const ErrorCode parsed = ParseCallCommand(commandText, command);
  if (parsed != ErrorCode::kSuccess) return {parsed, std::nullopt};
  if (command.dllPath.empty()) return {ErrorCode::kExtensionNoLibrary, std::nullopt};
  CallArguments arguments;  // outlives the library: entries are read after it is released
  const CallOutcome outcome = LoadAndCall(command, rule, arguments);
  return {ErrorCode::kSuccess, ResultText(command, outcome, arguments, encode)};
}

}  // namespace extension
