#include "service/service_config.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/leading_number.h"

namespace {

constexpr const char kSettings[] = "settings";
constexpr int kMaxOrigins = 64;
constexpr int kMaxLibraries = 64;
constexpr int kMaxPageFolders = 64;

bool AllOf(const std::string& text, size_t length, bool (*accept)(char)) {
  return text.size() == length && std::all_of(text.begin(), text.end(), accept);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "scheme://host[:port]" with scheme and host lower-cased; path dropped.
std::string NormalizeOrigin(const std::string& origin) {
  size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return LowerAscii(origin);
  size_t end = origin.find('/', scheme + 3);
  std::string head = origin.substr(0, end);
  return LowerAscii(head);
}

}  // namespace

void ServiceConfig::AllowOrigins(const std::vector<std::string>& origins, const LocalNames& names) {
  for (const std::string& origin : origins) allowedOrigins.push_back({origin, LoopbackEndpointsOf(origin, names)});
}

void ServiceConfig::AllowFollowedOrigins(const std::vector<std::string>& origins,
                                         std::shared_ptr<FollowedOrigins> followed) {
  for (const std::string& origin : origins) allowedOrigins.push_back({origin, *followed->EndpointsOf(origin)});
  followedOrigins = std::move(followed);
}

std::shared_ptr<const LoopbackEndpoints> ServiceConfig::EndpointsNow(const AllowedOrigin& allowed) const {
  if (followedOrigins) return followedOrigins->EndpointsOf(allowed.origin);
  return std::shared_ptr<const LoopbackEndpoints>(std::shared_ptr<const void>(), &allowed.loopback);  // not owned
}

const AllowedOrigin* ServiceConfig::FindAllowedOrigin(const std::string& origin) const {
  if (origin.empty()) return nullptr;
  const std::string wanted = NormalizeOrigin(origin);
  const auto found = std::find_if(allowedOrigins.begin(), allowedOrigins.end(), [&](const AllowedOrigin& allowed) {
    return NormalizeOrigin(allowed.origin) == wanted;
  });
  return found == allowedOrigins.end() ? nullptr : &*found;
}

ServiceConfig LoadServiceConfig(const std::string& iniPath) {
  ServiceConfig config;
  config.iniPath = iniPath;
  platform::IniFile ini = platform::IniFile::Load(iniPath);
  config.iniLoaded = ini.loaded();
  for (int n = 1; n <= 9; ++n) config.ports[n - 1] = ini.GetInt("port" + std::to_string(n), "port", 0);
  config.keyPassword = ini.GetString(kSettings, "keypassword", "");
  int page = ini.GetInt(kSettings, "ansicodepage", 65001);
  config.ansiCodePage = page > 0 ? static_cast<unsigned>(page) : 65001;
  std::string limit = ini.GetString(kSettings, "inflatelimit", "");
  const auto number = platform::ReadLeadingNumber(limit, platform::NumberForm::kDigitsOnly);
  if (number.end != 0 && number.end == limit.size() && limit.size() <= 19 && number.value > 0) {
    config.inflateLimit = static_cast<unsigned long long>(number.value);
  }
  std::string userPin = ini.GetString(kSettings, "tokenuserpin", "");
  std::string vendorText = ini.GetString(kSettings, "tokenvendortext", "");
  std::string soPin = ini.GetString(kSettings, "tokensopin", "");
  if (AllOf(userPin, 6, IsDigit)) config.tokenUserPin = userPin;
  if (AllOf(vendorText, 5, IsLowerLetter)) config.tokenVendorText = vendorText;
  if (AllOf(soPin, 8, IsDigit)) config.tokenSoPin = soPin;
  auto positive = [&](const char* key, int fallback) {
    int value = ini.GetInt(kSettings, key, fallback);
    return value > 0 ? value : fallback;
  };
  config.firstByteWaitMs = positive("firstbytewaitms", config.firstByteWaitMs);
  config.handshakeMs = positive("handshakems", config.handshakeMs);
  config.headMs = positive("headms", config.headMs);
  config.transferAllowanceMs = positive("transferallowancems", config.transferAllowanceMs);
  config.minBytesPerSecond =
      static_cast<uint64_t>(positive("minbytespersecond", static_cast<int>(config.minBytesPerSecond)));
  std::vector<std::string> origins;
  for (int i = 1; i <= kMaxOrigins; ++i) {
    std::string origin = ini.GetString("origins", "origin" + std::to_string(i), "");
    if (!origin.empty()) origins.push_back(origin);
  }
  if (!origins.empty()) {
    config.AllowFollowedOrigins(origins, std::make_shared<FollowedOrigins>(FollowedNames::OfThisMachine()));
  }
  for (int i = 1; i <= kMaxLibraries; ++i) {
    std::string library = ini.GetString("libraries", "library" + std::to_string(i), "");
    if (!library.empty()) config.registeredLibraries.push_back(library);
  }
  for (int i = 1; i <= kMaxPageFolders; ++i) {
    std::string folder = ini.GetString("pagefolders", "folder" + std::to_string(i), "");
    if (!folder.empty()) config.pageFolders.push_back(folder);
  }
  return config;
}

namespace {
ServiceConfig& ConfigSlot() {
  static ServiceConfig config;
  return config;
}
}  // namespace

const ServiceConfig& GetServiceConfig() { return ConfigSlot(); }
void SetServiceConfig(ServiceConfig config) { ConfigSlot() = std::move(config); }
