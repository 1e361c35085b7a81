// The exports of the fake keyhold, one per declaration of keyhold_api.h
// (getLibraryHandle and releaseLibraryHandle live in fake_keyhold.cpp). Each
// records its call and answers as the script says (fake_keyhold.h).
#include "fake_keyhold.h"

extern "C" {

KH_LONG isShowErrorWindow(KH_HANDLE handle, VARIANT_BOOL show) {
  return fake_keyhold::Fake("isShowErrorWindow", handle, show);
}

KH_LONG getEnrollError(KH_HANDLE handle, BSTR* text) {
  return fake_keyhold::Fake("getEnrollError", handle, text);
}

KH_LONG get_Version(KH_HANDLE handle, BSTR* version) {
  return fake_keyhold::Fake("get_Version", handle, version);
}

KH_LONG get_smCFCACertStore(KH_HANDLE handle, BSTR* store) {
  return fake_keyhold::Fake("get_smCFCACertStore", handle, store);
}

KH_LONG put_smCFCACertStore(KH_HANDLE handle, BSTR store) {
  return fake_keyhold::Fake("put_smCFCACertStore", handle, store);
}

KH_LONG get_rsaCertStore(KH_HANDLE handle, BSTR* store) {
  return fake_keyhold::Fake("get_rsaCertStore", handle, store);
}

KH_LONG put_rsaCertStore(KH_HANDLE handle, BSTR store) {
  return fake_keyhold::Fake("put_rsaCertStore", handle, store);
}

KH_LONG getDistinctNameKeyValuePairNumber(KH_HANDLE handle, BSTR dn, KH_LONG* count) {
  return fake_keyhold::Fake("getDistinctNameKeyValuePairNumber", handle, dn, count);
}

KH_LONG getDistinctNameKeyValuePair(KH_HANDLE handle, BSTR dn, KH_LONG index, VARIANT* pair) {
  return fake_keyhold::Fake("getDistinctNameKeyValuePair", handle, dn, index, pair);
}

KH_LONG compareCertTime(KH_HANDLE handle, BSTR first, BSTR second, KH_LONG* result) {
  return fake_keyhold::Fake("compareCertTime", handle, first, second, result);
}

KH_LONG setCodePage(KH_HANDLE handle, BSTR name) {
  return fake_keyhold::Fake("setCodePage", handle, name);
}

KH_LONG getX509CertInfo(KH_HANDLE handle, BSTR certificate, VARIANT* info) {
  return fake_keyhold::Fake("getX509CertInfo", handle, certificate, info);
}

KH_LONG getX509FromP7Cert(KH_HANDLE handle, BSTR bundle, BSTR* certificate) {
  return fake_keyhold::Fake("getX509FromP7Cert", handle, bundle, certificate);
}

KH_LONG genSecureAuthCode(KH_HANDLE handle, BSTR referenceNumber, BSTR authCode, BSTR request, BSTR* text) {
  return fake_keyhold::Fake("genSecureAuthCode", handle, referenceNumber, authCode, request, text);
}

KH_LONG rsa_csp_put_CertStore(KH_HANDLE handle, BSTR store) {
  return fake_keyhold::Fake("rsa_csp_put_CertStore", handle, store);
}

KH_LONG rsa_csp_get_CertStore(KH_HANDLE handle, BSTR* store) {
  return fake_keyhold::Fake("rsa_csp_get_CertStore", handle, store);
}

KH_LONG rsa_csp_getCountOfCert(KH_HANDLE handle, KH_LONG* count) {
  return fake_keyhold::Fake("rsa_csp_getCountOfCert", handle, count);
}

KH_LONG rsa_csp_getCertInfo(KH_HANDLE handle, KH_LONG index, VARIANT* info) {
  return fake_keyhold::Fake("rsa_csp_getCertInfo", handle, index, info);
}

KH_LONG rsa_csp_delContainer(KH_HANDLE handle, BSTR provider, BSTR container) {
  return fake_keyhold::Fake("rsa_csp_delContainer", handle, provider, container);
}

KH_LONG rsa_csp_listProvider(KH_HANDLE handle, VARIANT* names) {
  return fake_keyhold::Fake("rsa_csp_listProvider", handle, names);
}

KH_LONG rsa_csp_setProvider(KH_HANDLE handle, BSTR provider) {
  return fake_keyhold::Fake("rsa_csp_setProvider", handle, provider);
}

KH_LONG rsa_csp_createContainer(KH_HANDLE handle, BSTR container) {
  return fake_keyhold::Fake("rsa_csp_createContainer", handle, container);
}

KH_LONG rsa_csp_deleteContainer(KH_HANDLE handle, BSTR container) {
  return fake_keyhold::Fake("rsa_csp_deleteContainer", handle, container);
}

KH_LONG rsa_csp_genContainer(KH_HANDLE handle, BSTR* container) {
  return fake_keyhold::Fake("rsa_csp_genContainer", handle, container);
}

KH_LONG rsa_csp_genContainerP10(KH_HANDLE handle, VARIANT_BOOL signKey, KH_LONG keySize, BSTR dn, BSTR digest, BSTR publicKeyAlgOid, BSTR signAlgOid, VARIANT_BOOL exportable, VARIANT_BOOL userProtected, VARIANT* result) {
  return fake_keyhold::Fake("rsa_csp_genContainerP10", handle, signKey, keySize, dn, digest, publicKeyAlgOid, signAlgOid, exportable, userProtected, result);
}

KH_LONG rsa_csp_genP10(KH_HANDLE handle, BSTR container, VARIANT_BOOL signKey, KH_LONG keySize, BSTR dn, BSTR digest, BSTR publicKeyAlgOid, BSTR signAlgOid, VARIANT_BOOL exportable, VARIANT_BOOL userProtected, BSTR* request) {
  return fake_keyhold::Fake("rsa_csp_genP10", handle, container, signKey, keySize, dn, digest, publicKeyAlgOid, signAlgOid, exportable, userProtected, request);
}

KH_LONG rsa_csp_genEncKeyPair(KH_HANDLE handle, BSTR* publicKey) {
  return fake_keyhold::Fake("rsa_csp_genEncKeyPair", handle, publicKey);
}

KH_LONG rsa_csp_delEncKeyPair(KH_HANDLE handle) {
  return fake_keyhold::Fake("rsa_csp_delEncKeyPair", handle);
}

KH_LONG rsa_csp_importX509CertToStore(KH_HANDLE handle, BSTR certificate, VARIANT_BOOL root) {
  return fake_keyhold::Fake("rsa_csp_importX509CertToStore", handle, certificate, root);
}

KH_LONG rsa_csp_delX509CertInStore(KH_HANDLE handle, BSTR issuer, BSTR serial, VARIANT_BOOL* deleted) {
  return fake_keyhold::Fake("rsa_csp_delX509CertInStore", handle, issuer, serial, deleted);
}

KH_LONG rsa_csp_importSignX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate) {
  return fake_keyhold::Fake("rsa_csp_importSignX509Cert", handle, container, certificate);
}

KH_LONG rsa_csp_importEncX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate, BSTR encryptedPrivateKey, BSTR keyEncryptionKey, VARIANT_BOOL exportable, VARIANT_BOOL userProtected) {
  return fake_keyhold::Fake("rsa_csp_importEncX509Cert", handle, container, certificate, encryptedPrivateKey, keyEncryptionKey, exportable, userProtected);
}

KH_LONG rsa_csp_importSignP7Cert(KH_HANDLE handle, BSTR container, BSTR bundle) {
  return fake_keyhold::Fake("rsa_csp_importSignP7Cert", handle, container, bundle);
}

KH_LONG rsa_csp_importEncP7Cert(KH_HANDLE handle, BSTR container, BSTR bundle, BSTR encryptedPrivateKey, BSTR keyEncryptionKey, VARIANT_BOOL exportable, VARIANT_BOOL userProtected) {
  return fake_keyhold::Fake("rsa_csp_importEncP7Cert", handle, container, bundle, encryptedPrivateKey, keyEncryptionKey, exportable, userProtected);
}

KH_LONG rsa_csp_exportSignX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  return fake_keyhold::Fake("rsa_csp_exportSignX509Cert", handle, container, certificate);
}

KH_LONG rsa_csp_exportEncX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  return fake_keyhold::Fake("rsa_csp_exportEncX509Cert", handle, container, certificate);
}

KH_LONG rsa_csp_exportPfxCert(KH_HANDLE handle, BSTR issuer, BSTR serial, BSTR password, VARIANT_BOOL saveAs, BSTR* pfx) {
  return fake_keyhold::Fake("rsa_csp_exportPfxCert", handle, issuer, serial, password, saveAs, pfx);
}

KH_LONG rsa_csp_exportContainerPfxCert(KH_HANDLE handle, BSTR container, VARIANT_BOOL signCert, BSTR password, VARIANT_BOOL saveAs, BSTR* pfx) {
  return fake_keyhold::Fake("rsa_csp_exportContainerPfxCert", handle, container, signCert, password, saveAs, pfx);
}

KH_LONG rsa_csp_signData(KH_HANDLE handle, BSTR container, BSTR data, BSTR digest, BSTR* signature) {
  return fake_keyhold::Fake("rsa_csp_signData", handle, container, data, digest, signature);
}

KH_LONG rsa_csp_verifySignData(KH_HANDLE handle, BSTR container, BSTR data, BSTR digest, BSTR signature, VARIANT_BOOL* valid) {
  return fake_keyhold::Fake("rsa_csp_verifySignData", handle, container, data, digest, signature, valid);
}

KH_LONG rsa_csp_encryptData(KH_HANDLE handle, BSTR container, BSTR plain, BSTR* cipher) {
  return fake_keyhold::Fake("rsa_csp_encryptData", handle, container, plain, cipher);
}

KH_LONG rsa_csp_decryptData(KH_HANDLE handle, BSTR container, BSTR cipher, BSTR* plain) {
  return fake_keyhold::Fake("rsa_csp_decryptData", handle, container, cipher, plain);
}

KH_LONG rsa_csp_signDataOfBytesBase64(KH_HANDLE handle, BSTR container, BSTR dataBase64, BSTR digest, BSTR* signature) {
  return fake_keyhold::Fake("rsa_csp_signDataOfBytesBase64", handle, container, dataBase64, digest, signature);
}

KH_LONG rsa_csp_genSecureAuthCode(KH_HANDLE handle, BSTR referenceNumber, BSTR authCode, BSTR request, BSTR* text) {
  return fake_keyhold::Fake("rsa_csp_genSecureAuthCode", handle, referenceNumber, authCode, request, text);
}

KH_LONG sm_csp_cfca_getCountOfCert(KH_HANDLE handle, KH_LONG* count) {
  return fake_keyhold::Fake("sm_csp_cfca_getCountOfCert", handle, count);
}

KH_LONG sm_csp_cfca_getCertInfo(KH_HANDLE handle, KH_LONG index, VARIANT* info) {
  return fake_keyhold::Fake("sm_csp_cfca_getCertInfo", handle, index, info);
}

KH_LONG sm_csp_cfca_delContainer(KH_HANDLE handle, BSTR provider, BSTR container) {
  return fake_keyhold::Fake("sm_csp_cfca_delContainer", handle, provider, container);
}

KH_LONG sm_csp_cfca_setProvider(KH_HANDLE handle, BSTR provider) {
  return fake_keyhold::Fake("sm_csp_cfca_setProvider", handle, provider);
}

KH_LONG sm_csp_cfca_createContainer(KH_HANDLE handle, BSTR container) {
  return fake_keyhold::Fake("sm_csp_cfca_createContainer", handle, container);
}

KH_LONG sm_csp_cfca_deleteContainer(KH_HANDLE handle, BSTR container) {
  return fake_keyhold::Fake("sm_csp_cfca_deleteContainer", handle, container);
}

KH_LONG sm_csp_cfca_genContainer(KH_HANDLE handle, BSTR* container) {
  return fake_keyhold::Fake("sm_csp_cfca_genContainer", handle, container);
}

KH_LONG sm_csp_cfca_genContainerP10Encpubkey(KH_HANDLE handle, BSTR dn, VARIANT* result) {
  return fake_keyhold::Fake("sm_csp_cfca_genContainerP10Encpubkey", handle, dn, result);
}

KH_LONG sm_csp_cfca_genP10Encpubkey(KH_HANDLE handle, BSTR container, BSTR dn, VARIANT* result) {
  return fake_keyhold::Fake("sm_csp_cfca_genP10Encpubkey", handle, container, dn, result);
}

KH_LONG sm_csp_cfca_importSignX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate) {
  return fake_keyhold::Fake("sm_csp_cfca_importSignX509Cert", handle, container, certificate);
}

KH_LONG sm_csp_cfca_importEncX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate, BSTR encryptedPrivateKey) {
  return fake_keyhold::Fake("sm_csp_cfca_importEncX509Cert", handle, container, certificate, encryptedPrivateKey);
}

KH_LONG sm_csp_cfca_signData(KH_HANDLE handle, BSTR container, BSTR data, BSTR* signature) {
  return fake_keyhold::Fake("sm_csp_cfca_signData", handle, container, data, signature);
}

KH_LONG sm_csp_cfca_signDataOfBytesBase64(KH_HANDLE handle, BSTR container, BSTR dataBase64, BSTR* signature) {
  return fake_keyhold::Fake("sm_csp_cfca_signDataOfBytesBase64", handle, container, dataBase64, signature);
}

KH_LONG sm_csp_cfca_listProvider(KH_HANDLE handle, VARIANT* names) {
  return fake_keyhold::Fake("sm_csp_cfca_listProvider", handle, names);
}

KH_LONG sm_csp_cfca_genSecureAuthCode(KH_HANDLE handle, BSTR referenceNumber, BSTR authCode, BSTR request, BSTR* text) {
  return fake_keyhold::Fake("sm_csp_cfca_genSecureAuthCode", handle, referenceNumber, authCode, request, text);
}

KH_LONG sm_skf_setAllCertSelected(KH_HANDLE handle, VARIANT_BOOL all) {
  return fake_keyhold::Fake("sm_skf_setAllCertSelected", handle, all);
}

KH_LONG sm_skf_setUseDeskTop(KH_HANDLE handle, VARIANT_BOOL useDesktop) {
  return fake_keyhold::Fake("sm_skf_setUseDeskTop", handle, useDesktop);
}

KH_LONG sm_skf_getCountOfCert(KH_HANDLE handle, KH_LONG* count) {
  return fake_keyhold::Fake("sm_skf_getCountOfCert", handle, count);
}

KH_LONG sm_skf_getCertInfo(KH_HANDLE handle, KH_LONG index, VARIANT* info) {
  return fake_keyhold::Fake("sm_skf_getCertInfo", handle, index, info);
}

KH_LONG sm_skf_delContainer(KH_HANDLE handle, BSTR provider, BSTR device, BSTR application, BSTR container, VARIANT_BOOL verifyPin) {
  return fake_keyhold::Fake("sm_skf_delContainer", handle, provider, device, application, container, verifyPin);
}

KH_LONG sm_skf_listProvider(KH_HANDLE handle, VARIANT* names) {
  return fake_keyhold::Fake("sm_skf_listProvider", handle, names);
}

KH_LONG sm_skf_listDevice(KH_HANDLE handle, BSTR provider, VARIANT* names) {
  return fake_keyhold::Fake("sm_skf_listDevice", handle, provider, names);
}

KH_LONG sm_skf_getDeviceInfo(KH_HANDLE handle, BSTR provider, BSTR device, VARIANT* info) {
  return fake_keyhold::Fake("sm_skf_getDeviceInfo", handle, provider, device, info);
}

KH_LONG sm_skf_useDevice(KH_HANDLE handle, BSTR provider, BSTR device, VARIANT_BOOL bySerial) {
  return fake_keyhold::Fake("sm_skf_useDevice", handle, provider, device, bySerial);
}

KH_LONG sm_skf_listApplication(KH_HANDLE handle, BSTR provider, BSTR device, VARIANT* names) {
  return fake_keyhold::Fake("sm_skf_listApplication", handle, provider, device, names);
}

KH_LONG sm_skf_setDevice(KH_HANDLE handle, BSTR provider, BSTR device, BSTR application) {
  return fake_keyhold::Fake("sm_skf_setDevice", handle, provider, device, application);
}

KH_LONG sm_skf_VerifyPin(KH_HANDLE handle, BSTR pin, VARIANT_BOOL* ok) {
  return fake_keyhold::Fake("sm_skf_VerifyPin", handle, pin, ok);
}

KH_LONG sm_skf_VerifyPinOfCtrl(KH_HANDLE handle, VARIANT_BOOL* ok) {
  return fake_keyhold::Fake("sm_skf_VerifyPinOfCtrl", handle, ok);
}

KH_LONG sm_skf_GetPinInfo(KH_HANDLE handle, VARIANT* info) {
  return fake_keyhold::Fake("sm_skf_GetPinInfo", handle, info);
}

KH_LONG sm_skf_listContainer(KH_HANDLE handle, VARIANT* names) {
  return fake_keyhold::Fake("sm_skf_listContainer", handle, names);
}

KH_LONG sm_skf_createContainer(KH_HANDLE handle, BSTR container) {
  return fake_keyhold::Fake("sm_skf_createContainer", handle, container);
}

KH_LONG sm_skf_deleteContainer(KH_HANDLE handle, BSTR container) {
  return fake_keyhold::Fake("sm_skf_deleteContainer", handle, container);
}

KH_LONG sm_skf_writeData(KH_HANDLE handle, BSTR data) {
  return fake_keyhold::Fake("sm_skf_writeData", handle, data);
}

KH_LONG sm_skf_readData(KH_HANDLE handle, BSTR* data) {
  return fake_keyhold::Fake("sm_skf_readData", handle, data);
}

KH_LONG sm_skf_writeDataEx(KH_HANDLE handle, BSTR fileName, BSTR data) {
  return fake_keyhold::Fake("sm_skf_writeDataEx", handle, fileName, data);
}

KH_LONG sm_skf_readDataEx(KH_HANDLE handle, BSTR fileName, BSTR* data) {
  return fake_keyhold::Fake("sm_skf_readDataEx", handle, fileName, data);
}

KH_LONG sm_skf_genContainer(KH_HANDLE handle, BSTR* container) {
  return fake_keyhold::Fake("sm_skf_genContainer", handle, container);
}

KH_LONG sm_skf_genContainerP10(KH_HANDLE handle, BSTR dn, BSTR userIdBase64, VARIANT_BOOL useZ, VARIANT* result) {
  return fake_keyhold::Fake("sm_skf_genContainerP10", handle, dn, userIdBase64, useZ, result);
}

KH_LONG sm_skf_genContainerECCKeyPair(KH_HANDLE handle, BSTR container, VARIANT* result) {
  return fake_keyhold::Fake("sm_skf_genContainerECCKeyPair", handle, container, result);
}

KH_LONG sm_skf_genP10(KH_HANDLE handle, BSTR container, BSTR dn, BSTR userIdBase64, VARIANT_BOOL useZ, BSTR* request) {
  return fake_keyhold::Fake("sm_skf_genP10", handle, container, dn, userIdBase64, useZ, request);
}

KH_LONG sm_skf_genSecureAuthCode(KH_HANDLE handle, BSTR referenceNumber, BSTR authCode, BSTR request, BSTR* text) {
  return fake_keyhold::Fake("sm_skf_genSecureAuthCode", handle, referenceNumber, authCode, request, text);
}

KH_LONG sm_skf_importSignX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate) {
  return fake_keyhold::Fake("sm_skf_importSignX509Cert", handle, container, certificate);
}

KH_LONG sm_skf_getEnveloped(KH_HANDLE handle, BSTR certificate, KH_LONG symmetricAlg, BSTR encryptedPrivateKey, BSTR keyEncryptionKey, BSTR* enveloped) {
  return fake_keyhold::Fake("sm_skf_getEnveloped", handle, certificate, symmetricAlg, encryptedPrivateKey, keyEncryptionKey, enveloped);
}

KH_LONG sm_skf_importEncX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate, BSTR envelopedPrivateKey) {
  return fake_keyhold::Fake("sm_skf_importEncX509Cert", handle, container, certificate, envelopedPrivateKey);
}

KH_LONG sm_skf_importEncSM2EnvelopedKey(KH_HANDLE handle, BSTR container, BSTR envelopedBase64) {
  return fake_keyhold::Fake("sm_skf_importEncSM2EnvelopedKey", handle, container, envelopedBase64);
}

KH_LONG sm_skf_exportSignX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  return fake_keyhold::Fake("sm_skf_exportSignX509Cert", handle, container, certificate);
}

KH_LONG sm_skf_exportEncX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  return fake_keyhold::Fake("sm_skf_exportEncX509Cert", handle, container, certificate);
}

KH_LONG sm_skf_signData(KH_HANDLE handle, BSTR container, BSTR data, BSTR userIdBase64, VARIANT_BOOL useZ, BSTR* signature) {
  return fake_keyhold::Fake("sm_skf_signData", handle, container, data, userIdBase64, useZ, signature);
}

KH_LONG sm_skf_verifySignData(KH_HANDLE handle, BSTR container, BSTR data, BSTR signature, BSTR userIdBase64, VARIANT_BOOL useZ, VARIANT_BOOL* valid) {
  return fake_keyhold::Fake("sm_skf_verifySignData", handle, container, data, signature, userIdBase64, useZ, valid);
}

KH_LONG sm_skf_encryptData(KH_HANDLE handle, BSTR container, BSTR plain, BSTR* cipher) {
  return fake_keyhold::Fake("sm_skf_encryptData", handle, container, plain, cipher);
}

KH_LONG sm_skf_decryptData(KH_HANDLE handle, BSTR container, BSTR cipher, BSTR* plain) {
  return fake_keyhold::Fake("sm_skf_decryptData", handle, container, cipher, plain);
}

KH_LONG sm_skf_signDataOfBytesBase64(KH_HANDLE handle, BSTR container, BSTR dataBase64, BSTR userIdBase64, VARIANT_BOOL useZ, BSTR* signature) {
  return fake_keyhold::Fake("sm_skf_signDataOfBytesBase64", handle, container, dataBase64, userIdBase64, useZ, signature);
}

}  // extern "C"
