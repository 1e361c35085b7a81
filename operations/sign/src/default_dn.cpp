// The DefaultDN operations: the page names its certificate by distinguished
// name ("defultDN"; for the signed envelopes "defultDNSign" and
// "defultDNEncrypt") instead of a list position. The operation lists the
// certificates itself, insists that the filters pick exactly one of the
// right kind (never a first of several), writes its position as "CertIndex"
// ("SignCertIndex" and "EncryptCertIndex") unless the page sent one, and
// runs the base operation on the same request. A failure before the base
// operation answers "errorCode" alone; the inner listing's text is never
// sent.
#include <list>
#include <string>

#include "listed_certs.h"
#include "operations_sign/web_operate_pellary.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/split_wide.h"
#include "service/process_switches.h"
#include "service/route_paths.h"
#include "sign_conventions.h"
#include "store_collect.h"
#include "toolkit/dn_filters.h"

namespace {

using route::SignFunction;
using signops::ErrorCode;
using signops::Fail;

SignFunction BaseOperationOf(DefaultDnVariant variant) {
  switch (variant) {
    case DefaultDnVariant::kDetachedSign: return SignFunction::PelDetachedSign;
    case DefaultDnVariant::kAttachedSign: return SignFunction::PelAttachedSign;
    case DefaultDnVariant::kRawSign: return SignFunction::PelRawSign;
    case DefaultDnVariant::kRawVerify: return SignFunction::PelRawVerify;
    case DefaultDnVariant::kEncryptedEnvelop: return SignFunction::PelEncryptedEnvelop;
    case DefaultDnVariant::kEncryptedSignEnvelop: return SignFunction::PelEncryptedSignEnvelop;
    case DefaultDnVariant::kFormFileSign: return SignFunction::PelFormFileSign;
    case DefaultDnVariant::kFormFileEncryptedEnvelop: return SignFunction::PelFormFileEncryptedEnvelop;
    case DefaultDnVariant::kFormFileEncryptedSignEnvelop: return SignFunction::PelFormFileEncryptedSignEnvelop;
    case DefaultDnVariant::kBigFileDetachedSign: break;
  }
  return SignFunction::PelBigFileDetachedSign;
}

// Variants whose certificate is one without a private key (a recipient or
// a verifier); the others sign.
bool NeedsPublicCertificate(DefaultDnVariant variant) {
  return variant == DefaultDnVariant::kRawVerify || variant == DefaultDnVariant::kEncryptedEnvelop ||
         variant == DefaultDnVariant::kFormFileEncryptedEnvelop;
}

// Variants that may take their store from "CertStoreSM2" ("PortGrade" "2").
bool HasStoreChoice(DefaultDnVariant variant) {
  return variant == DefaultDnVariant::kDetachedSign || variant == DefaultDnVariant::kAttachedSign ||
         variant == DefaultDnVariant::kFormFileSign;
}

std::u16string Wide(const std::string& utf8) {
  std::u16string wide;
  if (!platform::Utf8ToWide(utf8, wide)) Fail(ErrorCode::kNotWideConvertible, "parameter is not UTF-8");
  return wide;
}

// The certificates of the stores (comma-separated) that match the subject
// filters and key type, appended to the list; exactly one must match.
void CollectExactlyOne(const std::u16string& stores, const std::u16string& subjects, int keyType, const char* side) {
  signops::ListFilters filters;
  filters.subjects = toolkit::SplitBarList(subjects);
  filters.keyType = keyType;
  std::list<std::u16string> names;
  platform::SplitWide(stores, u',', names);
  int total = 0;
  for (const std::u16string& name : names) {
    int count = 0;
    if (signops::CollectStoreCertificates(name, filters, count) == ErrorCode::kSuccess) total += count;
  }
  if (total != 1) Fail(ErrorCode::kCertificateNotSuitable, std::string("the ") + side + " names match " + std::to_string(total) + " certificates");
  g_certCount += total;
}

}  // namespace

void CWebOperatePellary::RunBaseOperation(int functionType) {
  const int own = FunctionType();
  SetFunctionType(functionType);
  DispatchSignOperation();
  SetFunctionType(own);
}

int CWebOperatePellary::SelectCertificateByDn(int& keyIndex, int& publicIndex) {
  GetCertsListInfo();
  const std::string code = GetAnswerValue("errorCode");
  ClearAnswer();
  if (code != "0") {
    const std::int64_t value = platform::LeadingNumber(code);
    return value < 0 && value >= INT32_MIN ? static_cast<int>(value) : corvane::CodeValue(ErrorCode::kListNotCreated);
  }
  if (g_certCount != 1) return corvane::CodeValue(ErrorCode::kCertificateNotSuitable);
  const std::u16string usage = signops::ListedText(0, toolkit::CertListItem::kKeyUsage);
  if (usage == u"encryption" || usage == u"signature") {
    keyIndex = 0;
  } else if (usage == u"公钥证书") {
    publicIndex = 0;
  }
  return 0;
}

void CWebOperatePellary::RunDefaultDnOperation(DefaultDnVariant variant) {
  const bool selected = signops::RunOrAnswerFailure(*this, [&] {
    int keyIndex = -1;
    int publicIndex = -1;
    int code = 0;
    if (GetParam("PortGrade") == "2" && HasStoreChoice(variant)) {
      const std::string arrivedStore = GetParam("CertStore");
      const std::string sm2Store = GetParam("CertStoreSM2");
      const std::string storeType = GetParam("CertStoreType");
      if (GetParam("defultDN").empty()) Fail(ErrorCode::kMissingInput, "parameter defultDN is empty");
      switch (platform::LeadingNumber(storeType)) {
        case 1:
          code = SelectCertificateByDn(keyIndex, publicIndex);
          break;
        case 2:
          ReplaceParam("CertStore", sm2Store);
          code = SelectCertificateByDn(keyIndex, publicIndex);
          break;
        case 3:
          code = SelectCertificateByDn(keyIndex, publicIndex);
          if (code != 0) {
            ReplaceParam("CertStore", sm2Store);
            code = SelectCertificateByDn(keyIndex, publicIndex);
          }
          break;
        case 4:
          ReplaceParam("CertStore", sm2Store);
          code = SelectCertificateByDn(keyIndex, publicIndex);
          if (code != 0) {
            ReplaceParam("CertStore", arrivedStore);
            code = SelectCertificateByDn(keyIndex, publicIndex);
          }
          break;
        default:
          Fail(ErrorCode::kBadSwitchValue, "CertStoreType is not 1 to 4");
      }
    } else {
      signops::RequiredParam(*this, "CertStore");
      signops::RequiredParam(*this, "defultDN");
      code = SelectCertificateByDn(keyIndex, publicIndex);
    }
    if (code != 0) Fail(static_cast<ErrorCode>(code), "no certificate selected by its name");
    const int index = NeedsPublicCertificate(variant) ? publicIndex : keyIndex;
    if (index < 0) {
      Fail(ErrorCode::kCertificateNotSuitable,
           NeedsPublicCertificate(variant) ? "the named certificate has a private key" : "the named certificate has no private key");
    }
    AddParam("CertIndex", IntToString(index));
  });
  if (selected) RunBaseOperation(static_cast<int>(BaseOperationOf(variant)));
}

void CWebOperatePellary::RunTwoCertificateDnOperation(DefaultDnVariant variant) {
  const bool selected = signops::RunOrAnswerFailure(*this, [&] {
    const std::string signStoresText = signops::RequiredParam(*this, "CertStore");
    const std::string encryptStoresText = signops::RequiredParam(*this, "CertStore1");
    const std::string signNamesText = signops::RequiredParam(*this, "defultDNSign");
    const std::string encryptNamesText = signops::RequiredParam(*this, "defultDNEncrypt");
    const std::u16string signStores = Wide(signStoresText);
    const std::u16string encryptStores = Wide(encryptStoresText);
    const std::u16string signNames = Wide(signNamesText);
    const std::u16string encryptNames = Wide(encryptNamesText);
    const std::string keySpec = GetParam("Keyspec");
    DestroyCertStoreList();
    if (!signops::CreateCertList()) Fail(ErrorCode::kListNotCreated, "cannot create the certificate list");
    const int keyType = keySpec == "1" ? AT_KEYEXCHANGE : keySpec == "2" ? AT_SIGNATURE : 0;
    g_certCount = 0;
    CollectExactlyOne(signStores, signNames, keyType, "signing");
    CollectExactlyOne(encryptStores, encryptNames, 0, "encryption");
    AddParam("SignCertIndex", "0");
    AddParam("EncryptCertIndex", "1");
  });
  if (selected) RunBaseOperation(static_cast<int>(BaseOperationOf(variant)));
}
