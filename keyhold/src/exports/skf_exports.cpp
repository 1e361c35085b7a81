// The exports of the SKF token operator: arguments in, the operator's
// results out. A null handle or out pointer fails as a parameter failure.
#include <optional>

#include "bstr_text.h"
#include "keyhold/keyhold_api.h"
#include "library_handle.h"
#include "operators/skf_operator.h"
#include "operators/skf_support.h"
#include "operators/skf_vendors.h"
#include "text_list.h"

using namespace keyhold;

namespace {

SKFOperator* Operator(KH_HANDLE handle) { return handle ? handle->skf.get() : nullptr; }

TextArg Arg(BSTR text) {
  if (!text) return std::nullopt;
  return FromBstr(text);
}

KH_LONG BadCall(const char16_t* operation) { return skfFail(operation, 0, u"Param fail"); }

KH_LONG ListOut(int result, const TextList& list, VARIANT* out) {
  if (result != 0) return result;
  return static_cast<KH_LONG>(makeTextList(out, list));
}

KH_LONG TextOut(int result, const std::optional<std::u16string>& text, BSTR* out) {
  if (text) *out = NewBstr(*text);
  return result;
}

}  // namespace

extern "C" {

KH_LONG sm_skf_setAllCertSelected(KH_HANDLE handle, VARIANT_BOOL all) {
  if (SKFOperator* op = Operator(handle)) op->setAllCertSelected(all);
  return 0;
}

KH_LONG sm_skf_setUseDeskTop(KH_HANDLE handle, VARIANT_BOOL useDesktop) {
  if (SKFOperator* op = Operator(handle)) op->setUseDesktop(useDesktop);
  return 0;
}

KH_LONG sm_skf_getCountOfCert(KH_HANDLE handle, KH_LONG* count) {
  SKFOperator* op = Operator(handle);
  if (!op || !count) return BadCall(u"getCountOfCert");
  int32_t found = 0;
  int result = op->getCountOfCert(found);
  *count = found;
  return result;
}

KH_LONG sm_skf_getCertInfo(KH_HANDLE handle, KH_LONG index, VARIANT* info) {
  SKFOperator* op = Operator(handle);
  if (!op || !info) return BadCall(u"getCertInfo");
  TextList list;
  return ListOut(op->getCertInfo(index, list), list, info);
}

KH_LONG sm_skf_delContainer(KH_HANDLE handle, BSTR provider, BSTR device, BSTR application,
                            BSTR container, VARIANT_BOOL verifyPin) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"delContainer");
  return op->delContainer(Arg(provider), Arg(device), Arg(application), Arg(container), verifyPin);
}

KH_LONG sm_skf_listProvider(KH_HANDLE, VARIANT* names) {
  if (!names) return BadCall(u"listProvider");
  return static_cast<KH_LONG>(makeTextList(names, listSkfProviders()));
}

KH_LONG sm_skf_listDevice(KH_HANDLE handle, BSTR provider, VARIANT* names) {
  SKFOperator* op = Operator(handle);
  if (!op || !names) return BadCall(u"listDevice");
  TextList list;
  return ListOut(op->listDevice(Arg(provider), list), list, names);
}

KH_LONG sm_skf_getDeviceInfo(KH_HANDLE handle, BSTR provider, BSTR device, VARIANT* info) {
  SKFOperator* op = Operator(handle);
  if (!op || !info) return BadCall(u"getDeviceInfo");
  TextList list;
  return ListOut(op->getDeviceInfo(Arg(provider), Arg(device), list), list, info);
}

KH_LONG sm_skf_useDevice(KH_HANDLE handle, BSTR provider, BSTR device, VARIANT_BOOL bySerial) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"useDevice");
  return op->useDevice(Arg(provider), Arg(device), bySerial != 0);
}

KH_LONG sm_skf_listApplication(KH_HANDLE handle, BSTR provider, BSTR device, VARIANT* names) {
  SKFOperator* op = Operator(handle);
  if (!op || !names) return BadCall(u"listApplication");
  TextList list;
  return ListOut(op->listApplication(Arg(provider), Arg(device), list), list, names);
}

KH_LONG sm_skf_setDevice(KH_HANDLE handle, BSTR provider, BSTR device, BSTR application) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"setDevice");
  return op->setDevice(Arg(provider), Arg(device), Arg(application));
}

KH_LONG sm_skf_VerifyPin(KH_HANDLE handle, BSTR pin, VARIANT_BOOL* ok) {
  SKFOperator* op = Operator(handle);
  if (!op || !ok) return BadCall(u"VerifyPin");
  return op->verifyPin(Arg(pin), *ok);
}

KH_LONG sm_skf_VerifyPinOfCtrl(KH_HANDLE handle, VARIANT_BOOL* ok) {
  SKFOperator* op = Operator(handle);
  if (!op || !ok) return BadCall(u"VerifyPinOfCtrl");
  return op->verifyPinOfCtrl(*ok);
}

KH_LONG sm_skf_GetPinInfo(KH_HANDLE handle, VARIANT* info) {
  SKFOperator* op = Operator(handle);
  if (!op || !info) return BadCall(u"GetPinInfo");
  TextList list;
  return ListOut(op->getPinInfo(list), list, info);
}

KH_LONG sm_skf_listContainer(KH_HANDLE handle, VARIANT* names) {
  SKFOperator* op = Operator(handle);
  if (!op || !names) return BadCall(u"listContainer");
  TextList list;
  return ListOut(op->listContainer(list), list, names);
}

KH_LONG sm_skf_createContainer(KH_HANDLE handle, BSTR container) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"createContainer");
  return op->createContainer(Arg(container));
}

KH_LONG sm_skf_deleteContainer(KH_HANDLE handle, BSTR container) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"deleteContainer");
  return op->deleteContainer(Arg(container));
}

KH_LONG sm_skf_writeData(KH_HANDLE handle, BSTR data) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"writeData");
  return op->writeData(std::nullopt, Arg(data), false);
}

KH_LONG sm_skf_readData(KH_HANDLE handle, BSTR* data) {
  SKFOperator* op = Operator(handle);
  if (!op || !data) return BadCall(u"readData");
  std::optional<std::u16string> text;
  int result = op->readData(std::nullopt, false, text);
  return TextOut(result, text, data);
}

KH_LONG sm_skf_writeDataEx(KH_HANDLE handle, BSTR fileName, BSTR data) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"writeDataEx");
  return op->writeData(Arg(fileName), Arg(data), true);
}

KH_LONG sm_skf_readDataEx(KH_HANDLE handle, BSTR fileName, BSTR* data) {
  SKFOperator* op = Operator(handle);
  if (!op || !data) return BadCall(u"readDataEx");
  std::optional<std::u16string> text;
  int result = op->readData(Arg(fileName), true, text);
  return TextOut(result, text, data);
}

KH_LONG sm_skf_genContainer(KH_HANDLE handle, BSTR* container) {
  SKFOperator* op = Operator(handle);
  if (!op || !container) return BadCall(u"genContainerP10");
  std::optional<std::u16string> name;
  int result = op->genContainer(name);
  return TextOut(result, name, container);
}

KH_LONG sm_skf_genContainerP10(KH_HANDLE handle, BSTR dn, BSTR userIdBase64, VARIANT_BOOL useZ,
                               VARIANT* result) {
  SKFOperator* op = Operator(handle);
  if (!op || !result) return BadCall(u"genContainerP10");
  TextList list;
  return ListOut(op->genContainerP10(Arg(dn), Arg(userIdBase64), useZ != 0, list), list, result);
}

KH_LONG sm_skf_genContainerECCKeyPair(KH_HANDLE handle, BSTR container, VARIANT* result) {
  SKFOperator* op = Operator(handle);
  if (!op || !result) return BadCall(u"genContainerECCKeyPair");
  TextList list;
  return ListOut(op->genContainerECCKeyPair(Arg(container), list), list, result);
}

KH_LONG sm_skf_genP10(KH_HANDLE handle, BSTR container, BSTR dn, BSTR userIdBase64,
                      VARIANT_BOOL useZ, BSTR* request) {
  SKFOperator* op = Operator(handle);
  if (!op || !request) return BadCall(u"genP10");
  std::optional<std::u16string> text;
  int result = op->genP10(Arg(container), Arg(dn), Arg(userIdBase64), useZ != 0, text);
  return TextOut(result, text, request);
}

KH_LONG sm_skf_importSignX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"importSignX509Cert");
  return op->importSignX509Cert(Arg(container), Arg(certificate));
}

KH_LONG sm_skf_getEnveloped(KH_HANDLE, BSTR certificate, KH_LONG symmetricAlg,
                            BSTR encryptedPrivateKey, BSTR keyEncryptionKey, BSTR* enveloped) {
  if (!enveloped) return BadCall(u"getEnveloped");
  std::optional<std::u16string> text;
  int result = SKFOperator::getEnveloped(Arg(certificate), symmetricAlg, Arg(encryptedPrivateKey),
                                         Arg(keyEncryptionKey), text);
  return TextOut(result, text, enveloped);
}

KH_LONG sm_skf_importEncX509Cert(KH_HANDLE handle, BSTR container, BSTR certificate,
                                 BSTR envelopedPrivateKey) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"importEncX509Cert");
  return op->importEncX509Cert(Arg(container), Arg(certificate), Arg(envelopedPrivateKey));
}

KH_LONG sm_skf_importEncSM2EnvelopedKey(KH_HANDLE handle, BSTR container, BSTR envelopedBase64) {
  SKFOperator* op = Operator(handle);
  if (!op) return BadCall(u"importEncSM2EnvelopedKey");
  return op->importEncSM2EnvelopedKey(Arg(container), Arg(envelopedBase64));
}

KH_LONG sm_skf_exportSignX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  SKFOperator* op = Operator(handle);
  if (!op || !certificate) return BadCall(u"exportSignX509Cert");
  std::optional<std::u16string> text;
  int result = op->exportX509Cert(true, Arg(container), text);
  return TextOut(result, text, certificate);
}

KH_LONG sm_skf_exportEncX509Cert(KH_HANDLE handle, BSTR container, BSTR* certificate) {
  SKFOperator* op = Operator(handle);
  if (!op || !certificate) return BadCall(u"exportEncX509Cert");
  std::optional<std::u16string> text;
  int result = op->exportX509Cert(false, Arg(container), text);
  return TextOut(result, text, certificate);
}

KH_LONG sm_skf_signData(KH_HANDLE handle, BSTR container, BSTR data, BSTR userIdBase64,
                        VARIANT_BOOL useZ, BSTR* signature) {
  SKFOperator* op = Operator(handle);
  if (!op || !signature) return BadCall(u"signData");
  std::optional<std::u16string> text;
  int result = op->signData(false, Arg(container), Arg(data), Arg(userIdBase64), useZ != 0, text);
  return TextOut(result, text, signature);
}

KH_LONG sm_skf_verifySignData(KH_HANDLE handle, BSTR container, BSTR data, BSTR signature,
                              BSTR userIdBase64, VARIANT_BOOL useZ, VARIANT_BOOL* valid) {
  SKFOperator* op = Operator(handle);
  if (!op || !valid) return BadCall(u"verifySignData");
  return op->verifySignData(Arg(container), Arg(data), Arg(signature), Arg(userIdBase64),
                            useZ != 0, *valid);
}

KH_LONG sm_skf_encryptData(KH_HANDLE handle, BSTR container, BSTR plain, BSTR* cipher) {
  SKFOperator* op = Operator(handle);
  if (!op || !cipher) return BadCall(u"encryptData");
  std::optional<std::u16string> text;
  int result = op->encryptData(Arg(container), Arg(plain), text);
  return TextOut(result, text, cipher);
}

KH_LONG sm_skf_decryptData(KH_HANDLE handle, BSTR container, BSTR cipher, BSTR* plain) {
  SKFOperator* op = Operator(handle);
  if (!op || !plain) return BadCall(u"decryptData");
  std::optional<std::u16string> text;
  int result = op->decryptData(Arg(container), Arg(cipher), text);
  return TextOut(result, text, plain);
}

KH_LONG sm_skf_signDataOfBytesBase64(KH_HANDLE handle, BSTR container, BSTR dataBase64,
                                     BSTR userIdBase64, VARIANT_BOOL useZ, BSTR* signature) {
  SKFOperator* op = Operator(handle);
  if (!op || !signature) return BadCall(u"signDataOfBytesBase64");
  std::optional<std::u16string> text;
  int result =
      op->signData(true, Arg(container), Arg(dataBase64), Arg(userIdBase64), useZ != 0, text);
  return TextOut(result, text, signature);
}

}  // extern "C"
