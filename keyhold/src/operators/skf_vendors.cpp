#include "operators/skf_vendors.h"

#include "platform/code_page.h"
#include "platform/registered_library_check.h"
#include "platform/skf_vendor_registry.h"

namespace keyhold {
namespace {

constexpr size_t kNameRoom = 256;  // wide characters, the terminator included

std::optional<std::u16string> Wide(const std::string& utf8) {
  std::u16string out;
  if (!platform::MultiByteToUtf16(CP_UTF8, utf8, out)) return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::u16string> listSkfProviders() {
  std::vector<std::u16string> providers;
  for (const std::string& name : platform::SkfVendorNames()) {
    std::optional<std::u16string> wide = Wide(name);
    if (!wide || wide->size() >= kNameRoom) break;
    providers.push_back(*wide);
  }
  return providers;
}

std::optional<std::string> vendorDriverPath(std::u16string_view provider) {
  std::string name;
  if (!platform::Utf16ToMultiByte(CP_UTF8, provider, name)) return std::nullopt;
  std::optional<std::string> path = platform::SkfVendorLibraryPath(name);
  if (!path) return std::nullopt;
  std::optional<std::u16string> wide = Wide(*path);
  if (!wide || wide->size() >= kNameRoom) return std::nullopt;
  return path;
}

std::unique_ptr<platform::Module> openVendorLibrary(std::u16string_view provider) {
  std::optional<std::string> path = vendorDriverPath(provider);
  if (!path) return nullptr;
  std::string why;
  if (!platform::OnlyOwnersCanChange(*path, &why)) {
    platform::ReportUntrustedLibrary(*path, why);
    return nullptr;
  }
  return platform::Module::LoadAbsolute(*path);
}

}  // namespace keyhold
