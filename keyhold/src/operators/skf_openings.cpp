// The openings several SKF operations begin with: a container with its
// public key, a device with its information.
#include <cstring>

#include "operators/skf_operator.h"
#include "operators/skf_support.h"

namespace keyhold {

uint32_t connectAndReadInfo(const SkfFunctions& fns, std::string& name, SkfDevice& device, skf::DEVINFO& info,
                            bool& readFailed) {
  readFailed = false;
  if (uint32_t rc = platform::HoldOpened(device, [&](skf::DEVHANDLE* connected) {
        return fns.ConnectDev(name.data(), connected);
      });
      rc != 0) {
    return rc;
  }
  std::memset(&info, 0, sizeof info);
  if (uint32_t rc = fns.GetDevInfo(device.get(), &info); rc != 0) {
    readFailed = true;
    device.reset();
    return rc;
  }
  return 0;
}

int SKFOperator::connectWithInfo(const char16_t* operation, int connectStep, const SkfFunctions& fns,
                                 std::string& name, SkfDevice& device, skf::DEVINFO& info) {
  bool readFailed = false;
  // The last result kept is the one of the last call made.
  if (uint32_t rc = recordResult(connectAndReadInfo(fns, name, device, info, readFailed)); rc != 0) {
    return readFailed ? skfFail(operation, connectStep + 1, u"GetDevInfo", rc)
                      : skfFail(operation, connectStep, u"ConnectDev", rc);
  }
  return 0;
}

uint32_t SKFOperator::exportPublicKey(const SkfFunctions& fns, const SkfContainer& handle, bool signing,
                                      skf::ECCPUBLICKEYBLOB& key) {
  std::memset(&key, 0, sizeof key);
  skf::ULONG length = sizeof key;
  return recordResult(fns.ExportPublicKey(handle.get(), signing ? 1 : 0, reinterpret_cast<skf::BYTE*>(&key), &length));
}

int SKFOperator::openContainerKey(const char16_t* operation, const SkfFunctions& fns, std::string& name,
                                  bool signing, SkfContainer& handle, skf::ECCPUBLICKEYBLOB& key,
                                  const char16_t* exportName) {
  if (uint32_t rc = openContainer(fns, name, handle); rc != 0) {
    return skfFail(operation, 1, u"OpenContainer", rc);
  }
  if (uint32_t rc = exportPublicKey(fns, handle, signing, key); rc != 0) {
    handle.reset();
    return skfFail(operation, 2, exportName, rc);
  }
  return 0;
}

}  // namespace keyhold
