#include "token_initialisation.h"

#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "corvane/error_codes.h"
#include "service/operation_services.h"
#include "toolkit/pkcs11_module.h"

namespace signops {
namespace {

using corvane::CodeValue;
using corvane::ErrorCode;

constexpr std::int64_t kOk = 0;

std::int64_t ModuleResult(CK_RV rv) {
  return rv > static_cast<CK_RV>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(rv);
}

// Steps shared by both entry points: C_Initialize, the one slot with a
// token, `work` on it, and C_Finalize whatever happened after a C_Initialize
// that succeeded. A module whose C_Initialize failed has nothing to
// finalise, and some crash when asked to.
std::int64_t WithTheOneToken(toolkit::Pkcs11Module& module, const std::function<CK_RV(CK_SLOT_ID)>& work) {
  std::int64_t result = ModuleResult(module.Initialize(nullptr));
  if (result != kOk) return result;
  CK_ULONG count = 0;
  result = ModuleResult(module.GetSlotList(CK_TRUE, nullptr, &count));
  if (result == kOk && count == 0) result = CodeValue(ErrorCode::kNoTokenSlot);
  if (result == kOk && count > 1) result = CodeValue(ErrorCode::kSeveralTokenSlots);
  if (result == kOk) {
    // A module that changes its count between the calls is held to the
    // list's size (it answers CKR_BUFFER_TOO_SMALL) and to one slot.
    std::vector<CK_SLOT_ID> slots(count, 0);
    result = ModuleResult(module.GetSlotList(CK_TRUE, slots.data(), &count));
    if (result == kOk && count == 0) result = CodeValue(ErrorCode::kNoTokenSlot);
    if (result == kOk && count > 1) result = CodeValue(ErrorCode::kSeveralTokenSlots);
    if (result == kOk) result = ModuleResult(work(slots[0]));
  }
  module.Finalize(nullptr);
  return result;
}

}  // namespace

int TokenModelParams(int model, toolkit::Pkcs11VendorInitBlock* block) {
  if (block == nullptr || model < 0 || model > 3) return -1;
  if (model == 3) return 0;
  const bool lcd = model == 1;
  block->tag = 1;
  block->reserved1 = 0;
  block->modelLabel = reinterpret_cast<std::uintptr_t>(lcd ? kLcdTokenLabel : kTokenLabel);
  block->reserved2 = 0;
  block->userPin = reinterpret_cast<std::uintptr_t>(Services().TokenUserPin().c_str());
  block->value19 = 10;
  block->value20 = 9;
  block->value21 = 9;
  block->value22 = lcd ? 15000 : 30000;
  block->value26 = lcd ? 10000 : 15000;
  return 0;
}

std::int64_t InitTokenByModel(const std::string& modulePath, std::int64_t model) {
  toolkit::Pkcs11Module module(modulePath);
  if (!module.IsLoaded()) return CodeValue(ErrorCode::kModuleNotLoaded);
  if (model < 0 || model > 3) return CodeValue(ErrorCode::kBadSwitchValue);
  const OperationServices& services = Services();

  if (model == 3) {
    // Without the setting the token would get an empty SO PIN: refuse before
    // touching it.
    if (services.TokenSoPin().empty()) return CodeValue(ErrorCode::kMissingInput);
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, kTokenLabel, sizeof kTokenLabel - 1);
    const std::string& soPinText = services.TokenSoPin();
    std::vector<CK_UTF8CHAR> soPin(soPinText.begin(), soPinText.end());
    std::int64_t result = WithTheOneToken(module, [&](CK_SLOT_ID slot) {
      return module.InitToken(slot, soPin.data(), soPin.size(), label);
    });
    explicit_bzero(soPin.data(), soPin.size());
    return result;
  }

  if (services.TokenUserPin().empty() || services.TokenVendorText().empty()) return CodeValue(ErrorCode::kMissingInput);
  alignas(8) unsigned char buffer[toolkit::kPkcs11VendorInitBufferSize] = {};
  toolkit::Pkcs11VendorInitBlock block;
  std::memcpy(&block, buffer, sizeof block);
  TokenModelParams(static_cast<int>(model), &block);
  block.vendorText = reinterpret_cast<std::uintptr_t>(services.TokenVendorText().c_str());
  block.flag = 0;
  std::memcpy(buffer, &block, sizeof block);
  return WithTheOneToken(module, [&](CK_SLOT_ID slot) { return module.CallAuxFunction(slot, buffer); });
}

std::int64_t ReadSingleTokenInfo(const std::string& modulePath, CK_TOKEN_INFO* info) {
  toolkit::Pkcs11Module module(modulePath);
  if (!module.IsLoaded()) return CodeValue(ErrorCode::kModuleNotLoaded);
  return WithTheOneToken(module, [&](CK_SLOT_ID slot) { return module.GetTokenInfo(slot, info); });
}

}  // namespace signops
