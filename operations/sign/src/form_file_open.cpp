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
#include <string_view>
#include <utility>

#include "cache_folder.h"
#include "operations_sign/web_operate_pellary.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/percent_coding.h"
#include "sign_conventions.h"
#include "toolkit/form_packet.h"
#include "toolkit/page_file.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

// Appends "key":"value".
void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  out += '"';
  out += key;
  out += "\":\"";
  out += value;
  out += '"';
}

}  // namespace

// Built with as few copies of the form as can be: the opened content is
// decoded in place and freed once parsed, the files are written and their
// names listed, then the values go straight into the answer and the packet
// is freed.
std::string CWebOperatePellary::UnpackFormPlaintext() {
  std::string content = TakeAnswerValue("PlainText");
  platform::UrlDecodeTwiceInPlace(content, 0, content.size());
  if (content.empty()) Fail(ErrorCode::kMissingInput, "opened content empty");
  toolkit::LengthPrefixedPacket packet;
  if (!packet.Parse(toolkit::AsBytes(content))) Fail(ErrorCode::kNotFormPacket, "opened content is no form packet");
  std::string().swap(content);

  std::string names;
  if (packet.PairCount() > 0) {
    signops::CacheFolder folder = signops::CacheFolder::Open(CacheFolder());
    folder.Clear();
    names = "[";
    for (size_t i = 0; i < packet.PairCount(); ++i) {
      const auto [keyBytes, value] = packet.PairView(i);
      const std::string key(toolkit::AsText(keyBytes));
      if (i > 0) names += ",";
      names += "{";
      AppendMember(names, "FileNameValue", platform::UrlEncodeTwice(key));
      names += "}";
      if (!signops::IsBareFileName(key)) Fail(ErrorCode::kFileNotSaved, "file name is not a bare name");
      std::string ansiName;
      if (!platform::Utf8ToAnsi(key, ansiName)) Fail(ErrorCode::kFileNotSaved, "file name not convertible");
      folder.WriteFile(ansiName, value);
    }
    names = platform::UrlEncodeTwice(names + "]");
  }
  // The values' array, encoded twice, with each value in it encoded twice
  // before: written piece by piece straight into an answer of its exact size
  // (encoding is byte by byte, so the pieces' encodings make the whole's).
  constexpr std::string_view kOpen = "{\"FormValue\":\"";
  constexpr std::string_view kClose = "\"}";
  const auto valueAt = [&packet](size_t i) {
    const std::string_view item = toolkit::AsText(packet.ItemView(i));
    return item.substr(0, item.find('\0'));
  };
  size_t valuesSize = 0;
  if (packet.ItemCount() > 0) {
    valuesSize = platform::UrlEncodedTwiceSize("[]");
    for (size_t i = 0; i < packet.ItemCount(); ++i) {
      valuesSize += (i > 0 ? platform::UrlEncodedTwiceSize(",") : 0) + platform::UrlEncodedTwiceSize(kOpen) +
                    platform::UrlEncodedTwiceSize(valueAt(i), 2) + platform::UrlEncodedTwiceSize(kClose);
    }
  }
  std::string answer;
  answer.reserve(valuesSize + names.size() + 4096);
  answer += "[{";
  AppendMember(answer, "errorCode", "0");
  if (packet.ItemCount() > 0) {
    answer += ",\"FormTotal\":\"";
    platform::UrlEncodeTwiceAppend("[", answer);
    for (size_t i = 0; i < packet.ItemCount(); ++i) {
      if (i > 0) platform::UrlEncodeTwiceAppend(",", answer);
      platform::UrlEncodeTwiceAppend(kOpen, answer);
      platform::UrlEncodeTwiceAppend(valueAt(i), answer, 2);
      platform::UrlEncodeTwiceAppend(kClose, answer);
    }
    platform::UrlEncodeTwiceAppend("]", answer);
    answer += '"';
  }
  packet.Reset();
  if (!names.empty()) {
    answer += ",";
    AppendMember(answer, "FileNameTotal", names);
  }
  for (const char* signer : {"SigncertDN", "EncryptcertDN"}) {
    const std::string value = GetAnswerValue(signer);
    if (!value.empty()) {
      answer += ",";
      AppendMember(answer, signer, value);
    }
  }
  answer += "}]";
  return answer;
}

void CWebOperatePellary::RunFormFileOpen(int mode) {
  switch (mode) {
    case 1:
      if (platform::LeadingNumber(GetParam("PortGrade")) != 2) {
        AnswerFailure(*this, ErrorCode::kBadSwitchValue, "form verification needs PortGrade 2", signops::kFailureLine);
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
    std::string answer = UnpackFormPlaintext();
    ClearAnswerPairs();
    SetRawAnswer(std::move(answer));
  });
}

void CWebOperatePellary::FormFileGetFile() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string name = toolkit::AnsiPathOfPage(GetParam("FileName"));
    const std::string target = toolkit::AnsiPathOfPage(GetParam("FilePathName"));
    if (name.empty() || target.empty()) Fail(ErrorCode::kMissingInput, "FileName or FilePathName empty");
    if (!signops::IsBareFileName(name)) Fail(ErrorCode::kBadSwitchValue, "FileName is not a bare name");
    signops::CacheFolder::Open(CacheFolder()).MoveOut(name, target, GoOn());
  });
}
