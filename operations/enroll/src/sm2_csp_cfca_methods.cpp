// keyhold's CFCA SM2 CSP exports.
#include "export_call.h"
#include "operations_enroll/cert_enroll_sm2_csp_cfca.h"

using namespace enroll_call;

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
