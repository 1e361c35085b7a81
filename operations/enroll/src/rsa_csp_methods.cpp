// keyhold's RSA CSP exports.
#include "export_call.h"
#include "operations_enroll/cert_enroll_rsa_csp.h"

using namespace enroll_call;

namespace {

// The protection flag of the request exports goes as 1 or 0.
VARIANT_BOOL ProtectionFlag(bool value) { return value ? 1 : 0; }

}  // namespace

List CCertEnrollRSACSP::genContainerP10(bool sign, int keySize, const std::string& dn, const std::string& digest,
                                        const std::string& publicKeyAlgOid, const std::string& signAlgOid,
                                        bool exportable, bool userProtected) {
  return Guarded<List>(std::nullopt, [&] {
    OutList out;
    return ListIfDone(KH_CALL(rsa_csp_genContainerP10, ToVariantBool(sign), keySize, Utf8(dn), Ansi(digest),
                              Ansi(publicKeyAlgOid), Ansi(signAlgOid), ToVariantBool(exportable),
                              ProtectionFlag(userProtected), out.Out()),
                      out);
  });
}

Text CCertEnrollRSACSP::genP10(const std::string& container, bool sign, int keySize, const std::string& dn,
                               const std::string& digest, const std::string& publicKeyAlgOid,
                               const std::string& signAlgOid, bool exportable, bool userProtected) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_genP10, Ansi(container), ToVariantBool(sign), keySize, Utf8(dn),
                              Ansi(digest), Ansi(publicKeyAlgOid), Ansi(signAlgOid), ToVariantBool(exportable),
                              ProtectionFlag(userProtected), out.Out()),
                      out);
  });
}

Text CCertEnrollRSACSP::genEncKeyPair() {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_genEncKeyPair, out.Out()), out);
  });
}

bool CCertEnrollRSACSP::delEncKeyPair() {
  return Guarded(false, [&] { return KH_CALL(rsa_csp_delEncKeyPair) == 0; });
}

bool CCertEnrollRSACSP::importX509CertToStore(const std::string& certificate, bool root) {
  return Guarded(false,
                 [&] { return KH_CALL(rsa_csp_importX509CertToStore, Ansi(certificate), ToVariantBool(root)) == 0; });
}

bool CCertEnrollRSACSP::delX509CertInStore(const std::string& issuer, const std::string& serial) {
  return Guarded(false, [&] {
    VARIANT_BOOL deleted = VARIANT_FALSE;
    return KH_CALL(rsa_csp_delX509CertInStore, Ansi(issuer), Ansi(serial), &deleted) == 0;
  });
}

bool CCertEnrollRSACSP::importSignX509Cert(const std::string& container, const std::string& certificate) {
  return Guarded(false, [&] {
    return JudgeImport(KH_CALL(rsa_csp_importSignX509Cert, Ansi(container), Ansi(certificate)));
  });
}

bool CCertEnrollRSACSP::importEncX509Cert(const std::string& container, const std::string& certificate,
                                          const std::string& encryptedPrivateKey,
                                          const std::string& keyEncryptionKey, bool exportable,
                                          bool userProtected) {
  return Guarded(false, [&] {
    return JudgeImport(KH_CALL(rsa_csp_importEncX509Cert, Ansi(container), Ansi(certificate),
                               Ansi(encryptedPrivateKey), Ansi(keyEncryptionKey), ToVariantBool(exportable),
                               ToVariantBool(userProtected)));
  });
}

bool CCertEnrollRSACSP::importSignP7Cert(const std::string& container, const std::string& bundle) {
  return Guarded(false,
                 [&] { return JudgeImport(KH_CALL(rsa_csp_importSignP7Cert, Ansi(container), Ansi(bundle))); });
}

bool CCertEnrollRSACSP::importEncP7Cert(const std::string& container, const std::string& bundle,
                                        const std::string& encryptedPrivateKey, const std::string& keyEncryptionKey,
                                        bool exportable, bool userProtected) {
  return Guarded(false, [&] {
    return JudgeImport(KH_CALL(rsa_csp_importEncP7Cert, Ansi(container), Ansi(bundle), Ansi(encryptedPrivateKey),
                               Ansi(keyEncryptionKey), ToVariantBool(exportable), ToVariantBool(userProtected)));
  });
}

Text CCertEnrollRSACSP::exportSignX509Cert(const std::string& container) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_exportSignX509Cert, Ansi(container), out.Out()), out);
  });
}

Text CCertEnrollRSACSP::exportEncX509Cert(const std::string& container) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_exportEncX509Cert, Ansi(container), out.Out()), out);
  });
}

Text CCertEnrollRSACSP::exportPfxCert(const std::string& issuer, const std::string& serial,
                                      const std::string& password, bool saveAs) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(
        KH_CALL(rsa_csp_exportPfxCert, Ansi(issuer), Ansi(serial), Ansi(password), ToVariantBool(saveAs), out.Out()),
        out);
  });
}

Text CCertEnrollRSACSP::exportContainerPfxCert(const std::string& container, bool signCert,
                                               const std::string& password, bool saveAs) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_exportContainerPfxCert, Ansi(container), ToVariantBool(signCert),
                              Ansi(password), ToVariantBool(saveAs), out.Out()),
                      out);
  });
}

Text CCertEnrollRSACSP::signData(const std::string& container, const std::string& data, const std::string& digest) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_signData, Ansi(container), Ansi(data), Ansi(digest), out.Out()), out);
  });
}

bool CCertEnrollRSACSP::verifySignData(const std::string& container, const std::string& data,
                                       const std::string& digest, const std::string& signature) {
  return Guarded(false, [&] {
    VARIANT_BOOL valid = VARIANT_FALSE;
    const auto result =
        KH_CALL(rsa_csp_verifySignData, Ansi(container), Ansi(data), Ansi(digest), Ansi(signature), &valid);
    return result == 0 && IsVariantTrue(valid);
  });
}

Text CCertEnrollRSACSP::encryptData(const std::string& container, const std::string& plain) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_encryptData, Ansi(container), Ansi(plain), out.Out()), out);
  });
}

Text CCertEnrollRSACSP::decryptData(const std::string& container, const std::string& cipher) {
  return Guarded<Text>(std::nullopt, [&] {
    OutText out;
    return TextIfDone(KH_CALL(rsa_csp_decryptData, Ansi(container), Ansi(cipher), out.Out()), out);
  });
}
