#include "operations_sign/web_operate_pellary.h"

#include <memory>

#include "platform/known_folders.h"
#include "service/route_paths.h"

namespace {

std::string CacheFolderOfUser() {
  try {
    std::string roaming = platform::RoamingAppDataDir();
    return roaming.empty() ? std::string() : roaming + "/cache";
  } catch (...) {
    return std::string();
  }
}

}  // namespace

CWebOperatePellary::CWebOperatePellary() = default;

CWebOperatePellary::~CWebOperatePellary() = default;

const std::string& CWebOperatePellary::CacheFolder() const {
  if (!cacheFolder_) cacheFolder_ = CacheFolderOfUser();
  return *cacheFolder_;
}

HttpAnswer CWebOperatePellary::RunOperation() {
  ClearAnswer();
  DispatchSignOperation();
  return ReturnRequest();
}
