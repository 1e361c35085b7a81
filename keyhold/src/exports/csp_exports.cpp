// The exports of the RSA and CFCA SM2 CSP operators: operator [1] behind
// rsa_csp_, operator [2] behind sm_csp_cfca_.
#include "csp_export_support.h"

using namespace keyhold;

namespace {

KH_LONG GetCountOfCert(CSPOperator* op, KH_LONG* count) {
  if (!op) return noHandle(u"getCountOfCert");
  int32_t found = 0;
  const int result = op->getCountOfCert(found);
  if (count) *count = found;
  return result;
}

KH_LONG GetCertInfo(CSPOperator* op, KH_LONG index, VARIANT* info) {
  if (!op) return noHandle(u"getCertInfo");
  std::vector<std::u16string> texts;
  return PutList(info, texts, op->getCertInfo(index, texts));
}

KH_LONG DelContainer(CSPOperator* op, BSTR provider, BSTR container) {
  if (!op) return noHandle(u"delContainer");
  return op->delContainer(Arg(provider), Arg(container));
}

KH_LONG SetProvider(CSPOperator* op, BSTR provider) {
  if (!op) return noHandle(u"setProvider");
  return op->setProvider(Arg(provider));
}

KH_LONG CreateContainer(CSPOperator* op, BSTR container) {
  if (!op) return noHandle(u"createContainer");
  return op->createContainer(Arg(container));
}

KH_LONG DeleteContainer(CSPOperator* op, BSTR container) {
  if (!op) return noHandle(u"deleteContainer");
  return op->deleteContainer(Arg(container));
}

KH_LONG GenContainer(CSPOperator* op, BSTR* container) {
  if (!op) return noHandle(u"genContainer");
  OptText name;
  const int result = op->genContainer(name);
  PutText(container, name);
  return result;
}

RsaRequestArgs RequestArgs(VARIANT_BOOL sign, KH_LONG keySize, BSTR dn, BSTR digest, BSTR keyAlg,
                           BSTR signAlg, VARIANT_BOOL exportable, VARIANT_BOOL protect) {
  RsaRequestArgs args;
  args.sign = sign == VARIANT_TRUE;
  args.keySize = keySize;
  args.dn = Arg(dn);
  args.digest = Arg(digest);
  args.publicKeyAlgorithm = Arg(keyAlg);
  args.signatureAlgorithm = Arg(signAlg);
  args.exportable = exportable != 0;
  args.protect = protect != 0;
  return args;
}

}  // namespace

extern "C" {

KH_LONG rsa_csp_getCountOfCert(KH_HANDLE handle, KH_LONG* count) {
  return GetCountOfCert(RsaOperator(handle), count);
}

KH_LONG rsa_csp_getCertInfo(KH_HANDLE handle, KH_LONG index, VARIANT* info) {
  return GetCertInfo(RsaOperator(handle), index, info);
}

KH_LONG rsa_csp_delContainer(KH_HANDLE handle, BSTR provider, BSTR container) {
  return DelContainer(RsaOperator(handle), provider, container);
}

KH_LONG rsa_csp_listProvider(KH_HANDLE, VARIANT* names) {
  if (names) VariantInit(names);
  std::vector<std::u16string> found;
  return PutList(names, found, CSPOperator::listProvider(found));
}

KH_LONG rsa_csp_setProvider(KH_HANDLE handle, BSTR provider) {
  return SetProvider(RsaOperator(handle), provider);
}

KH_LONG rsa_csp_createContainer(KH_HANDLE handle, BSTR container) {
  return CreateContainer(RsaOperator(handle), container);
}

KH_LONG rsa_csp_deleteContainer(KH_HANDLE handle, BSTR container) {
  return DeleteContainer(RsaOperator(handle), container);
}

KH_LONG rsa_csp_genContainer(KH_HANDLE handle, BSTR* container) {
  return GenContainer(RsaOperator(handle), container);
}

KH_LONG rsa_csp_genContainerP10(KH_HANDLE handle, VARIANT_BOOL sign, KH_LONG keySize, BSTR dn,
                                BSTR digest, BSTR keyAlg, BSTR signAlg, VARIANT_BOOL exportable,
                                VARIANT_BOOL protect, VARIANT* result) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"genContainerP10");
  std::vector<std::u16string> texts;
  return PutList(result, texts,
                 op->genContainerP10(
                     RequestArgs(sign, keySize, dn, digest, keyAlg, signAlg, exportable, protect), texts));
}

KH_LONG rsa_csp_genP10(KH_HANDLE handle, BSTR container, VARIANT_BOOL sign, KH_LONG keySize, BSTR dn,
                       BSTR digest, BSTR keyAlg, BSTR signAlg, VARIANT_BOOL exportable,
                       VARIANT_BOOL protect, BSTR* p10) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"genP10");
  OptText request;
  const int result = op->genP10(
      Arg(container), RequestArgs(sign, keySize, dn, digest, keyAlg, signAlg, exportable, protect), request);
  PutText(p10, request);
  return result;
}

KH_LONG rsa_csp_genEncKeyPair(KH_HANDLE, BSTR* publicKey) {
  OptText key;
  const int result = CSPOperator::genEncKeyPair(key);
  PutText(publicKey, key);
  return result;
}

KH_LONG rsa_csp_delEncKeyPair(KH_HANDLE) {
  CSPOperator::delEncKeyPair();
  return 0;
}

KH_LONG rsa_csp_importX509CertToStore(KH_HANDLE, BSTR certificate, VARIANT_BOOL root) {
  return CSPOperator::importX509CertToStore(Arg(certificate), root == VARIANT_TRUE);
}

KH_LONG rsa_csp_delX509CertInStore(KH_HANDLE handle, BSTR issuer, BSTR serial, VARIANT_BOOL* deleted) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"delX509CertInStore");
  bool removed = false;
  const int result = op->delX509CertInStore(Arg(issuer), Arg(serial), removed);
  if (deleted) *deleted = removed ? VARIANT_TRUE : VARIANT_FALSE;
  return result;
}

KH_LONG rsa_csp_importSignX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"importSignX509Cert");
  return op->importSignX509Cert(Arg(container), Arg(certificate));
}

KH_LONG rsa_csp_importEncX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate, BSTR encPrivateKey,
                                  BSTR ukek, VARIANT_BOOL exportable, VARIANT_BOOL protect) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"importEncX509Cert");
  return op->importEncX509Cert(Arg(container), Arg(certificate), Arg(encPrivateKey), Arg(ukek), exportable != 0,
                               protect != 0);
}

KH_LONG rsa_csp_importSignP7Cert(KH_HANDLE handle, BSTR container, BSTR bundle) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"importSignP7Cert");
  return op->importSignP7Cert(Arg(container), Arg(bundle));
}

KH_LONG rsa_csp_importEncP7Cert(KH_HANDLE handle, BSTR container, BSTR bundle, BSTR encPrivateKey, BSTR ukek,
                                VARIANT_BOOL exportable, VARIANT_BOOL protect) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"importEncP7Cert");
  return op->importEncP7Cert(Arg(container), Arg(bundle), Arg(encPrivateKey), Arg(ukek), exportable != 0,
                             protect != 0);
}

KH_LONG rsa_csp_exportSignX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"exportSignX509Cert");
  OptText out;
  const int result = op->exportX509Cert(Arg(container), true, out);
  PutText(certificate, out);
  return result;
}

KH_LONG rsa_csp_exportEncX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"exportEncX509Cert");
  OptText out;
  const int result = op->exportX509Cert(Arg(container), false, out);
  PutText(certificate, out);
  return result;
}

KH_LONG rsa_csp_exportPfxCert(KH_HANDLE handle, BSTR issuer, BSTR serial, BSTR password, VARIANT_BOOL saveAs,
                              BSTR* pfx) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"exportPfxCert");
  OptText out;
  const int result = op->exportPfxCert(Arg(issuer), Arg(serial), Arg(password), saveAs == VARIANT_TRUE, out);
  PutText(pfx, out);
  return result;
}

KH_LONG rsa_csp_exportContainerPfxCert(KH_HANDLE handle, BSTR container, VARIANT_BOOL signCert, BSTR password,
                                       VARIANT_BOOL saveAs, BSTR* pfx) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"exportContainerPfxCert");
  OptText out;
  const int result =
      op->exportContainerPfxCert(Arg(container), signCert != 0, Arg(password), saveAs == VARIANT_TRUE, out);
  PutText(pfx, out);
  return result;
}

KH_LONG rsa_csp_signData(KH_HANDLE handle, BSTR container, BSTR data, BSTR digest, BSTR* signature) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"signData");
  OptText out;
  const int result = op->signData(Arg(container), Arg(data), false, Arg(digest), out);
  PutText(signature, out);
  return result;
}

KH_LONG rsa_csp_signDataOfBytesBase64(KH_HANDLE handle, BSTR container, BSTR data, BSTR digest,
                                      BSTR* signature) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"signDataOfBytesBase64");
  OptText out;
  const int result = op->signData(Arg(container), Arg(data), true, Arg(digest), out);
  PutText(signature, out);
  return result;
}

KH_LONG rsa_csp_verifySignData(KH_HANDLE handle, BSTR container, BSTR data, BSTR digest,
                               BSTR signature, VARIANT_BOOL* valid) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"verifySignData");
  std::optional<bool> verified;
  const int result = op->verifySignData(Arg(container), Arg(data), Arg(digest), Arg(signature), verified);
  if (valid && verified) *valid = *verified ? VARIANT_TRUE : VARIANT_FALSE;
  return result;
}

KH_LONG rsa_csp_encryptData(KH_HANDLE handle, BSTR container, BSTR plain, BSTR* cipher) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"encryptData");
  OptText out;
  const int result = op->encryptData(Arg(container), Arg(plain), out);
  PutText(cipher, out);
  return result;
}

KH_LONG rsa_csp_decryptData(KH_HANDLE handle, BSTR container, BSTR cipher, BSTR* plain) {
  CSPOperator* op = RsaOperator(handle);
  if (!op) return noHandle(u"decryptData");
  OptText out;
  const int result = op->decryptData(Arg(container), Arg(cipher), out);
  PutText(plain, out);
  return result;
}

KH_LONG sm_csp_cfca_listProvider(KH_HANDLE, VARIANT*) __attribute__((alias("rsa_csp_listProvider")));

KH_LONG sm_csp_cfca_getCountOfCert(KH_HANDLE handle, KH_LONG* count) {
  return GetCountOfCert(CfcaOperator(handle), count);
}

KH_LONG sm_csp_cfca_getCertInfo(KH_HANDLE handle, KH_LONG index, VARIANT* info) {
  return GetCertInfo(CfcaOperator(handle), index, info);
}

KH_LONG sm_csp_cfca_delContainer(KH_HANDLE handle, BSTR provider, BSTR container) {
  return DelContainer(CfcaOperator(handle), provider, container);
}

KH_LONG sm_csp_cfca_setProvider(KH_HANDLE handle, BSTR provider) {
  return SetProvider(CfcaOperator(handle), provider);
}

KH_LONG sm_csp_cfca_createContainer(KH_HANDLE handle, BSTR container) {
  return CreateContainer(CfcaOperator(handle), container);
}

KH_LONG sm_csp_cfca_deleteContainer(KH_HANDLE handle, BSTR container) {
  return DeleteContainer(CfcaOperator(handle), container);
}

KH_LONG sm_csp_cfca_genContainer(KH_HANDLE handle, BSTR* container) {
  return GenContainer(CfcaOperator(handle), container);
}

KH_LONG sm_csp_cfca_genContainerP10Encpubkey(KH_HANDLE handle, BSTR dn, VARIANT* result) {
  CSPOperator* op = CfcaOperator(handle);
  if (!op) return noHandle(u"genContainerP10Encpubkey");
  std::vector<std::u16string> texts;
  return PutList(result, texts, op->cfcaGenP10Encpubkey(std::nullopt, true, Arg(dn), texts));
}

KH_LONG sm_csp_cfca_genP10Encpubkey(KH_HANDLE handle, BSTR container, BSTR dn, VARIANT* result) {
  CSPOperator* op = CfcaOperator(handle);
  if (!op) return noHandle(u"genP10Encpubkey");
  std::vector<std::u16string> texts;
  return PutList(result, texts, op->cfcaGenP10Encpubkey(Arg(container), false, Arg(dn), texts));
}

KH_LONG sm_csp_cfca_importSignX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate) {
  CSPOperator* op = CfcaOperator(handle);
  if (!op) return noHandle(u"importSignX509Cert");
  return op->cfcaImportSignX509Cert(Arg(container), Arg(certificate));
}

KH_LONG sm_csp_cfca_importEncX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate, BSTR encPrivateKey) {
  CSPOperator* op = CfcaOperator(handle);
  if (!op) return noHandle(u"importEncX509Cert");
  return op->cfcaImportEncX509Cert(Arg(container), Arg(certificate), Arg(encPrivateKey));
}

KH_LONG sm_csp_cfca_signData(KH_HANDLE handle, BSTR container, BSTR data, BSTR* signature) {
  CSPOperator* op = CfcaOperator(handle);
  if (!op) return noHandle(u"signData");
  OptText out;
  const int result = op->cfcaSignData(Arg(container), Arg(data), false, out);
  PutText(signature, out);
  return result;
}

KH_LONG sm_csp_cfca_signDataOfBytesBase64(KH_HANDLE handle, BSTR container, BSTR data, BSTR* signature) {
  CSPOperator* op = CfcaOperator(handle);
  if (!op) return noHandle(u"signDataOfBytesBase64");
  OptText out;
  const int result = op->cfcaSignData(Arg(container), Arg(data), true, out);
  PutText(signature, out);
  return result;
}

}  // extern "C"
