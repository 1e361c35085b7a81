#include "contact_email.h"

#include "platform/registry.h"

namespace keyhold {

std::string contactEmailAddress() {
  std::optional<std::string> value = platform::Registry::GetString(
      platform::RegistryHive::LocalMachine, "Software\\Corvane\\Enroll", "ContactEmail");
  if (!value || value->size() > 127) return {};
  for (char c : *value) {
    if (c < 0x20 || c > 0x7E) return {};
  }
  return *value;
}

}  // namespace keyhold
