// Fuzzes the request road without TLS: arbitrary bytes go through the read
// loop's decisions (in random pieces), the head read once there by the one
// reader of heads, and, when complete, through the parser, the caller rule,
// the route lookup, the operations (registered once, as start-up does) and
// the answer writer with that head. A head the read loop calls malformed is
// malformed to the driver too (400).
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/operation_tables.h"
#include "service/request_driver.h"
#include "service/request_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterOperationTables();
  return 0;
}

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
  if (state == RequestReader::State::kComplete) {
    std::string answer = AnswerRequest(reader.TakeHead(), reader.TakeText()).Text();
    if (answer.rfind("HTTP/1.1 200 OK\n", 0) != 0) __builtin_trap();
  } else if (state == RequestReader::State::kMalformed) {
    if (AnswerRequest(std::string(bytes, length)).Text() != BadRequestAnswer().Text()) __builtin_trap();
  }
  return 0;
}
