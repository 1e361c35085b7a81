// The deploying firm's operations through dorv.so: each hands the request's
// texts (as received, NUL-terminated) to one function of the module, looked
// up by name on every request, and answers the module's result and text.
// The module's text goes into "data" as it stands (the answer writer escapes
// it for JSON); a result other than 0 is answered as the module gave it.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "operations_sign/web_operate_pellary.h"
#include "platform/module.h"
#include "service/operation_services.h"
#include "sign_conventions.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

constexpr int kHardInfoRoom = 2048;
constexpr int kRandomNoRoom = 1024;
constexpr int kCipherRoom = 4096;
constexpr int kTokenRoom = 1024;

using SetPublicKeyFn = int (*)(const char* publicKey);
using GetHardInfoFn = int (*)(char* out, int room);
using SetRandomSeedFn = int (*)(int seed);
using GetRandomNoFn = int (*)(char* out, int room);
using EncryptWithPublicKeyFn = int (*)(char* out, int room, const char* publicKey, const char* source,
                                       int sourceLength);
using EncryptWithRandomNoFn = int (*)(char* out, int room, const char* source, const char* randomNo,
                                      const char* code);
using SetTokenGloballyFn = int (*)(const char* token, const char* userCode);
using GetTokenGloballyFn = int (*)(char* out, int room, const char* userCode);

// The module's function `name`; fails when the module or the name is missing.
template <class Fn>
Fn DorvFunction(const char* name) {
  platform::Module* dorv = Services().DorvModule();
  if (dorv == nullptr) Fail(ErrorCode::kModuleNotLoaded, "dorv.dll is not loaded");
  Fn function = dorv->Function<Fn>(name);
  if (function == nullptr) Fail(ErrorCode::kModuleFunctionMissing, std::string("dorv.dll lacks ") + name);
  return function;
}

// A result other than 0 ends the handler with that very value.
void CheckResult(int result, const char* name) {
  if (result != 0) Fail(static_cast<ErrorCode>(result), std::string("dorv.dll ") + name + " failed");
}

// A zeroed output room with one byte more than the module is told, always
// zero, so its text ends within the room even when the module fills it.
class OutputRoom {
 public:
  explicit OutputRoom(int size) : size_(size), bytes_(static_cast<size_t>(size) + 1, '\0') {}
  char* data() { return bytes_.data(); }
  int size() const { return size_; }
  std::string Text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), static_cast<size_t>(size_))); }

 private:
  int size_;
  std::vector<char> bytes_;
};

// The module's random generator is seeded from the system's secure random
// source, never from the clock.
int SecureSeed() {
  int seed = 0;
  size_t filled = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&seed);
  while (filled < sizeof seed) {
    ssize_t got = getrandom(bytes + filled, sizeof seed - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(ErrorCode::kNoMemory, "the secure random source failed");
    }
    filled += static_cast<size_t>(got);
  }
  return seed;
}

// Fails with kMissingInput when any value is empty.
void RequireAll(std::initializer_list<const std::string*> values) {
  for (const std::string* value : values) {
    if (value->empty()) Fail(ErrorCode::kMissingInput, "a required parameter is empty");
  }
}

}  // namespace

void CWebOperatePellary::KwpnSetPublicKey() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string publicKey = GetParam("publicKey");
    RequireAll({&publicKey});
    auto setPublicKey = DorvFunction<SetPublicKeyFn>("_setPublicKey");
    CheckResult(setPublicKey(publicKey.c_str()), "_setPublicKey");
  });
}

void CWebOperatePellary::KwpnGetHardInfo() {
  RunHandler(*this, signops::kFailureLine, [this] {
    OutputRoom output(kHardInfoRoom);
    auto getHardInfo = DorvFunction<GetHardInfoFn>("GetHardInfo");
    CheckResult(getHardInfo(output.data(), output.size()), "GetHardInfo");
    SetAnswer("data", output.Text());
  });
}

void CWebOperatePellary::KwpnGetRandomNo() {
  RunHandler(*this, signops::kFailureLine, [this] {
    OutputRoom output(kRandomNoRoom);
    auto setRandomSeed = DorvFunction<SetRandomSeedFn>("SetRandomSeed");
    auto getRandomNo = DorvFunction<GetRandomNoFn>("GetRandomNo");
    setRandomSeed(SecureSeed());
    CheckResult(getRandomNo(output.data(), output.size()), "GetRandomNo");
    SetAnswer("data", output.Text());
  });
}

void CWebOperatePellary::KwpnEncryptWithPublicKey() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string publicKey = GetParam("publicKey");
    const std::string source = GetParam("ssrc");
    OutputRoom output(kCipherRoom);
    RequireAll({&publicKey, &source});
    if (source.size() > INT32_MAX) Fail(ErrorCode::kNoMemory, "ssrc is too long");
    auto encrypt = DorvFunction<EncryptWithPublicKeyFn>("EncryptWithPublicKey");
    CheckResult(encrypt(output.data(), output.size(), publicKey.c_str(), source.c_str(),
                        static_cast<int>(source.size())),
                "EncryptWithPublicKey");
    SetAnswer("data", output.Text());
  });
}

void CWebOperatePellary::KwpnEncryptWithRandomNo() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string randomNo = GetParam("randomno");
    const std::string source = GetParam("ssrc");
    const std::string code = GetParam("ssecrecycode2");
    OutputRoom output(kCipherRoom);
    RequireAll({&randomNo, &source, &code});
    auto encrypt = DorvFunction<EncryptWithRandomNoFn>("EncryptWithRandomNo");
    CheckResult(encrypt(output.data(), output.size(), source.c_str(), randomNo.c_str(), code.c_str()),
                "EncryptWithRandomNo");
    SetAnswer("data", output.Text());
  });
}

void CWebOperatePellary::KwpnSetTokenGlobally() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string token = GetParam("token");
    const std::string userCode = GetParam("userCode");
    RequireAll({&token, &userCode});
    auto setToken = DorvFunction<SetTokenGloballyFn>("_setTokenGlobally");
    CheckResult(setToken(token.c_str(), userCode.c_str()), "_setTokenGlobally");
  });
}

void CWebOperatePellary::KwpnGetTokenGlobally() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string userCode = GetParam("userCode");
    OutputRoom output(kTokenRoom);
    RequireAll({&userCode});
    auto getToken = DorvFunction<GetTokenGloballyFn>("_getTokenGlobally");
    CheckResult(getToken(output.data(), output.size(), userCode.c_str()), "_getTokenGlobally");
    SetAnswer("data", output.Text());
  });
}
