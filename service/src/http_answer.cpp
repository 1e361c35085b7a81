#include "service/http_answer.h"

#include <algorithm>
#include <utility>

HttpAnswer::HttpAnswer(std::string text, std::string value, size_t at, ValueForm form)
    : text_(std::move(text)),
      value_(std::move(value)),
      at_(std::min(at, text_.size())),
      form_(form),
      valueSize_(ValueSizeInForm(form, value_)) {}

std::array<std::string_view, 3> HttpAnswer::Parts() const {
  const std::string_view text(text_);
  return {text.substr(0, at_), std::string_view(value_), text.substr(at_)};
}

std::string HttpAnswer::Text() const {
  std::string whole;
  whole.reserve(size());
  Pieces pieces(*this);
  for (std::string_view piece = pieces.Next(); !piece.empty(); piece = pieces.Next()) whole += piece;
  return whole;
}

std::string_view HttpAnswer::Pieces::Next() {
  const auto parts = answer_.Parts();
  while (part_ < static_cast<int>(parts.size())) {
    const std::string_view part = parts[static_cast<size_t>(part_)];
    if (part_ == 1 && answer_.form_ != ValueForm::kAsItStands) {
      if (encoded_ < part.size()) {
        const size_t take = std::min(kValuePieceBytes, part.size() - encoded_);
        buffer_.clear();
        buffer_.reserve(5 * kValuePieceBytes);  // room for every byte escaped: no counting first
        AppendValueInForm(answer_.form_, part.substr(encoded_, take), buffer_);
        encoded_ += take;
        return buffer_;
      }
      ++part_;
      continue;
    }
    ++part_;
    if (!part.empty()) return part;
  }
  return {};
}
