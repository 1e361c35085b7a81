#include "enroll_answers.h"

#include "service/answer_text.h"
#include "service/text_conversions.h"

std::string ListAnswer(const std::string& key, const std::optional<std::vector<std::string>>& items,
                       ListItemForm form) {
  std::string body = "[";
  if (items) {
    for (size_t i = 0; i < items->size(); ++i) {
      if (i > 0) body += ",";
      const std::string& item = (*items)[i];
      body += "{\"" + key + "\":\"" + (form == ListItemForm::kEncodedTwice ? UrlEncodeTwice(item) : JsonEscape(item)) +
              "\"}";
    }
  }
  body += "]";
  return body;
}

std::string EncodedAnsiText(std::string text) {
  if (!text.empty()) AnsiToUtf8(text, text);
  return UrlEncodeTwice(text);
}
