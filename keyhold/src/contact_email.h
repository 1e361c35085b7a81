// The contact e-mail address that keyhold's RSA requests carry as their one
// attribute: the registry value HKLM\Software\Corvane\Enroll "ContactEmail".
// Only printable ASCII of at most 127 characters is taken; anything else,
// or no value, gives the empty address.
#pragma once

#include <string>

namespace keyhold {

std::string contactEmailAddress();

}  // namespace keyhold
