// A complete HTTP answer as the connection writes it: a text, and at most
// one large value that belongs at a place inside that text but keeps its own
// buffer, so that a large answer value reaches the socket without being
// copied. Parts() gives the bytes in order (the text before the value, the
// value, the text after it); Text() joins them into one string, for callers
// that want the answer whole (logs, tests).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class HttpAnswer {
 public:
  HttpAnswer() = default;
  explicit HttpAnswer(std::string text) : text_(std::move(text)), at_(text_.size()) {}
  // `value` goes at `at` of `text` (at most its size).
  HttpAnswer(std::string text, std::string value, size_t at);

  bool empty() const { return size() == 0; }
  size_t size() const { return text_.size() + value_.size(); }
  std::array<std::string_view, 3> Parts() const;
  std::string Text() const;

 private:
  std::string text_;
  std::string value_;
  size_t at_ = 0;
};
