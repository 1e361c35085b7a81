#include "operations_extension/web_operate_extend_dll.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "call_command.h"
#include "corvane/failure.h"
#include "extension_folder.h"
#include "guarded_call.h"
#include "operations_extension/run_txt.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/module.h"
#include "platform/percent_coding.h"
#include "service/route_paths.h"

namespace {

using namespace extension;
using corvane::ErrorCode;
using corvane::Fail;

// The largest output buffer a page or a library may ask for.
constexpr std::int64_t kMaxOutputBuffer = 3145728;

// The extension library a page loaded; it outlives requests.
std::unique_ptr<platform::Module>& ExtendModule() {
  static std::unique_ptr<platform::Module> module;
  return module;
}

std::uintptr_t Word(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }
std::uintptr_t Word(std::int32_t number) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(number)); }

// The text of a buffer up to its first NUL byte, never beyond it.
std::string BufferText(const std::vector<char>& buffer) {
  const void* nul = std::memchr(buffer.data(), '\0', buffer.size());
  const std::size_t size = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data()) : buffer.size();
  return std::string(buffer.data(), size);
}

// A zeroed output buffer of `size` bytes, refused above the cap.
std::vector<char> OutputBuffer(std::int64_t size) {
  if (size <= 0 || size > kMaxOutputBuffer) Fail(ErrorCode::kNoMemory, "output buffer size out of range");
  return std::vector<char>(static_cast<std::size_t>(size), '\0');
}

// Calls the function under the fault guard; a fault is answered
// kExtensionCallFailed.
int Call(void* function, const std::vector<std::uintptr_t>& words) {
  const std::optional<int> result = CallGuarded(function, words);
  if (!result) Fail(ErrorCode::kExtensionCallFailed, "fault inside the called function");
  return *result;
}

}  // namespace

void CWebOperateExtendDLL::ReleaseExtendLibrary() { ExtendModule().reset(); }

HttpAnswer CWebOperateExtendDLL::RunOperation() {
  ClearAnswer();
  DispatchExtendOperation();
  return ReturnRequest();
}

void CWebOperateExtendDLL::DispatchExtendOperation() {
  using route::ExtendDllFunction;
  switch (static_cast<ExtendDllFunction>(FunctionType())) {
    case ExtendDllFunction::PelLoadExtendDLL:
      LoadExtendDLL();
      break;
    case ExtendDllFunction::PelFreeExtendDLL:
      FreeExtendDLL();
      break;
    case ExtendDllFunction::PelStdCallDLLFuncParameterZero:
    case ExtendDllFunction::PelCallDLLFuncParameterZero:
      CallParameterZero();
      break;
    case ExtendDllFunction::PelStdCallDLLFuncParameterOutCPtrOne:
    case ExtendDllFunction::PelCallDLLFuncParameterOutCPtrOne:
      CallParameterOutCPtrOne();
      break;
    case ExtendDllFunction::PelStdCallDLLFuncTwoParameter:
    case ExtendDllFunction::PelCallDLLFuncTwoParameter:
      CallTwoParameter();
      break;
    case ExtendDllFunction::PelStdCallDLLFuncTwoParameterOutCPtrOne:
    case ExtendDllFunction::PelCallDLLFuncTwoParameterOutCPtrOne:
      CallTwoParameterOutCPtrOne();
      break;
    case ExtendDllFunction::PelStdCallDLLFuncFourParameterOutCPtrOne:
    case ExtendDllFunction::PelCallDLLFuncFourParameterOutCPtrOne:
      CallFourParameterOutCPtrOne();
      break;
    case ExtendDllFunction::PelCallDLLFunction:
      CallDLLFunction();
      break;
  }
}

namespace {

// The parameters of one calling form, checked and converted to the ANSI code
// page: the function's address in the loaded library and the text arguments.
struct FormCall {
  void* function = nullptr;
  std::vector<std::string> texts;
};

FormCall PrepareForm(const CWebServerBase& request, std::initializer_list<const char*> textKeys) {
  if (!ExtendModule()) Fail(ErrorCode::kMissingInput, "no extension library loaded");
  std::string name = request.GetParam("dllFuncName");
  if (name.empty()) Fail(ErrorCode::kMissingInput, "dllFuncName is empty");
  FormCall call;
  for (const char* key : textKeys) {
    std::string text = request.GetParam(key);
    if (text.empty()) Fail(ErrorCode::kMissingInput, std::string(key) + " is empty");
    call.texts.push_back(std::move(text));
  }
  return call;
}

// Converts the function name and texts and resolves the function
// (kModuleFunctionMissing when the loaded library does not export it).
void ResolveForm(FormCall& call, std::string name) {
  platform::Utf8ToAnsi(name, name);
  for (std::string& text : call.texts) platform::Utf8ToAnsi(text, text);
  call.function = ExtendModule()->Symbol(name.c_str());
  if (call.function == nullptr) Fail(ErrorCode::kModuleFunctionMissing, "function not exported");
}

// The words of the text arguments: each text's address and byte length.
std::vector<std::uintptr_t> TextWords(const FormCall& call) {
  std::vector<std::uintptr_t> words;
  for (const std::string& text : call.texts) {
    words.push_back(Word(text.c_str()));
    words.push_back(Word(static_cast<std::int32_t>(text.size())));
  }
  return words;
}

}  // namespace

void CWebOperateExtendDLL::LoadExtendDLL() {
  const std::string name = GetParam("dllPathName");
  if (name.empty()) {
    SetAnswer("errorCode", IntToString(corvane::CodeValue(ErrorCode::kMissingInput)));
    return;
  }
  ReleaseExtendLibrary();
  std::string ansiName;
  if (platform::Utf8ToAnsi(name, ansiName)) ExtendModule() = LoadPageLibrary(ansiName);
  SetAnswer("errorCode", IntToString(corvane::CodeValue(ExtendModule() ? ErrorCode::kSuccess : ErrorCode::kModuleNotLoaded)));
}

void CWebOperateExtendDLL::FreeExtendDLL() {
  ReleaseExtendLibrary();
  SetAnswer("errorCode", "0");
}

namespace {

// Runs a handler's steps and answers their outcome: the code the steps
// return (the called function's own result), or the failure's code when they
// throw: a corvane::Failure's own, kNoMemory for std::bad_alloc, and for any
// other exception (one the called function let escape, say) the code the
// driver answers an unexpected exception with. With `withData`, also "Data"
// (empty after a failure).
template <typename Steps>
void AnswerSteps(CWebServerBase& request, bool withData, Steps steps) {
  int code = corvane::CodeValue(ErrorCode::kSuccess);
  std::string data;
  try {
    code = steps(data);
  } catch (const corvane::Failure& failure) {
    code = failure.value();
    data.clear();
  } catch (const std::bad_alloc&) {
    code = corvane::CodeValue(ErrorCode::kNoMemory);
    data.clear();
  } catch (...) {
    code = corvane::CodeValue(ErrorCode::kNotAvailable);
    data.clear();
  }
  request.SetAnswer("errorCode", CWebServerBase::IntToString(code));
  if (withData) request.SetAnswer("Data", data);
}

// The two-phase output: a size query with a null buffer, then the call with
// a zeroed buffer one byte larger than the size reported.
int CallTwoPhase(const FormCall& call, std::string& data) {
  std::vector<std::uintptr_t> words = TextWords(call);
  std::int32_t cell = 0;
  words.push_back(0);
  words.push_back(Word(&cell));
  Call(call.function, words);
  std::vector<char> buffer = OutputBuffer(static_cast<std::int64_t>(cell) + 1);
  cell = static_cast<std::int32_t>(buffer.size());
  words[words.size() - 2] = Word(buffer.data());
  const int code = Call(call.function, words);
  data = BufferText(buffer);
  return code;
}

}  // namespace

void CWebOperateExtendDLL::CallParameterZero() {
  AnswerSteps(*this, false, [this](std::string&) {
    FormCall call = PrepareForm(*this, {});
    ResolveForm(call, GetParam("dllFuncName"));
    return Call(call.function, {});
  });
}

void CWebOperateExtendDLL::CallTwoParameter() {
  AnswerSteps(*this, false, [this](std::string&) {
    FormCall call = PrepareForm(*this, {"strParameter1", "strParameter2"});
    ResolveForm(call, GetParam("dllFuncName"));
    return Call(call.function, TextWords(call));
  });
}

void CWebOperateExtendDLL::CallParameterOutCPtrOne() {
  AnswerSteps(*this, true, [this](std::string& data) {
    FormCall call = PrepareForm(*this, {});
    const std::int32_t size = platform::LeadingNumber<std::int32_t>(GetParam("OutCharLen"));
    if (size <= 0) Fail(ErrorCode::kMissingInput, "OutCharLen is not positive");
    ResolveForm(call, GetParam("dllFuncName"));
    std::vector<char> buffer = OutputBuffer(size);
    std::int32_t cell = size;
    const int code = Call(call.function, {Word(buffer.data()), Word(&cell)});
    data = BufferText(buffer);
    return code;
  });
}

void CWebOperateExtendDLL::CallTwoParameterOutCPtrOne() {
  AnswerSteps(*this, true, [this](std::string& data) {
    FormCall call = PrepareForm(*this, {"strParameter1"});
    ResolveForm(call, GetParam("dllFuncName"));
    return CallTwoPhase(call, data);
  });
}

void CWebOperateExtendDLL::CallFourParameterOutCPtrOne() {
  AnswerSteps(*this, true, [this](std::string& data) {
    FormCall call = PrepareForm(*this, {"strParameter1", "strParameter2", "strParameter3"});
    ResolveForm(call, GetParam("dllFuncName"));
    return CallTwoPhase(call, data);
  });
}

void CWebOperateExtendDLL::CallDLLFunction() {
  AnswerSteps(*this, true, [this](std::string& data) {
    std::string command = GetParam("strText");
    if (command.empty()) Fail(ErrorCode::kMissingInput, "strText is empty");
    platform::Utf8ToAnsi(command, command);
    // Each key and value is converted before it is escaped: a multibyte
    // character's trailing byte may be a backslash in the ANSI code page.
    const RunTxtResult result = RunTxt(command, LibraryRule::Page, platform::AnsiToUtf8);
    if (result.text && !result.text->empty()) data = platform::UrlEncodeTwice(*result.text);
    return corvane::CodeValue(result.code);
  });
}
