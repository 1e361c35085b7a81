// A complete HTTP answer as the connection writes it: a text, and at most
// one large value that belongs at a place inside that text but keeps its own
// buffer, so that a large answer value reaches the socket without being
// copied. The value goes out in its form (answer_value_form.h): as it
// stands, or encoded a piece at a time while it is written, so that its
// encoded text is never held whole. Pieces hands the bytes out in order (the
// text before the value, the value, the text after it); Text() joins them
// into one string, for callers that want the answer whole (logs, tests).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "service/answer_value_form.h"

class HttpAnswer {
 public:
  HttpAnswer() = default;
  explicit HttpAnswer(std::string text) : text_(std::move(text)), at_(text_.size()) {}
  // `value` goes at `at` of `text` (at most its size), in `form`.
  HttpAnswer(std::string text, std::string value, size_t at, ValueForm form = ValueForm::kAsItStands);

  bool empty() const { return size() == 0; }
  // The size of the answer as written (the value in its form).
  size_t size() const { return text_.size() + valueSize_; }
  // The text before the value, the value as held (before its form is
  // applied), the text after it.
  std::array<std::string_view, 3> Parts() const;
  std::string Text() const;

  // The answer's bytes in order, a piece at a time; an encoded value is
  // encoded kValuePieceBytes at a time into a buffer of the reader's own.
  class Pieces {
   public:
    explicit Pieces(const HttpAnswer& answer) : answer_(answer) {}
    // The next piece, valid until the next call; empty after the last.
    std::string_view Next();

   private:
    const HttpAnswer& answer_;
    int part_ = 0;       // of Parts()
    size_t encoded_ = 0;  // bytes of the value encoded so far
    std::string buffer_;
  };

 private:
  std::string text_;
  std::string value_;
  size_t at_ = 0;
  ValueForm form_ = ValueForm::kAsItStands;
  size_t valueSize_ = 0;
};
