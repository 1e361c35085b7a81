#include "service/answer_value_form.h"

#include "platform/percent_coding.h"
#include "toolkit/base64.h"

size_t ValueSizeInForm(ValueForm form, std::string_view bytes) {
  switch (form) {
    case ValueForm::kUrlEncodedTwice:
      return platform::UrlEncodedTwiceSize(bytes);
    case ValueForm::kUrlSafeBase64:
      return (bytes.size() + 2) / 3 * 4;
    case ValueForm::kAsItStands:
      break;
  }
  return bytes.size();
}

void AppendValueInForm(ValueForm form, std::string_view bytes, std::string& out) {
  switch (form) {
    case ValueForm::kUrlEncodedTwice:
      platform::UrlEncodeTwiceAppend(bytes, out);
      return;
    case ValueForm::kUrlSafeBase64:
      toolkit::AppendUrlSafeBase64(toolkit::AsBytes(bytes), out);
      return;
    case ValueForm::kAsItStands:
      break;
  }
  out.append(bytes);
}
