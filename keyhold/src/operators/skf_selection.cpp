// Devices and applications of a provider, and selecting one of them.
#include "operators/skf_operator.h"
#include "operators/skf_support.h"
#include "operators/skf_vendors.h"

namespace keyhold {
namespace {

std::vector<std::u16string> Texts(const std::vector<std::string>& names) {
  std::vector<std::u16string> texts;
  for (const std::string& name : names) texts.push_back(fromToken(name));
  return texts;
}

}  // namespace

int SKFOperator::listDevice(const TextArg& provider, TextList& names) {
  constexpr char16_t kOp[] = u"listDevice";
  if (!filled(provider)) return skfFail(kOp, 0, u"Param fail");
  std::unique_ptr<platform::Module> library = openVendorLibrary(*provider);
  if (!library) return skfFail(kOp, 1, u"Dll isn't found");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(library.get(), {Skf::EnumDev}, fns, error)) {
    return skfFail(kOp, 2, u"GETADDRESS", recordResult(error));
  }
  std::vector<std::string> list;
  uint32_t rc = readNameList(
      [&](char* buffer, skf::ULONG* size) { return recordResult(fns.EnumDev(1, buffer, size)); }, list);
  if (rc != 0) return skfFail(kOp, 2, u"EnumDev", rc);
  names = Texts(list);
  return 0;
}

int SKFOperator::getDeviceInfo(const TextArg& provider, const TextArg& device, TextList& info) {
  constexpr char16_t kOp[] = u"getDeviceInfo";
  if (!filled(provider) || !filled(device)) return skfFail(kOp, 0, u"Param fail");
  std::unique_ptr<platform::Module> library = openVendorLibrary(*provider);
  if (!library) return skfFail(kOp, 1, u"Dll isn't found");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(library.get(), {Skf::ConnectDev, Skf::GetDevInfo, Skf::DisConnectDev}, fns,
                 error)) {
    return skfFail(kOp, 1, u"GETADDRESS", recordResult(error));
  }
  std::string name = toToken(*device);
  SkfDevice handle = heldDevice(fns);
  skf::DEVINFO devInfo;
  if (connectWithInfo(kOp, 2, fns, name, handle, devInfo) != 0) return 1;
  info = {fieldText(devInfo.SerialNumber, sizeof devInfo.SerialNumber),
          fieldText(devInfo.Label, sizeof devInfo.Label)};
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    info.clear();
    return skfFail(kOp, 4, u"DisConnectDev", rc);
  }
  return 0;
}

int SKFOperator::listApplication(const TextArg& provider, const TextArg& device,
                                 TextList& names) {
  constexpr char16_t kOp[] = u"listApplication";
  if (!filled(provider) || !filled(device)) return skfFail(kOp, 0, u"Param fail");
  std::unique_ptr<platform::Module> library = openVendorLibrary(*provider);
  if (!library) return skfFail(kOp, 1, u"Dll isn't found");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(library.get(), {Skf::ConnectDev, Skf::DisConnectDev, Skf::EnumApplication},
                 fns, error)) {
    return skfFail(kOp, 1, u"GETADDRESS", recordResult(error));
  }
  std::string name = toToken(*device);
  SkfDevice handle = heldDevice(fns);
  if (uint32_t rc = recordResult(platform::HoldOpened(handle, [&](skf::DEVHANDLE* connected) {
        return fns.ConnectDev(name.data(), connected);
      }));
      rc != 0) {
    return skfFail(kOp, 2, u"ConnectDev", rc);
  }
  std::vector<std::string> list;
  // A failed enumeration gives an empty list and records nothing.
  if (readNameList([&](char* buffer,
                       skf::ULONG* size) { return recordResult(fns.EnumApplication(handle.get(), buffer, size)); },
                   list) != 0) {
    list.clear();
  }
  if (uint32_t rc = recordResult(handle.close()); rc != 0) {
    return skfFail(kOp, 3, u"DisConnectDev", rc);
  }
  names = Texts(list);
  return 0;
}

int SKFOperator::setDevice(const TextArg& provider, const TextArg& device,
                           const TextArg& application) {
  constexpr char16_t kOp[] = u"setDevice";
  if (!filled(provider) || !filled(device) || !filled(application)) {
    return skfFail(kOp, 0, u"Param fail");
  }
  if (closeSelection(kOp) != 0) return 1;
  if (switchVendor(*provider) != 0) return skfFail(kOp, 3, u"Dll isn't found");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(), {Skf::ConnectDev, Skf::OpenApplication}, fns, error)) {
    return skfFail(kOp, 3, u"GETADDRESS", recordResult(error));
  }
  lookUpOptionalSkf(vendorModule_.get(), {Skf::CloseApplication, Skf::DisConnectDev}, fns);
  std::string deviceName = toToken(*device);
  device_ = heldDevice(fns);
  if (uint32_t rc = recordResult(platform::HoldOpened(device_, [&](skf::DEVHANDLE* connected) {
        return fns.ConnectDev(deviceName.data(), connected);
      }));
      rc != 0) {
    return skfFail(kOp, 4, u"ConnectDev", rc);
  }
  std::string applicationName = toToken(*application);
  application_ = heldApplication(fns);
  if (uint32_t rc = recordResult(platform::HoldOpened(application_, [&](skf::HAPPLICATION* opened) {
        return fns.OpenApplication(device_.get(), applicationName.data(), opened);
      }));
      rc != 0) {
    return skfFail(kOp, 5, u"OpenApplication", rc);
  }
  return 0;
}

int SKFOperator::useDevice(const TextArg& provider, const TextArg& device, bool bySerial) {
  constexpr char16_t kOp[] = u"useDevice";
  if (!filled(provider) || !filled(device)) return skfFail(kOp, 0, u"Param fail");
  if (closeSelection(kOp) != 0) return 1;
  if (switchVendor(*provider) != 0) return skfFail(kOp, 3, u"Dll isn't found");
  SkfFunctions fns;
  uint32_t error = 0;
  if (!lookUpSkf(vendorModule_.get(),
                 {Skf::ConnectDev, Skf::DisConnectDev, Skf::GetDevInfo, Skf::EnumApplication,
                  Skf::OpenApplication, Skf::EnumDev},
                 fns, error)) {
    return skfFail(kOp, 3, u"GETADDRESS", recordResult(error));
  }
  lookUpOptionalSkf(vendorModule_.get(), {Skf::CloseApplication}, fns);
  if (bySerial) {
    std::vector<std::string> devices;
    uint32_t rc = readNameList(
        [&](char* buffer, skf::ULONG* size) { return recordResult(fns.EnumDev(1, buffer, size)); },
        devices);
    if (rc != 0) return skfFail(kOp, 5, u"EnumDev", rc);
    if (devices.empty()) return skfFail(kOp, 6, u"Have no Device to use");
    bool matched = false;
    for (std::string& name : devices) {
      SkfDevice candidate = heldDevice(fns);
      skf::DEVINFO devInfo;
      if (connectWithInfo(kOp, 7, fns, name, candidate, devInfo) != 0) return 1;
      if (fieldText(devInfo.SerialNumber, sizeof devInfo.SerialNumber) == *device) {
        device_ = std::move(candidate);
        matched = true;
        break;
      }
      if (uint32_t rc2 = recordResult(candidate.close()); rc2 != 0) return skfFail(kOp, 9, u"DisConnectDev", rc2);
    }
    if (!matched) return skfFail(kOp, 10, u"Have no Device to match");
  } else {
    std::string name = toToken(*device);
    device_ = heldDevice(fns);
    if (uint32_t rc = recordResult(platform::HoldOpened(device_, [&](skf::DEVHANDLE* connected) {
          return fns.ConnectDev(name.data(), connected);
        }));
        rc != 0) {
      return skfFail(kOp, 4, u"ConnectDev", rc);
    }
  }
  std::vector<std::string> applications;
  if (readNameList([&](char* buffer, skf::ULONG* size) {
        return recordResult(fns.EnumApplication(device_.get(), buffer, size));
      }, applications) != 0) {
    applications.clear();
  }
  if (applications.empty()) return skfFail(kOp, 11, u"have no application to use");
  application_ = heldApplication(fns);
  if (uint32_t rc = recordResult(platform::HoldOpened(application_, [&](skf::HAPPLICATION* opened) {
        return fns.OpenApplication(device_.get(), applications[0].data(), opened);
      }));
      rc != 0) {
    return skfFail(kOp, 11, u"OpenApplication", rc);
  }
  return 0;
}

}  // namespace keyhold
