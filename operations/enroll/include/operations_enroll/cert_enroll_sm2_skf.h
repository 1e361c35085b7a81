// keyhold's SKF token family (exports sm_skf_*), on the binding of
// CCertEnrollCtrlBase; the methods it shares with the other families are
// CCertEnrollFamily's, its getCertInfo answers twelve texts. The device and
// application chosen with useDevice or setDevice live in keyhold's library
// handle (for the request, or across requests under the persistent
// connection). Texts are ANSI-code-page texts except the distinguished names,
// the data to sign, verify or encrypt and the container names of
// genContainerECCKeyPair and importEncSM2EnvelopedKey, which are UTF-8.
// Failure values as in CCertEnrollRSACSP: nullopt or false when keyhold, its
// export or the handle is missing, when the export returns non-zero, or when
// anything inside raises; the three imports also fail on a keyhold failure
// text (read, logged and so left empty).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations_enroll/cert_enroll_family.h"

class CCertEnrollSM2SKF : public CCertEnrollFamily {
 public:
  using Text = std::optional<std::string>;
  using List = std::optional<std::vector<std::string>>;

  CCertEnrollSM2SKF() : CCertEnrollFamily("sm_skf_") {}
  ~CCertEnrollSM2SKF() override = default;

  List listDevice(const std::string& provider);
  // [serial number, label].
  List getDeviceInfo(const std::string& provider, const std::string& device);
  bool useDevice(const std::string& provider, const std::string& serialOrName, bool bySerial);
  List listApplication(const std::string& provider, const std::string& device);
  bool setDevice(const std::string& provider, const std::string& device, const std::string& application);
  // True only when keyhold reports the PIN accepted.
  bool VerifyPin(const std::string& pin);
  bool VerifyPinOfCtrl();
  // [maximum retries, remaining retries].
  List GetPinInfo();
  List listContainer();
  bool delContainer(const std::string& provider, const std::string& device, const std::string& application,
                    const std::string& container, bool verifyPin);
  bool writeData(const std::string& data);
  Text readData();
  // [container, request].
  List genContainerP10(const std::string& dn, const std::string& userId, bool useId);
  // [container, public key].
  List genContainerECCKeyPair(const std::string& container);
  Text genP10(const std::string& container, const std::string& dn, const std::string& userId, bool useId);
  Text getEnveloped(const std::string& certificate, int symmetricAlgId, const std::string& encryptedPrivateKey,
                    const std::string& keyEncryptionKey);
  bool importSignX509Cert(const std::string& container, const std::string& certificate);
  bool importEncX509Cert(const std::string& container, const std::string& certificate,
                         const std::string& envelopedPrivateKey);
  bool importEncSM2EnvelopedKey(const std::string& container, const std::string& envelopedKey);
  Text exportSignX509Cert(const std::string& container);
  Text exportEncX509Cert(const std::string& container);
  Text signData(const std::string& container, const std::string& data, const std::string& userId, bool useId);
  // True only when keyhold reports the signature valid.
  bool verifySignData(const std::string& container, const std::string& data, const std::string& signature,
                      const std::string& userId, bool useId);
  Text encryptData(const std::string& container, const std::string& plain);
  Text decryptData(const std::string& container, const std::string& cipher);
};
