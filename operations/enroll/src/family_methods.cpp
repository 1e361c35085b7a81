// The methods every keyhold family has alike.
#include <type_traits>

#include "export_call.h"
#include "operations_enroll/cert_enroll_family.h"

using namespace enroll_call;

// Each family declares these exports as the RSA CSP family does.
#define SAME_IN_EVERY_FAMILY(method)                                                              \
  static_assert(std::is_same_v<decltype(&::rsa_csp_##method), decltype(&::sm_csp_cfca_##method)> && \
                std::is_same_v<decltype(&::rsa_csp_##method), decltype(&::sm_skf_##method)>)
SAME_IN_EVERY_FAMILY(listProvider);
SAME_IN_EVERY_FAMILY(getCountOfCert);
SAME_IN_EVERY_FAMILY(getCertInfo);
SAME_IN_EVERY_FAMILY(createContainer);
SAME_IN_EVERY_FAMILY(deleteContainer);
SAME_IN_EVERY_FAMILY(genContainer);
#undef SAME_IN_EVERY_FAMILY

void* CCertEnrollFamily::FamilyExport(const char* method) const { return Export((exportPrefix_ + method).c_str()); }

List CCertEnrollFamily::listProvider() {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_FAMILY_CALL(listProvider, out.Out()), out);
  });
}

std::optional<int> CCertEnrollFamily::getCountOfCert() {
  return Guarded<std::optional<int>>(std::nullopt, [&]() -> std::optional<int> {
    KH_LONG count = 0;
    if (KH_FAMILY_CALL(getCountOfCert, &count) != 0) return std::nullopt;
    return count;
  });
}

List CCertEnrollFamily::getCertInfo(int index) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_FAMILY_CALL(getCertInfo, index, out.Out()), out);
  });
}

bool CCertEnrollFamily::createContainer(const std::string& container) {
  return Guarded(false, [&] { return KH_FAMILY_CALL(createContainer, Ansi(container)) == 0; });
}

bool CCertEnrollFamily::deleteContainer(const std::string& container) {
  return Guarded(false, [&] { return KH_FAMILY_CALL(deleteContainer, Ansi(container)) == 0; });
}

Text CCertEnrollFamily::genContainer() {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_FAMILY_CALL(genContainer, out.Out()), out);
  });
}
