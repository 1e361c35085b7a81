// Double percent-encoding (UrlEncodeTwiceAppend a piece at a time, as the
// service writes an answer, and UrlEncodedTwiceSize on its own) of 64 MiB of
// random bytes, zero bytes and letters, the answers of "/PelBase64Decode";
// and the double percent-decoding of the same bytes encoded twice, in place,
// as the service decodes a request body's value (random bytes make the
// densest escapes). Each prints its input rate and, as "goal", that rate
// against the goal of 1 GB/s of input (met at 1.00 or more); the median of
// the repetitions is the figure to read.
//   build/release/bin/url_encoding_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>

#include "platform/percent_coding.h"
#include "service/answer_value_form.h"

namespace {

constexpr size_t kInputBytes = 64 << 20;
constexpr double kGoalBytesPerSecond = 1e9;

enum Content { kRandom, kZero, kLetters };

const std::string& Input(Content content) {
  static const std::string inputs[] = {
      [] {
        std::string bytes(kInputBytes, '\0');
        std::mt19937_64 generator(7);
        for (char& c : bytes) c = static_cast<char>(generator());
        return bytes;
      }(),
      std::string(kInputBytes, '\0'),
      std::string(kInputBytes, 'A'),
  };
  return inputs[content];
}

void Report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["goal"] = benchmark::Counter(static_cast<double>(bytes) / kGoalBytesPerSecond,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// As the service encodes an answer: a piece at a time into one buffer.
void EncodeTwice(benchmark::State& state) {
  const std::string_view input = Input(static_cast<Content>(state.range(0)));
  std::string out;
  out.reserve(5 * kValuePieceBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < input.size(); at += kValuePieceBytes) {
      out.clear();
      platform::UrlEncodeTwiceAppend(input.substr(at, kValuePieceBytes), out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(state, input.size());
}

void EncodedTwiceSize(benchmark::State& state) {
  const std::string& input = Input(static_cast<Content>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::UrlEncodedTwiceSize(input));
  Report(state, input.size());
}

// As the service decodes a body's value: in place, twice over. The copy of
// the encoded text each time is not timed.
void DecodeTwice(benchmark::State& state) {
  const std::string encoded = platform::UrlEncodeTwice(Input(static_cast<Content>(state.range(0))));
  std::string text;
  text.reserve(encoded.size());
  for (auto _ : state) {
    state.PauseTiming();
    text.assign(encoded);
    state.ResumeTiming();
    platform::UrlDecodeTwiceInPlace(text, 0, text.size());
    benchmark::DoNotOptimize(text.data());
  }
  Report(state, encoded.size());
}

}  // namespace

BENCHMARK(EncodeTwice)->ArgName("random0_zero1_letters2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(EncodedTwiceSize)->ArgName("random0_zero1_letters2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK(DecodeTwice)->ArgName("random0_zero1_letters2")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
