// The SKF token operator of the library handle. It drives vendor SKF
// (GM/T 0016) libraries: lists and selects a provider, device and
// application, scans every token for certificates, verifies the user PIN,
// keeps containers and data files, generates SM2 key pairs with PKCS#10
// requests, imports certificates and enveloped keys, and signs, verifies,
// encrypts and decrypts with a container's keys.
//
// Every operation returns 0 on success and otherwise records its failure
// ("<operation>|<step>:<message>, <code>") and returns 1, or the token's own
// result where an operation says so. Text arguments are nullopt when the
// caller passed none; out values stay nullopt when the operation leaves the
// caller's out argument untouched. Every SKF result is kept as lastResult;
// clean-up calls after a failure (closing a container or an application,
// disconnecting) do not overwrite it. Entry points are looked up at each
// call. The operator owns its vendor library, connected device and open
// application; destroying it closes the application, disconnects the device
// and frees the library, in that order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operators/skf_handles.h"
#include "platform/com/oleauto.h"
#include "platform/module.h"

namespace keyhold {

using TextArg = std::optional<std::u16string>;
using TextList = std::vector<std::u16string>;

// One certificate found by the scan: provider, device name, device serial,
// application, container, subject, issuer, valid from, valid to, serial
// number, key usage ("AT_SIGNATURE" / "AT_KEYEXCHANGE"), signature algorithm.
using SkfCertRecord = std::array<std::u16string, 12>;

class SKFOperator {
 public:
  SKFOperator() = default;
  ~SKFOperator();
  SKFOperator(const SKFOperator&) = delete;
  SKFOperator& operator=(const SKFOperator&) = delete;

  // Switches: the raw 16 bits are kept; any non-zero value is "on".
  void setAllCertSelected(VARIANT_BOOL all) { allCertSelected_ = all; }
  void setUseDesktop(VARIANT_BOOL useDesktop) { useDesktop_ = useDesktop; }
  int allCertSelected() const { return allCertSelected_; }
  VARIANT_BOOL useDesktop() const { return useDesktop_; }
  uint32_t lastResult() const { return lastResult_; }

  // Providers, devices and the selection.
  int listDevice(const TextArg& provider, TextList& names);
  int getDeviceInfo(const TextArg& provider, const TextArg& device, TextList& info);
  int listApplication(const TextArg& provider, const TextArg& device, TextList& names);
  int setDevice(const TextArg& provider, const TextArg& device, const TextArg& application);
  int useDevice(const TextArg& provider, const TextArg& device, bool bySerial);

  // The certificate scan over every provider, and removing a container.
  int getCountOfCert(int32_t& count);
  int getCertInfo(int32_t index, TextList& info);
  int delContainer(const TextArg& provider, const TextArg& device, const TextArg& application,
                   const TextArg& container, VARIANT_BOOL verifyPin);

  // PIN, containers and data files of the selected application.
  int verifyPin(const TextArg& pin, VARIANT_BOOL& ok);
  int verifyPinOfCtrl(VARIANT_BOOL& ok);
  int getPinInfo(TextList& info);
  int listContainer(TextList& names);
  int createContainer(const TextArg& name);
  int deleteContainer(const TextArg& name);
  // `fileName` nullopt: the fixed data file (operation "writeData"/"readData").
  int writeData(const TextArg& fileName, const TextArg& data, bool named);
  int readData(const TextArg& fileName, bool named, std::optional<std::u16string>& data);

  // Key pairs and PKCS#10 requests.
  int genContainer(std::optional<std::u16string>& name);
  int genContainerP10(const TextArg& dn, const TextArg& userId, bool useZ, TextList& result);
  int genContainerECCKeyPair(const TextArg& container, TextList& result);
  int genP10(const TextArg& container, const TextArg& dn, const TextArg& userId, bool useZ,
             std::optional<std::u16string>& request);

  // Certificates and enveloped keys.
  int importSignX509Cert(const TextArg& container, const TextArg& certificate);
  int importEncX509Cert(const TextArg& container, const TextArg& certificate,
                        const TextArg& enveloped);
  int importEncSM2EnvelopedKey(const TextArg& container, const TextArg& enveloped);
  int exportX509Cert(bool sign, const TextArg& container,
                     std::optional<std::u16string>& certificate);
  // An SM2 enveloped key (DER, Base64) from a certificate, the symmetric
  // algorithm (SM1 or SM4 ECB), the encrypted private key and the SM2 cipher
  // of the symmetric key in its compact form. Touches no token.
  static int getEnveloped(const TextArg& certificate, int32_t symmetricAlgorithm,
                          const TextArg& encryptedPrivateKey, const TextArg& keyEncryptionKey,
                          std::optional<std::u16string>& enveloped);

  // Signing, verification, encryption and decryption.
  int signData(bool dataIsBase64, const TextArg& container, const TextArg& data,
               const TextArg& userId, bool useZ, std::optional<std::u16string>& signature);
  int verifySignData(const TextArg& container, const TextArg& data, const TextArg& signature,
                     const TextArg& userId, bool useZ, VARIANT_BOOL& valid);
  int encryptData(const TextArg& container, const TextArg& plain,
                  std::optional<std::u16string>& cipher);
  int decryptData(const TextArg& container, const TextArg& cipher,
                  std::optional<std::u16string>& plain);

 private:
  struct RequestBuilder;
  // Records an SKF call's result as lastResult() and passes it on.
  uint32_t recordResult(uint32_t result) {
    lastResult_ = result;
    return result;
  }
  int closeSelection(const char16_t* operation);
  int switchVendor(const std::u16string& provider);
  int listContainersOf(const char16_t* operation, TextList& names);
  // Container `name` of the selected application opened, or created, into
  // `handle` (held only when the token says so); the token's result, kept.
  uint32_t openContainer(const SkfFunctions& fns, std::string& name, SkfContainer& handle);
  // The signing (`signing`) or encryption public key of the open container
  // into `key`; the token's result, kept.
  uint32_t exportPublicKey(const SkfFunctions& fns, const SkfContainer& handle, bool signing,
                           skf::ECCPUBLICKEYBLOB& key);
  // Opens container `name` into `handle` and exports its public key into
  // `key`: 0, or the failure recorded under `operation`, step 1 for the open
  // and step 2 for the export (named `exportName`; the container is closed
  // before the record).
  int openContainerKey(const char16_t* operation, const SkfFunctions& fns, std::string& name, bool signing,
                       SkfContainer& handle, skf::ECCPUBLICKEYBLOB& key,
                       const char16_t* exportName = u"ExportPublicKey");
  // Connects device `name` into `device` and reads its information into
  // `info`: 0, or the failure recorded under `operation`, step `connectStep`
  // for the connection and the next one for the read (the device is
  // disconnected before the record). Both results are kept.
  int connectWithInfo(const char16_t* operation, int connectStep, const SkfFunctions& fns, std::string& name,
                      SkfDevice& device, skf::DEVINFO& info);
  uint32_t createContainerIn(const SkfFunctions& fns, std::string& name, SkfContainer& handle);
  // Creates container `name` and closes it again: 0, or the failure recorded
  // under `operation` (step 1 for the creation, `closeStep` for the close).
  int createClosedContainer(const char16_t* operation, std::string& name, const SkfFunctions& fns,
                            int closeStep);
  int deleteContainerNamed(const char16_t* operation, const std::u16string& name);
  int importEnveloped(const char16_t* operation, void* container, const std::u16string& enveloped);
  // Opens the container an import works on, first creating (and closing) a
  // new one under a fresh name when `name` is empty. 0 with `handle` held.
  int openImportContainer(const char16_t* operation, std::u16string name, const SkfFunctions& fns,
                          SkfContainer& handle);

  uint32_t lastResult_ = 0;
  std::vector<SkfCertRecord> certRecords_;
  // Declared after the library, so gone before it: the application first.
  std::unique_ptr<platform::Module> vendorModule_;
  SkfDevice device_;
  SkfApplication application_;
  int16_t allCertSelected_ = 0;
  VARIANT_BOOL useDesktop_ = VARIANT_TRUE;
};

}  // namespace keyhold
