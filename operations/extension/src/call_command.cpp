#include "call_command.h"

#include <json/json.h>

#include <cctype>
#include <limits>
#include <memory>

#include "platform/leading_number.h"

namespace extension {
namespace {

using corvane::ErrorCode;

// The one failure of reading a value as text.
struct NotText {};

std::string TextOf(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  switch (value.type()) {
    case Json::nullValue:
      return std::string();
    case Json::stringValue:
      return value.asString();
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      throw NotText{};
  }
}

}  // namespace

ErrorCode ParseCallCommand(std::string_view text, CallCommand& command) {
  Json::CharReaderBuilder builder;  // default features: comments allowed
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) {
    return ErrorCode::kExtensionBadJson;
  }

  command = CallCommand{};
  try {
    command.dllPath = TextOf(root, "DllPath");
    command.function = TextOf(root, "function");
    command.retName = TextOf(root, "retName");
    const std::optional<ParamType> retType = LookupTypeName(TextOf(root, "retType"));
    if (!retType) return ErrorCode::kExtensionBadType;
    command.retType = *retType;
    (void)TextOf(root, "retValue");  // read, and not used

    const Json::Value& params = root["param"];
    if (params.isNull()) return ErrorCode::kSuccess;
    if (!params.isArray() || params.size() > kMaxParameters) return ErrorCode::kExtensionBadValue;
    command.params.reserve(params.size());
    for (const Json::Value& element : params) {
      if (!element.isObject()) return ErrorCode::kExtensionBadValue;
      (void)TextOf(element, "id");
      const std::string inout = TextOf(element, "inout");
      const std::optional<ParamType> type = LookupTypeName(TextOf(element, "type"));
      const std::string value = TextOf(element, "value");
      if (!type) return ErrorCode::kExtensionBadType;
      CallParameter parameter;
      parameter.name = TextOf(element, "name");
      if (parameter.name.size() > kMaxNameBytes) return ErrorCode::kExtensionBadValue;
      parameter.type = *type;
      if (inout == "in") {
        if (IsOutputType(*type)) return ErrorCode::kExtensionBadType;
        parameter.value = value;
      } else if (inout == "out") {
        if (!IsOutputType(*type)) return ErrorCode::kExtensionBadType;
        parameter.declared = platform::LeadingNumber<std::int32_t>(value);
      }
      command.params.push_back(std::move(parameter));
    }
  } catch (const NotText&) {
    return ErrorCode::kExtensionBadValue;
  } catch (const Json::Exception&) {
    return ErrorCode::kExtensionBadValue;
  }
  return ErrorCode::kSuccess;
}

}  // namespace extension
