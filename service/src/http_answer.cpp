#include "service/http_answer.h"

#include <algorithm>
#include <utility>

HttpAnswer::HttpAnswer(std::string text, std::string value, size_t at)
    : text_(std::move(text)), value_(std::move(value)), at_(std::min(at, text_.size())) {}

std::array<std::string_view, 3> HttpAnswer::Parts() const {
  const std::string_view text(text_);
  return {text.substr(0, at_), std::string_view(value_), text.substr(at_)};
}

std::string HttpAnswer::Text() const {
  std::string whole;
  whole.reserve(size());
  for (std::string_view part : Parts()) whole += part;
  return whole;
}
