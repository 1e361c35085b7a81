// A CSP operator of the library handle: the provider its container
// operations use (empty until set), the current user's system store of its
// certificate list and imports (a BSTR, null when unset), and the
// certificate list of the last count. Operator [1] serves the RSA CSPs
// (store "MY"), operator [2] the CFCA SM2 CSP (store "Corvane.sm2").
//
// Every operation returns 0, or 1 with one failure recorded in the
// last-error record ("<operation>|<step>:<message>, <code>"). Arguments that
// may be null as BSTRs arrive as optional texts (nullopt for null). Outputs
// that the export writes into a BSTR or a text list are optional texts or
// text vectors: an output left nullopt is not written at all, so that the
// export keeps the caller's value where an early failure must not touch it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "platform/com/oleauto.h"

namespace keyhold {

using OptText = std::optional<std::u16string>;

struct CspCertRecord {
  std::u16string provider, container, subject, issuer, validFrom, validTo, serial, keySpec,
      signatureAlgorithm;
};

// The arguments of an RSA key pair and request.
struct RsaRequestArgs {
  bool sign = false;  // the key is AT_SIGNATURE (bSign exactly -1), else AT_KEYEXCHANGE
  int32_t keySize = 0;
  OptText dn, digest, publicKeyAlgorithm, signatureAlgorithm;
  bool exportable = false;
  bool protect = false;
};

class CSPOperator {
 public:
  explicit CSPOperator(const char16_t* storeName) : certStore_(SysAllocString(storeName)) {}
  ~CSPOperator() { SysFreeString(certStore_); }
  CSPOperator(const CSPOperator&) = delete;
  CSPOperator& operator=(const CSPOperator&) = delete;

  BSTR certStore() const { return certStore_; }
  // Replaces the store name by a copy of `name` (unset for null); the very
  // BSTR already held changes nothing.
  void setCertStore(BSTR name);
  const std::u16string& provider() const { return provider_; }
  int32_t lastResult() const { return lastResult_; }

  // Providers, containers and the certificate list.
  int getCountOfCert(int32_t& count);
  int getCertInfo(int32_t index, std::vector<std::u16string>& info) const;
  static int listProvider(std::vector<std::u16string>& names);
  int setProvider(const OptText& name);
  int createContainer(const OptText& container);
  int deleteContainer(const OptText& container);
  int delContainer(const OptText& provider, const OptText& container);
  int genContainer(OptText& name);

  // RSA key pairs and PKCS#10 requests.
  int genContainerP10(const RsaRequestArgs& args, std::vector<std::u16string>& result);
  int genP10(const OptText& container, const RsaRequestArgs& args, OptText& request);

  // RSA certificates and keys into containers and stores.
  static int genEncKeyPair(OptText& publicKey);
  static void delEncKeyPair();
  static int importX509CertToStore(const OptText& certificate, bool root);
  int delX509CertInStore(const OptText& issuer, const OptText& serial, bool& deleted);
  int importSignX509Cert(const OptText& container, const OptText& certificate);
  int importEncX509Cert(const OptText& container, const OptText& certificate,
                        const OptText& encPrivateKey, const OptText& ukek, bool exportable,
                        bool protect);
  int importSignP7Cert(const OptText& container, const OptText& bundle);
  int importEncP7Cert(const OptText& container, const OptText& bundle, const OptText& encPrivateKey,
                      const OptText& ukek, bool exportable, bool protect);

  // RSA certificates and PFX out of the store.
  int exportX509Cert(const OptText& container, bool signing, OptText& certificate);
  int exportContainerPfxCert(const OptText& container, bool signing, const OptText& password,
                             bool saveAs, OptText& pfx);
  int exportPfxCert(const OptText& issuer, const OptText& serial, const OptText& password,
                    bool saveAs, OptText& pfx);

  // RSA signatures and encryption with a container's keys.
  // The data is a text, or with base64Input the Base64 of the bytes to sign.
  int signData(const OptText& container, const OptText& data, bool base64Input,
               const OptText& digest, OptText& signature);
  int verifySignData(const OptText& container, const OptText& data, const OptText& digest,
                     const OptText& signature, std::optional<bool>& valid);
  int encryptData(const OptText& container, const OptText& plain, OptText& cipher);
  int decryptData(const OptText& container, const OptText& cipher, OptText& plain);

  // The CFCA SM2 CSP.
  int cfcaGenP10Encpubkey(const OptText& container, bool newContainer, const OptText& dn,
                          std::vector<std::u16string>& result);
  int cfcaImportSignX509Cert(const OptText& container, const OptText& certificate);
  int cfcaImportEncX509Cert(const OptText& container, const OptText& certificate,
                            const OptText& encPrivateKey);
  int cfcaSignData(const OptText& container, const OptText& data, bool base64Input,
                   OptText& signature);

 private:
  std::u16string storeName() const;

  int32_t lastResult_ = 0;
  std::u16string provider_;
  BSTR certStore_;
  std::vector<CspCertRecord> certificates_;
};

}  // namespace keyhold
