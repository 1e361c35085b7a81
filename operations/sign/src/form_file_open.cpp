// Opening a sealed form: the attached verification (mode 1, "PortGrade" 2),
// the envelope opening (2) or the signed-envelope opening (3) runs first;
// when it succeeds, its "PlainText" must be a length-prefixed packet. The
// form's values go back in the answer and its files into the cache folder
// (emptied of the last form's files first). The answer is written whole:
//   [{"errorCode":"0"[,"FormTotal":"<values>"][,"FileNameTotal":"<names>"]
//     [,"SigncertDN":"..."][,"EncryptcertDN":"..."]}]
// where <values> is [{"FormValue":"v"},...] and <names> [{"FileNameValue":"n"},...],
// each array and each v and n percent-encoded twice (a value up to its first
// NUL). "/PelFormFileGetFile" moves one cached file to a path the page names.
#include <string>

#include "cache_folder.h"
#include "operations_sign/web_operate_pellary.h"
#include "page_files.h"
#include "service/text_conversions.h"
#include "sign_conventions.h"
#include "toolkit/form_packet.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

std::string Member(const std::string& key, const std::string& value) {
  return "\"" + key + "\":\"" + value + "\"";
}

}  // namespace

std::string CWebOperatePellary::UnpackFormPlaintext() {
  const std::string content = UrlDecodeTwice(GetAnswerValue("PlainText"));
  if (content.empty()) Fail(ErrorCode::kMissingInput, "opened content empty");
  toolkit::LengthPrefixedPacket packet;
  if (!packet.Parse(toolkit::AsBytes(content))) Fail(ErrorCode::kNotFormPacket, "opened content is no form packet");
  std::string answer = "[{" + Member("errorCode", "0");
  if (packet.ItemCount() > 0) {
    std::string values = "[";
    for (size_t i = 0; i < packet.ItemCount(); ++i) {
      const std::string item = toolkit::ToString(*packet.GetItem(i));
      if (i > 0) values += ",";
      values += "{" + Member("FormValue", UrlEncodeTwice(item.substr(0, item.find('\0')))) + "}";
    }
    answer += "," + Member("FormTotal", UrlEncodeTwice(values + "]"));
  }
  if (packet.PairCount() > 0) {
    signops::CacheFolder folder = signops::CacheFolder::Open(CacheFolder());
    folder.Clear();
    std::string names = "[";
    for (size_t i = 0; i < packet.PairCount(); ++i) {
      const auto pair = packet.GetPair(i);
      const std::string key = toolkit::ToString(pair->first);
      if (i > 0) names += ",";
      names += "{" + Member("FileNameValue", UrlEncodeTwice(key)) + "}";
      if (!signops::IsBareFileName(key)) Fail(ErrorCode::kFileNotSaved, "file name is not a bare name");
      std::string ansiName;
      if (!Utf8ToAnsi(key, ansiName)) Fail(ErrorCode::kFileNotSaved, "file name not convertible");
      folder.WriteFile(ansiName, pair->second);
    }
    answer += "," + Member("FileNameTotal", UrlEncodeTwice(names + "]"));
  }
  for (const char* signer : {"SigncertDN", "EncryptcertDN"}) {
    const std::string value = GetAnswerValue(signer);
    if (!value.empty()) answer += "," + Member(signer, value);
  }
  return answer + "}]";
}

void CWebOperatePellary::RunFormFileOpen(int mode) {
  switch (mode) {
    case 1:
      if (signops::LeadingNumber(GetParam("PortGrade")) != 2) {
        signops::AnswerFailure(*this, ErrorCode::kBadSwitchValue, "form verification needs PortGrade 2");
        return;
      }
      AttachedVerify();
      break;
    case 2:
      DecryptEnvelop();
      break;
    default:
      DecryptSignEnvelop();
      break;
  }
  if (GetAnswerValue("errorCode") != "0") return;  // the base operation's answer goes out
  signops::RunOrAnswerFailure(*this, [this] {
    const std::string answer = UnpackFormPlaintext();
    ClearAnswer(0);
    SetRawAnswer(answer);
  });
}

void CWebOperatePellary::FormFileGetFile() {
  signops::RunHandler(*this, [this] {
    const std::string name = signops::AnsiPathOf(GetParam("FileName"));
    const std::string target = signops::AnsiPathOf(GetParam("FilePathName"));
    if (name.empty() || target.empty()) Fail(ErrorCode::kMissingInput, "FileName or FilePathName empty");
    if (!signops::IsBareFileName(name)) Fail(ErrorCode::kBadSwitchValue, "FileName is not a bare name");
    signops::CacheFolder::Open(CacheFolder()).MoveOut(name, target);
  });
}
