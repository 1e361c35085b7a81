// The methods the two CSP families have alike.
#include <type_traits>

#include "export_call.h"
#include "operations_enroll/cert_enroll_csp_family.h"

using namespace enroll_call;

// The CFCA SM2 CSP family declares these exports as the RSA CSP family does.
static_assert(std::is_same_v<decltype(&::rsa_csp_setProvider), decltype(&::sm_csp_cfca_setProvider)>);
static_assert(std::is_same_v<decltype(&::rsa_csp_delContainer), decltype(&::sm_csp_cfca_delContainer)>);

void CCertEnrollCspFamily::setProvider(const std::string& name) {
  Guarded(0, [&] { return KH_FAMILY_CALL(setProvider, Ansi(name)).value_or(1); });
}

bool CCertEnrollCspFamily::delContainer(const std::string& provider, const std::string& container) {
  return Guarded(false, [&] { return KH_FAMILY_CALL(delContainer, Ansi(provider), Ansi(container)) == 0; });
}
