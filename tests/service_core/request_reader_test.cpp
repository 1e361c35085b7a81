// The read loop's decisions: when a request is complete, too large or
// incomplete, with bytes arriving in any split.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/request_head.h"
#include "service/request_reader.h"

namespace {

using State = RequestReader::State;

// Feeds `text` in pieces of `step` bytes; returns the state after the last
// piece, or after Finish when `finish` is set and the reader still reads.
State FeedAll(RequestReader& reader, const std::string& text, size_t step, bool finish) {
  State state = State::kReading;
  for (size_t at = 0; at < text.size() && state == State::kReading; at += step) {
    state = reader.Feed(text.data() + at, std::min(step, text.size() - at));
  }
  if (state == State::kReading && finish) state = reader.Finish();
  return state;
}

TEST(RequestReader, CompletionRules) {
  struct Case {
    std::string text;
    State withoutFinish;  // state once all bytes arrived
    State afterFinish;    // state when the next read delivers nothing
  };
  const std::string nul("a=\0b", 4);
  const Case cases[] = {
      {"GET /x HTTP/1.1\r\nHost: h\r\n\r\n", State::kComplete, State::kComplete},
      // a head that never ends is not a request
      {"GET /x HTTP/1.1\r\nHost: h\r\n", State::kReading, State::kIncomplete},
      {"GET /x HTTP/1.1\r\nOrig", State::kReading, State::kIncomplete},
      {"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", State::kComplete, State::kComplete},
      {"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n012345678", State::kReading, State::kIncomplete},
      {"POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\n" + nul, State::kComplete, State::kComplete},
      // header names without case, blanks optional, as the parser reads them
      {"POST /x HTTP/1.1\r\ncontent-length: 3\r\n\r\n012", State::kComplete, State::kComplete},
      {"POST /x HTTP/1.1\r\nContent-Length:3 \r\n\r\n012", State::kComplete, State::kComplete},
      // duplicates must agree, or the body could be read two ways
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n012", State::kComplete,
       State::kComplete},
      {"POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\n01234", State::kBadRequest,
       State::kBadRequest},
      {"POST /x HTTP/1.1\r\n\r\nabc", State::kReading, State::kComplete},
      // an OPTIONS, a preflight or not, has no body to wait for
      {"OPTIONS /x HTTP/1.1\r\n\r\n", State::kComplete, State::kComplete},
      {"OPTIONS /x HTTP/1.1\r\nOrigin: https://o.test\r\nAccess-Control-Request-Method: POST\r\n\r\n",
       State::kComplete, State::kComplete},
      {"OPTIONS /x HTTP/1.1\r\nAccess-Control-Request-Private-Network: true\r\n", State::kReading,
       State::kIncomplete},
      // a method the reader does not know ends when the reads stop
      {"PUT /x HTTP/1.1\r\n\r\n", State::kReading, State::kComplete},
      {"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", State::kTooLarge,
       State::kTooLarge},
      // heads HTTP/1.1 forbids: folded lines, whitespace before a colon, a
      // length that is not digits alone
      {"GET /x HTTP/1.1\r\nOrigin : https://evil.test\r\n\r\n", State::kMalformed, State::kMalformed},
      {"GET /x HTTP/1.1\r\nsec-fetch-site :cross-site\r\n\r\n", State::kMalformed, State::kMalformed},
      {"GET /x HTTP/1.1\r\nOrigin\t: https://evil.test\r\n\r\n", State::kMalformed, State::kMalformed},
      {"GET /x HTTP/1.1\r\nX-A: 1\r\n Origin: https://evil.test\r\n\r\n", State::kMalformed,
       State::kMalformed},
      {"GET /x HTTP/1.1\r\n\tHost: h\r\n\r\n", State::kMalformed, State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: 13,5\r\n\r\nabcdefghijklm", State::kMalformed, State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: 13abc\r\n\r\nabcdefghijklm", State::kMalformed, State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: +3\r\n\r\n012", State::kMalformed, State::kMalformed},
      {"POST /x HTTP/1.1\r\nContent-Length: \r\n\r\n", State::kMalformed, State::kMalformed},
      {"GET /x HTTP/1.1\r\nContent-Length: 0x1\r\n\r\n", State::kMalformed, State::kMalformed},
      // line ends other than CR LF: a bare LF or a bare CR anywhere in the head
      {"GET /x HTTP/1.1\nHost: h\r\n\r\n", State::kMalformed, State::kMalformed},
      {"GET /x HTTP/1.1\r\nX-A: 1\nOrigin: https://evil.test\r\n\r\n", State::kMalformed, State::kMalformed},
      {"GET /x HTTP/1.1\r\nX-A: 1\rOrigin: https://evil.test\r\n\r\n", State::kMalformed, State::kMalformed},
      // a head of bare LF line ends never ends
      {"GET /x HTTP/1.1\nHost: h\n\n", State::kReading, State::kIncomplete},
      // blanks inside a value and after it are allowed
      {"GET /x HTTP/1.1\r\nUser-Agent: a b\tc \r\nReferer: https://a.example/x y\r\n\r\n", State::kComplete,
       State::kComplete},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{3}, size_t{16383}}) {
      RequestReader once(1000);
      EXPECT_EQ(FeedAll(once, c.text, step, false), c.withoutFinish) << c.text << " step " << step;
      RequestReader finished(1000);
      EXPECT_EQ(FeedAll(finished, c.text, step, true), c.afterFinish) << c.text << " step " << step;
      if (c.afterFinish == State::kComplete) {
        EXPECT_EQ(finished.Text(), c.text);
      }
    }
  }
}

TEST(RequestReader, LongerBodyInOneReadEndsWhenReadsStop) {
  const std::string text = "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\n0123";
  RequestReader reader(1000);
  EXPECT_EQ(reader.Feed(text.data(), text.size()), State::kReading);
  EXPECT_EQ(reader.Finish(), State::kComplete);
  EXPECT_EQ(reader.Text(), text);
}

TEST(RequestReader, LimitRefusesLargeRequestsAndLengths) {
  RequestReader growing(100);
  EXPECT_EQ(growing.Feed(std::string(99, 'x').data(), 99), State::kReading);
  EXPECT_EQ(growing.Feed("y", 1), State::kTooLarge);

  // A Content-Length that cannot fit is refused before any body arrives.
  const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 80\r\n\r\n";
  RequestReader refused(100);
  EXPECT_EQ(refused.Feed(head.data(), head.size()), State::kTooLarge);
  RequestReader fits(head.size() + 81);
  EXPECT_EQ(fits.Feed(head.data(), head.size()), State::kReading);
  std::string body(80, 'b');
  EXPECT_EQ(fits.Feed(body.data(), body.size()), State::kComplete);

  RequestReader defaults;
  const std::string huge = "POST /x HTTP/1.1\r\nContent-Length: 314572800\r\n\r\n";
  EXPECT_EQ(defaults.Feed(huge.data(), huge.size()), State::kTooLarge);
}

// A header name holding a control byte is malformed wherever the byte
// stands in it, on every method; the head is read once, so the fields the
// caller gets are those of the same reading.
TEST(RequestReader, ControlBytesInAHeaderNameAreMalformed) {
  std::vector<std::string> names;
  for (int byte = 0; byte < 0x20; ++byte) {
    const std::string c(1, static_cast<char>(byte));
    names.push_back("Ori" + c + "gin");
    names.push_back(c + "Origin");
    names.push_back("Origin" + c);
  }
  names.push_back("Ori\x7fgin");
  names.push_back("NoColon\x01");
  for (const std::string& name : names) {
    for (const std::string& start : {std::string("GET /x HTTP/1.1\r\n"), std::string("OPTIONS /x HTTP/1.1\r\n"),
                                     std::string("POST /x HTTP/1.1\r\nContent-Length: 1\r\n")}) {
      const std::string text = start + "Host: h\r\n" + name + ": https://evil.test\r\n\r\nz";
      for (size_t step : {size_t{1}, size_t{7}, text.size()}) {
        RequestReader reader(1000);
        EXPECT_EQ(FeedAll(reader, text, step, true), State::kMalformed) << testing::PrintToString(name) << step;
      }
      EXPECT_EQ(ReadRequestHead(text.substr(0, RequestHeadSize(text))).verdict, RequestHead::Verdict::kMalformed);
    }
  }
  // Control bytes in a value are the value's (a tab among them), and a line
  // without a colon holding only printable bytes and blanks is passed over.
  const std::string text = "GET /x?a=1 HTTP/1.1\r\nX-A: a\tb\x01c\r\nno colon here\r\nOrigin: https://o.test\r\n\r\n";
  RequestReader reader(1000);
  ASSERT_EQ(FeedAll(reader, text, 5, false), State::kComplete);
  EXPECT_EQ(reader.HeadFields().origin, "https://o.test");
  EXPECT_EQ(reader.HeadFields().path, "/x");
  EXPECT_EQ(reader.HeadFields().query, "a=1");
}

// A Content-Length is decimal digits alone, 18 at most: no blank inside, no
// sign, no base prefix; where a value breaks both rules, the first break
// (a nineteenth digit, or another character) gives the verdict.
TEST(RequestReader, ContentLengthIsDigitsAloneAndEighteenAtMost) {
  using Verdict = RequestHead::Verdict;
  const struct {
    std::string value;
    Verdict verdict;
    size_t length;
  } cases[] = {
      {"0", Verdict::kGood, 0},
      {"007", Verdict::kGood, 7},
      {" \t42\t ", Verdict::kGood, 42},  // blanks around the value are not part of it
      {"999999999999999999", Verdict::kGood, 999999999999999999},
      {"000000000000000001", Verdict::kGood, 1},
      {"1000000000000000000", Verdict::kLengthTooLong, 0},
      {"0000000000000000001", Verdict::kLengthTooLong, 0},
      {"1234567890123456789x", Verdict::kLengthTooLong, 0},
      {"123456789012345678x", Verdict::kMalformed, 0},
      {"12x45678901234567890", Verdict::kMalformed, 0},
      {"+3", Verdict::kMalformed, 0},
      {"-3", Verdict::kMalformed, 0},
      {"3 4", Verdict::kMalformed, 0},
      {"\v3", Verdict::kMalformed, 0},
      {"0x10", Verdict::kMalformed, 0},
      {"", Verdict::kMalformed, 0},
  };
  for (const auto& one : cases) {
    const RequestHead head = ReadRequestHead("POST /x HTTP/1.1\r\nContent-Length:" + one.value + "\r\n\r\n");
    EXPECT_EQ(head.verdict, one.verdict) << testing::PrintToString(one.value);
    if (one.verdict == Verdict::kGood) {
      EXPECT_EQ(head.contentLength, std::optional<size_t>(one.length)) << one.value;
    }
  }
}

}  // namespace
