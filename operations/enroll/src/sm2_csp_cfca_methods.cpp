// keyhold's CFCA SM2 CSP exports.
#include "export_call.h"
#include "operations_enroll/cert_enroll_sm2_csp_cfca.h"

using enroll_call::Ansi;
using enroll_call::Guarded;
using enroll_call::ListIfDone;
using enroll_call::OutList;
using enroll_call::OutText;
using enroll_call::TextIfDone;
using enroll_call::Utf8;

using Text = CCertEnrollSM2CSPCFCA::Text;
using List = CCertEnrollSM2CSPCFCA::List;

void CCertEnrollSM2CSPCFCA::setProvider(const std::string& name) {
  Guarded(0, [&] { return KH_CALL(sm_csp_cfca_setProvider, Ansi(name)).value_or(1); });
}

List CCertEnrollSM2CSPCFCA::listProvider() {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_csp_cfca_listProvider, out.Out()), out);
  });
}

std::optional<int> CCertEnrollSM2CSPCFCA::getCountOfCert() {
  return Guarded<std::optional<int>>(std::nullopt, [&]() -> std::optional<int> {
    KH_LONG count = 0;
    if (KH_CALL(sm_csp_cfca_getCountOfCert, &count) != 0) return std::nullopt;
    return count;
  });
}

List CCertEnrollSM2CSPCFCA::getCertInfo(int index) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_csp_cfca_getCertInfo, index, out.Out()), out);
  });
}

bool CCertEnrollSM2CSPCFCA::delContainer(const std::string& provider, const std::string& container) {
  return Guarded(false, [&] { return KH_CALL(sm_csp_cfca_delContainer, Ansi(provider), Ansi(container)) == 0; });
}

bool CCertEnrollSM2CSPCFCA::createContainer(const std::string& container) {
  return Guarded(false, [&] { return KH_CALL(sm_csp_cfca_createContainer, Ansi(container)) == 0; });
}

bool CCertEnrollSM2CSPCFCA::deleteContainer(const std::string& container) {
  return Guarded(false, [&] { return KH_CALL(sm_csp_cfca_deleteContainer, Ansi(container)) == 0; });
}

Text CCertEnrollSM2CSPCFCA::genContainer() {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_csp_cfca_genContainer, out.Out()), out);
  });
}

List CCertEnrollSM2CSPCFCA::genContainerP10Encpubkey(const std::string& dn) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_csp_cfca_genContainerP10Encpubkey, Utf8(dn), out.Out()), out);
  });
}

List CCertEnrollSM2CSPCFCA::genP10Encpubkey(const std::string& container, const std::string& dn) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_csp_cfca_genP10Encpubkey, Ansi(container), Utf8(dn), out.Out()), out);
  });
}

bool CCertEnrollSM2CSPCFCA::importSignX509Cert(const std::string& container, const std::string& certificate) {
  return Guarded(false, [&] {
    return JudgeImport(KH_CALL(sm_csp_cfca_importSignX509Cert, Ansi(container), Ansi(certificate)));
  });
}

bool CCertEnrollSM2CSPCFCA::importEncX509Cert(const std::string& container, const std::string& certificate,
                                              const std::string& encryptedPrivateKey) {
  return Guarded(false, [&] {
    return JudgeImport(
        KH_CALL(sm_csp_cfca_importEncX509Cert, Ansi(container), Ansi(certificate), Ansi(encryptedPrivateKey)));
  });
}

Text CCertEnrollSM2CSPCFCA::signData(const std::string& container, const std::string& data) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_csp_cfca_signData, Ansi(container), Ansi(data), out.Out()), out);
  });
}
