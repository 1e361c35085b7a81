// Fuzzes the request road without TLS: arbitrary bytes go through the read
// loop's decisions (in random pieces) and, when complete, through the parser,
// the caller rule, the route lookup and the answer writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/request_driver.h"
#include "service/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  RequestReader reader(1 << 16);
  RequestReader::State state = RequestReader::State::kReading;
  for (size_t at = 0; at < length && state == RequestReader::State::kReading; at += step) {
    state = reader.Feed(bytes + at, step < length - at ? step : length - at);
  }
  if (state == RequestReader::State::kReading) state = reader.Finish();
  std::string answer = AnswerRequest(std::string(bytes, length)).Text();
  if (answer.rfind("HTTP/1.1 200 OK\n", 0) != 0) __builtin_trap();
  return 0;
}
