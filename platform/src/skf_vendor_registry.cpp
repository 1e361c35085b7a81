#include "platform/skf_vendor_registry.h"

#include "platform/registry.h"

namespace platform {
namespace {

constexpr char kVendorKey[] = "SOFTWARE\\OSCCACorvanePellary";

}  // namespace

std::vector<std::string> SkfVendorNames() { return Registry::SubKeys(RegistryHive::LocalMachine, kVendorKey); }

std::optional<std::string> SkfVendorLibraryPath(const std::string& vendor) {
  return Registry::GetString(RegistryHive::LocalMachine, std::string(kVendorKey) + "\\" + vendor, "DriverPath32");
}

}  // namespace platform
