// keyhold's SKF token exports.
#include "export_call.h"
#include "operations_enroll/cert_enroll_sm2_skf.h"

using namespace enroll_call;

List CCertEnrollSM2SKF::listDevice(const std::string& provider) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_listDevice, Ansi(provider), out.Out()), out);
  });
}

List CCertEnrollSM2SKF::getDeviceInfo(const std::string& provider, const std::string& device) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_getDeviceInfo, Ansi(provider), Ansi(device), out.Out()), out);
  });
}

bool CCertEnrollSM2SKF::useDevice(const std::string& provider, const std::string& serialOrName, bool bySerial) {
  return Guarded(false, [&] {
    return KH_CALL(sm_skf_useDevice, Ansi(provider), Ansi(serialOrName), ToVariantBool(bySerial)) == 0;
  });
}

List CCertEnrollSM2SKF::listApplication(const std::string& provider, const std::string& device) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_listApplication, Ansi(provider), Ansi(device), out.Out()), out);
  });
}

bool CCertEnrollSM2SKF::setDevice(const std::string& provider, const std::string& device,
                                  const std::string& application) {
  return Guarded(false,
                 [&] { return KH_CALL(sm_skf_setDevice, Ansi(provider), Ansi(device), Ansi(application)) == 0; });
}

bool CCertEnrollSM2SKF::VerifyPin(const std::string& pin) {
  return Guarded(false, [&] {
    VARIANT_BOOL ok = VARIANT_FALSE;
    return KH_CALL(sm_skf_VerifyPin, Ansi(pin), &ok) == 0 && IsVariantTrue(ok);
  });
}

bool CCertEnrollSM2SKF::VerifyPinOfCtrl() {
  return Guarded(false, [&] {
    VARIANT_BOOL ok = VARIANT_FALSE;
    return KH_CALL(sm_skf_VerifyPinOfCtrl, &ok) == 0 && IsVariantTrue(ok);
  });
}

List CCertEnrollSM2SKF::GetPinInfo() {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_GetPinInfo, out.Out()), out);
  });
}

List CCertEnrollSM2SKF::listContainer() {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_listContainer, out.Out()), out);
  });
}

bool CCertEnrollSM2SKF::delContainer(const std::string& provider, const std::string& device,
                                     const std::string& application, const std::string& container, bool verifyPin) {
  return Guarded(false, [&] {
    return KH_CALL(sm_skf_delContainer, Ansi(provider), Ansi(device), Ansi(application), Ansi(container),
                   ToVariantBool(verifyPin)) == 0;
  });
}

bool CCertEnrollSM2SKF::writeData(const std::string& data) {
  return Guarded(false, [&] { return KH_CALL(sm_skf_writeData, Ansi(data)) == 0; });
}

Text CCertEnrollSM2SKF::readData() {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_skf_readData, out.Out()), out);
  });
}

List CCertEnrollSM2SKF::genContainerP10(const std::string& dn, const std::string& userId, bool useId) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_genContainerP10, Utf8(dn), Ansi(userId), ToVariantBool(useId), out.Out()), out);
  });
}

List CCertEnrollSM2SKF::genContainerECCKeyPair(const std::string& container) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(sm_skf_genContainerECCKeyPair, Utf8(container), out.Out()), out);
  });
}

Text CCertEnrollSM2SKF::genP10(const std::string& container, const std::string& dn, const std::string& userId,
                               bool useId) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(
        KH_CALL(sm_skf_genP10, Ansi(container), Utf8(dn), Ansi(userId), ToVariantBool(useId), out.Out()), out);
  });
}

Text CCertEnrollSM2SKF::getEnveloped(const std::string& certificate, int symmetricAlgId,
                                     const std::string& encryptedPrivateKey, const std::string& keyEncryptionKey) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_skf_getEnveloped, Ansi(certificate), symmetricAlgId, Ansi(encryptedPrivateKey),
                              Ansi(keyEncryptionKey), out.Out()),
                      out);
  });
}

bool CCertEnrollSM2SKF::importSignX509Cert(const std::string& container, const std::string& certificate) {
  return Guarded(false, [&] {
    return JudgeImport(KH_CALL(sm_skf_importSignX509Cert, Ansi(container), Ansi(certificate)));
  });
}

bool CCertEnrollSM2SKF::importEncX509Cert(const std::string& container, const std::string& certificate,
                                          const std::string& envelopedPrivateKey) {
  return Guarded(false, [&] {
    return JudgeImport(
        KH_CALL(sm_skf_importEncX509Cert, Ansi(container), Ansi(certificate), Ansi(envelopedPrivateKey)));
  });
}

bool CCertEnrollSM2SKF::importEncSM2EnvelopedKey(const std::string& container, const std::string& envelopedKey) {
  return Guarded(false, [&] {
    return JudgeImport(KH_CALL(sm_skf_importEncSM2EnvelopedKey, Utf8(container), Ansi(envelopedKey)));
  });
}

Text CCertEnrollSM2SKF::exportSignX509Cert(const std::string& container) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_skf_exportSignX509Cert, Ansi(container), out.Out()), out);
  });
}

Text CCertEnrollSM2SKF::exportEncX509Cert(const std::string& container) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_skf_exportEncX509Cert, Ansi(container), out.Out()), out);
  });
}

Text CCertEnrollSM2SKF::signData(const std::string& container, const std::string& data, const std::string& userId,
                                 bool useId) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(
        KH_CALL(sm_skf_signData, Ansi(container), Utf8(data), Ansi(userId), ToVariantBool(useId), out.Out()), out);
  });
}

bool CCertEnrollSM2SKF::verifySignData(const std::string& container, const std::string& data,
                                       const std::string& signature, const std::string& userId, bool useId) {
  return Guarded(false, [&] {
    VARIANT_BOOL valid = VARIANT_FALSE;
    const auto result = KH_CALL(sm_skf_verifySignData, Ansi(container), Utf8(data), Ansi(signature), Ansi(userId),
                                ToVariantBool(useId), &valid);
    return result == 0 && IsVariantTrue(valid);
  });
}

Text CCertEnrollSM2SKF::encryptData(const std::string& container, const std::string& plain) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_skf_encryptData, Ansi(container), Utf8(plain), out.Out()), out);
  });
}

Text CCertEnrollSM2SKF::decryptData(const std::string& container, const std::string& cipher) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(sm_skf_decryptData, Ansi(container), Ansi(cipher), out.Out()), out);
  });
}
