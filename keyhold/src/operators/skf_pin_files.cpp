// The user PIN, the containers and the data files of the selected application.
#include <cstring>

#include "bytes.h"
#include "operators/skf_operator.h"
#include "operators/skf_pin.h"
#include "operators/skf_support.h"

namespace keyhold {
namespace {

constexpr char16_t kDataFile[] = u"DF74D1E89FF042668660D328A76D6C3";
constexpr uint32_t kMaxFileSize = 1u << 24;  // bound of a file read from a token

}  // namespace

int SKFOperator::verifyPin(const TextArg& pin, VARIANT_BOOL& ok) {
  constexpr char16_t kOp[] = u"VerifyPin";
  if (!filled(pin)) return skfFail(kOp, 0, u"Param fail");
  ok = VARIANT_FALSE;
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::VerifyPIN}, fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::string text = toToken(*pin);
  skf::ULONG retry = 0;
  uint32_t rc = recordResult(fns.VerifyPIN(application_.get(), skf::USER_TYPE, text.data(), &retry));
  SecureClear(text);
  if (rc != 0) {
    skfFail(kOp, 1, u"VerifyPIN", rc);
    return 0;
  }
  ok = VARIANT_TRUE;
  return 0;
}

int SKFOperator::verifyPinOfCtrl(VARIANT_BOOL& ok) {
  constexpr char16_t kOp[] = u"VerifyPinOfCtrl";
  ok = VARIANT_FALSE;
  PinText pin;
  int got = pin.read(useDesktop_ != 0);
  // Without a typed PIN the token is not asked: an empty PIN would cost a retry.
  if (got == 2) return skfFail(kOp, 1, u"Cancel");
  if (got == -2) return skfFail(kOp, 2, u"Have no Pin DialogBox");
  if (got == -3) return skfFail(kOp, 2, kPinTimedOut);
  if (got != 1) return skfFail(kOp, 1, kPinTooLong);
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::VerifyPIN}, fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  skf::ULONG retry = 0;
  uint32_t rc = recordResult(fns.VerifyPIN(application_.get(), skf::USER_TYPE, pin.tokenText(), &retry));
  if (rc != 0) {
    skfFail(kOp, 3, u"VerifyPIN", rc);
    return 0;
  }
  ok = VARIANT_TRUE;
  return 0;
}

int SKFOperator::getPinInfo(TextList& info) {
  constexpr char16_t kOp[] = u"GetPinInfo";
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::GetPINInfo}, fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  skf::ULONG maxRetry = 0;
  skf::ULONG remaining = 0;
  skf::BOOL defaultPin = 0;
  uint32_t rc = recordResult(fns.GetPINInfo(application_.get(), skf::USER_TYPE, &maxRetry, &remaining, &defaultPin));
  if (rc != 0) return skfFail(kOp, 1, u"GetPINInfo", rc);
  auto decimal = [](skf::ULONG value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  };
  info = {decimal(maxRetry), decimal(remaining)};
  return 0;
}

int SKFOperator::listContainersOf(const char16_t* operation, TextList& names) {
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::EnumContainer, Skf::OpenContainer, Skf::CloseContainer,
                  Skf::GetContainerType},
                 fns, error)) {
    return skfFail(operation, 0, u"GETADDRESS", recordResult(error));
  }
  std::vector<std::string> all;
  if (readNameList([&](char* buffer, skf::ULONG* size) {
        return recordResult(fns.EnumContainer(application_.get(), buffer, size));
      }, all) != 0) {
    all.clear();
  }
  names.clear();
  for (std::string& name : all) {
    SkfContainer container = heldContainer(fns);
    if (openContainer(fns, name, container) != 0) continue;
    skf::ULONG type = 0;
    if (recordResult(fns.GetContainerType(container.get(), &type)) == 0 && type == skf::CONTAINER_TYPE_ECC) {
      names.push_back(fromToken(name));
    }
    recordResult(container.close());
  }
  return 0;
}

int SKFOperator::listContainer(TextList& names) { return listContainersOf(u"listContainer", names); }

int SKFOperator::createContainer(const TextArg& name) {
  constexpr char16_t kOp[] = u"createContainer";
  if (!filled(name)) return skfFail(kOp, 0, u"Param fail");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::CreateContainer, Skf::CloseContainer}, fns, error)) {
    return skfFail(kOp, 0, u"GETADDRESS", recordResult(error));
  }
  std::string text = toToken(*name);
  return createClosedContainer(kOp, text, fns, 2);
}

int SKFOperator::deleteContainerNamed(const char16_t* operation, const std::u16string& name) {
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::DeleteContainer}, fns, error)) {
    return skfFail(operation, 0, u"GETADDRESS", recordResult(error));
  }
  std::string text = toToken(name);
  if (uint32_t rc = recordResult(fns.DeleteContainer(application_.get(), text.data())); rc != 0) {
    return skfFail(operation, 1, u"DeleteContainer", rc);
  }
  return 0;
}

int SKFOperator::deleteContainer(const TextArg& name) {
  if (!filled(name)) return skfFail(u"deleteContainer", 0, u"Param fail");
  return deleteContainerNamed(u"deleteContainer", *name);
}

int SKFOperator::writeData(const TextArg& fileName, const TextArg& data, bool named) {
  const char16_t* op = named ? u"writeDataEx" : u"writeData";
  if (!filled(data) || (named && !filled(fileName))) return skfFail(op, 0, u"Param fail");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::DeleteFile, Skf::CreateFile, Skf::WriteFile}, fns,
                 error)) {
    return skfFail(op, 0, u"GETADDRESS", recordResult(error));
  }
  std::string bytes = toToken(*data);
  std::string file = toToken(named ? *fileName : std::u16string(kDataFile));
  const auto size = static_cast<skf::ULONG>(bytes.size());
  recordResult(fns.DeleteFile(application_.get(), file.data()));  // a missing file does no harm
  if (uint32_t rc = recordResult(fns.CreateFile(application_.get(), file.data(), size,
                                        skf::SECURE_ANYONE_ACCOUNT, skf::SECURE_ANYONE_ACCOUNT));
      rc != 0) {
    return skfFail(op, 2, u"CreateFile", rc);
  }
  if (uint32_t rc = recordResult(fns.WriteFile(application_.get(), file.data(), 0,
                                       reinterpret_cast<skf::BYTE*>(bytes.data()), size));
      rc != 0) {
    return skfFail(op, 3, u"WriteFile", rc);
  }
  return 0;
}

int SKFOperator::readData(const TextArg& fileName, bool named,
                          std::optional<std::u16string>& data) {
  const char16_t* op = named ? u"readDataEx" : u"readData";
  if (named && !filled(fileName)) return skfFail(op, 0, u"Param fail");
  data = std::u16string();
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::GetFileInfo, Skf::ReadFile}, fns, error)) {
    return skfFail(op, 0, u"GETADDRESS", recordResult(error));
  }
  std::string file = toToken(named ? *fileName : std::u16string(kDataFile));
  skf::FILEATTRIBUTE attribute;
  std::memset(&attribute, 0, sizeof attribute);
  if (recordResult(fns.GetFileInfo(application_.get(), file.data(), &attribute)) != 0) return 0;
  if (attribute.FileSize > kMaxFileSize) return skfFail(op, 2, u"ReadFile");
  std::string bytes(attribute.FileSize + 1, '\0');
  skf::ULONG length = attribute.FileSize;
  if (uint32_t rc = recordResult(fns.ReadFile(application_.get(), file.data(), 0, attribute.FileSize,
                                      reinterpret_cast<skf::BYTE*>(bytes.data()), &length));
      rc != 0) {
    return skfFail(op, 2, u"ReadFile", rc);
  }
  bytes.resize(std::min<size_t>(length, attribute.FileSize));
  data = fromToken(bytes);
  return 0;
}

}  // namespace keyhold
