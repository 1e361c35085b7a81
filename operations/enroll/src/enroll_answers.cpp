#include "enroll_answers.h"

#include "platform/code_page_text.h"
#include "platform/percent_coding.h"
#include "service/answer_text.h"

std::string ListAnswer(const std::string& key, const std::optional<std::vector<std::string>>& items,
                       ListItemForm form) {
  std::string body = "[";
  if (items) {
    for (size_t i = 0; i < items->size(); ++i) {
      if (i > 0) body += ",";
      const std::string& item = (*items)[i];
      body += "{\"" + key + "\":\"" +
              (form == ListItemForm::kEncodedTwice ? platform::UrlEncodeTwice(item) : JsonEscape(item)) + "\"}";
    }
  }
  body += "]";
  return body;
}

std::string EncodedAnsiText(std::string text) {
  if (!text.empty()) platform::AnsiToUtf8(text, text);
  return platform::UrlEncodeTwice(text);
}
