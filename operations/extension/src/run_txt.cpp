#include "operations_extension/run_txt.h"

#include <memory>

#include "call_arguments.h"
#include "call_command.h"
#include "extension_codes.h"
#include "extension_folder.h"
#include "guarded_call.h"
#include "platform/module.h"

namespace extension {
namespace {

struct CallOutcome {
  int code = kOk;
  int returnValue = 0;
};

std::unique_ptr<platform::Module> LoadCommandLibrary(const std::string& dllPath, LibraryRule rule) {
  if (rule == LibraryRule::Page) return LoadPageLibrary(dllPath);
  return platform::Module::LoadSearched(ProgramLibraryPath(dllPath));
}

CallOutcome LoadAndCall(const CallCommand& command, LibraryRule rule, CallArguments& arguments) {
  CallOutcome outcome;
  const std::unique_ptr<platform::Module> library = LoadCommandLibrary(command.dllPath, rule);
  if (!library) return {kCommandLibraryNotLoaded, 0};
  void* function = library->Symbol(command.function.c_str());
  if (function == nullptr) return {kCommandFunctionNotFound, 0};
  if (arguments.Prepare(command.params) != kOk) return {kParameterRefused, 0};
  if (arguments.Words().size() > kMaxCallWords) {
    outcome.returnValue = -1;  // too many to pass: not called
    return outcome;
  }
  const std::optional<int> result = CallGuarded(function, arguments.Words());
  if (!result) return {kCalledFunctionFaulted, 0};
  outcome.returnValue = *result;
  return outcome;
}

void AppendMember(std::string& text, std::string_view key, std::string_view value) {
  text += text.size() > 1 ? ",\"" : "\"";
  text += key;
  text += "\":\"";
  text += value;
  text += '"';
}

std::string ResultText(const CallCommand& command, const CallOutcome& outcome, const CallArguments& arguments) {
  std::string text = "{";
  AppendMember(text, "errorCode", std::to_string(outcome.code));
  if (outcome.code == kOk) {
    AppendMember(text, command.retName, std::to_string(outcome.returnValue));
    for (std::size_t i = 0; i < command.params.size(); ++i) {
      const std::optional<std::string> entry = arguments.Entry(i);
      if (entry) AppendMember(text, command.params[i].name, *entry);
      if (text.size() > kMaxResultBytes) break;
    }
  }
  text += '}';
  if (text.size() > kMaxResultBytes) {
    text = "{";
    AppendMember(text, "errorCode", std::to_string(kNoMemory));
    text += '}';
  }
  return text;
}

}  // namespace

RunTxtResult RunTxt(std::string_view commandText, LibraryRule rule) {
  CallCommand command;
  const int parsed = ParseCallCommand(commandText, command);
  if (parsed != kOk) return {parsed, std::nullopt};
  if (command.dllPath.empty()) return {kEmptyDllPath, std::nullopt};
  CallArguments arguments;  // outlives the library: entries are read after it is released
  const CallOutcome outcome = LoadAndCall(command, rule, arguments);
  return {kOk, ResultText(command, outcome, arguments)};
}

}  // namespace extension
