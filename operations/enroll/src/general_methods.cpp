// keyhold's general exports (no family prefix).
#include "export_call.h"
#include "operations_enroll/cert_enroll_ctrl_base.h"
#include "service/operation_services.h"

using enroll_call::Ansi;
using enroll_call::Guarded;
using enroll_call::OutList;
using enroll_call::OutText;

using enroll_call::List;
using enroll_call::ListIfDone;
using enroll_call::Text;
using enroll_call::TextIfDone;

void CCertEnrollCtrlBase::isShowErrorWindow(bool show) {
  (void)KH_CALL(isShowErrorWindow, ToVariantBool(show));
}

std::optional<std::string> CCertEnrollCtrlBase::get_Version() {
  return Guarded<Text>(std::nullopt, [&]() -> Text {
    OutText out;
    return TextIfDone(KH_CALL(get_Version, out.Out()), out);
  });
}

std::optional<std::string> CCertEnrollCtrlBase::get_rsaCertStore() {
  return Guarded<Text>(std::nullopt, [&]() -> Text {
    OutText out;
    return TextIfDone(KH_CALL(get_rsaCertStore, out.Out()), out);
  });
}

std::optional<std::string> CCertEnrollCtrlBase::get_smCFCACertStore() {
  return Guarded<Text>(std::nullopt, [&]() -> Text {
    OutText out;
    return TextIfDone(KH_CALL(get_smCFCACertStore, out.Out()), out);
  });
}

std::string CCertEnrollCtrlBase::getEnrollError() {
  return Guarded<std::string>(std::string(), [&] {
    OutText out;
    return KH_CALL(getEnrollError, out.Out()) == 0 ? out.ToAnsi() : std::string();
  });
}

std::optional<int> CCertEnrollCtrlBase::getDistinctNameKeyValuePairNumber(const std::string& dn) {
  return Guarded<std::optional<int>>(std::nullopt, [&]() -> std::optional<int> {
    KH_LONG count = 0;
    if (KH_CALL(getDistinctNameKeyValuePairNumber, Ansi(dn), &count) != 0) return std::nullopt;
    return count;
  });
}

std::optional<std::vector<std::string>> CCertEnrollCtrlBase::getDistinctNameKeyValuePair(const std::string& dn,
                                                                                         int index) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(getDistinctNameKeyValuePair, Ansi(dn), index, out.Out()), out);
  });
}

std::optional<int> CCertEnrollCtrlBase::compareCertTime(const std::string& first, const std::string& second) {
  return Guarded<std::optional<int>>(std::nullopt, [&]() -> std::optional<int> {
    KH_LONG result = -2;
    if (KH_CALL(compareCertTime, Ansi(first), Ansi(second), &result) != 0) return std::nullopt;
    return result;
  });
}

std::optional<std::string> CCertEnrollCtrlBase::genSecureAuthCode(const std::string& referenceNumber,
                                                                  const std::string& authCode,
                                                                  const std::string& request) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(genSecureAuthCode, Ansi(referenceNumber), Ansi(authCode), Ansi(request), out.Out()),
                      out);
  });
}

std::optional<std::vector<std::string>> CCertEnrollCtrlBase::getX509CertInfo(const std::string& certificate) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(getX509CertInfo, Ansi(certificate), out.Out()), out);
  });
}

std::optional<std::string> CCertEnrollCtrlBase::getX509FromP7Cert(const std::string& bundle) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(getX509FromP7Cert, Ansi(bundle), out.Out()), out);
  });
}

bool CCertEnrollCtrlBase::JudgeImport(std::optional<int> exportResult) {
  const std::string text = getEnrollError();
  if (!text.empty()) Services().Log(LogLevel::kNotice, 0, kServiceTag, text);
  return exportResult == 0 && text.empty();
}
