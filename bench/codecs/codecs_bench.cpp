// mem_compress / mem_uncompress of 100 MiB beside `gzip -6` / `gzip -d` on the
// same bytes (compression ratio as a counter), and der::Writer of OCTET
// STRINGs up to 300 MiB (time should grow linearly with the size). Then
// mem_compress beside `gzip -6` in alternating rounds, for signed-package-like
// data and for random binary bytes, printing the median speed ratio (goal: at
// least 4 on 8 cores) and the size ratio (goal: at most 1.01). Last, the
// verifiers' inflate of a 100 MiB package (into a vector, within the default
// limit) beside zlib's own inflate of the same member in one call into a
// buffer of the trailer's size, in alternating rounds, for a trailer that
// states the size and one that understates it (inflated twice).
//   build/release/tests-bin/bench_codecs [--rounds=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "bench/alternating_rounds.h"
#include "platform/der_cursor.h"
#include "platform/der_writer.h"
#include "toolkit/gzip_codec.h"

namespace {

constexpr size_t kMiB = 1 << 20;

// Signed-package-like data: repeated structure with random runs in it.
const std::vector<unsigned char>& Sample() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(100 * kMiB);
    std::mt19937 gen(42);
    const std::string text = "<field name=\"amount\">1024.00</field><signer>CN=Corvane user</signer>";
    for (size_t i = 0; i < d.size();) {
      if (gen() % 4 == 0) {
        for (size_t k = 0; k < 256 && i < d.size(); ++k) d[i++] = static_cast<unsigned char>(gen());
      } else {
        for (size_t k = 0; k < text.size() && i < d.size(); ++k) d[i++] = static_cast<unsigned char>(text[k]);
      }
    }
    return d;
  }();
  return data;
}

// The worst case for deflate: nothing to find.
const std::vector<unsigned char>& Binary() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(100 * kMiB);
    std::mt19937_64 gen(7);
    for (size_t i = 0; i < d.size(); i += 8) {
      const uint64_t word = gen();
      std::memcpy(d.data() + i, &word, 8);
    }
    return d;
  }();
  return data;
}

const std::vector<unsigned char>& Compressed() {
  static const std::vector<unsigned char> gz = [] {
    const auto& in = Sample();
    uint64_t n = 0;
    toolkit::GzipCompress(in.data(), in.size(), nullptr, &n);
    std::vector<unsigned char> out(n);
    toolkit::GzipCompress(in.data(), in.size(), out.data(), &n);
    return out;
  }();
  return gz;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/bench_codecs_" + std::to_string(getpid()) + "_" + name;
}

// Processor time (user and system) of this process or of its ended children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
  std::fclose(f);
}

void BM_MemCompress(benchmark::State& state) {
  const auto& in = Sample();
  std::vector<unsigned char> out(in.size() + in.size() / 100 + 1024);
  uint64_t n = 0;
  for (auto _ : state) {
    n = out.size();
    if (toolkit::GzipCompress(in.data(), in.size(), out.data(), &n) != 0) state.SkipWithError("mem_compress failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(in.size());
}

void BM_GzipCommand6(benchmark::State& state) {
  const std::string in = TempPath("plain"), out = TempPath("plain.gz");
  WriteAll(in, Sample());
  for (auto _ : state) {
    if (std::system(("gzip -6 -n -c " + in + " > " + out).c_str()) != 0) state.SkipWithError("gzip failed");
  }
  FILE* f = std::fopen(out.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  state.counters["ratio"] = static_cast<double>(std::ftell(f)) / static_cast<double>(Sample().size());
  std::fclose(f);
  std::remove(in.c_str());
  std::remove(out.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Sample().size()));
}

void BM_MemUncompress(benchmark::State& state) {
  const auto& gz = Compressed();
  std::vector<unsigned char> out(Sample().size());
  for (auto _ : state) {
    uint64_t n = out.size();
    if (toolkit::GzipUncompress(gz.data(), gz.size(), out.data(), &n) != 0) state.SkipWithError("mem_uncompress failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_GzipCommandD(benchmark::State& state) {
  const std::string in = TempPath("packed.gz");
  WriteAll(in, Compressed());
  for (auto _ : state) {
    if (std::system(("gzip -d -c " + in + " > /dev/null").c_str()) != 0) state.SkipWithError("gzip -d failed");
  }
  std::remove(in.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Sample().size()));
}

void BM_DerOctetString(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) * kMiB;
  const std::vector<unsigned char> content(size, 0x5A);
  for (auto _ : state) {
    der::Writer w;
    // Inside a SEQUENCE, as the signed-data builders write it.
    w.Open(der::kTagSequence);
    w.Add(der::kTagOctetString, content);
    w.Close();
    if (!w.complete()) state.SkipWithError("DER writing failed");
    benchmark::DoNotOptimize(w.bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetComplexityN(state.range(0));
}

// mem_compress beside `gzip -6 -n` on the same bytes (from a file in the page
// cache, to a file), in alternating rounds.
bool CompareWithGzip6(const char* name, const std::vector<unsigned char>& in, int rounds) {
  const std::string plain = TempPath("plain"), packed = TempPath("plain.gz");
  WriteAll(plain, in);
  std::vector<unsigned char> out(in.size() + in.size() / 100 + 1024);
  uint64_t ours = 0;
  double ourCpu = 0, theirCpu = 0;
  const std::string command = "gzip -6 -n -c " + plain + " > " + packed;
  const double speed = bench::MedianRatio(
      [&] {
        const double before = CpuSeconds(RUSAGE_SELF);
        ours = out.size();
        if (toolkit::GzipCompress(in.data(), in.size(), out.data(), &ours) != 0) std::abort();
        ourCpu += CpuSeconds(RUSAGE_SELF) - before;
      },
      [&] {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0) std::abort();
        theirCpu += CpuSeconds(RUSAGE_CHILDREN) - before;
      },
      rounds);
  FILE* f = std::fopen(packed.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const double theirs = static_cast<double>(std::ftell(f));
  std::fclose(f);
  std::remove(plain.c_str());
  std::remove(packed.c_str());
  const std::string speedLine = std::string(name) + ": speed / gzip -6";
  const std::string sizeLine = std::string(name) + ": size / gzip -6";
  const bool fast = bench::PrintGoal(speedLine.c_str(), speed, ">=", 4.0);
  const bool small = bench::PrintGoal(sizeLine.c_str(), static_cast<double>(ours) / theirs, "<=", 1.01);
  // Where the machine gives fewer free cores than it has, the speed ratio
  // stays below the goal; the work done shows what the cores would give.
  std::printf("  %-44s %7.3f  (processor time, for reading the above)\n", (std::string(name) + ": gzip -6 / ours").c_str(),
              ourCpu > 0 ? theirCpu / ourCpu : 0.0);
  return fast && small;
}

// zlib's inflate of a whole gzip member (its own header, CRC and length
// checks) in one call into a buffer of the size its trailer states.
bool ZlibInflate(const std::vector<unsigned char>& gz, std::vector<unsigned char>& out) {
  const unsigned char* size = gz.data() + gz.size() - 4;
  out.resize(size[0] | (size_t{size[1]} << 8) | (size_t{size[2]} << 16) | (size_t{size[3]} << 24));
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(gz.data());
  stream.avail_in = static_cast<uInt>(gz.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  return rc == Z_STREAM_END && stream.total_out == out.size();
}

// The vector form of the package's inflate beside zlib's one call, on the
// member as written and with a trailer that claims 10 bytes (ours: counted,
// then inflated again at the size found).
bool CompareInflateWithZlib(int rounds) {
  std::vector<unsigned char> understated = Compressed();
  const unsigned char ten[4] = {10, 0, 0, 0};
  std::memcpy(understated.data() + understated.size() - 4, ten, 4);
  bool met = true;
  const std::vector<unsigned char>* members[] = {&Compressed(), &understated};
  for (const auto* gz : members) {
    std::vector<unsigned char> theirs;
    const double speed = bench::MedianRatio(
        [&] {
          const auto plain = toolkit::GzipUncompress(*gz, toolkit::kDefaultGzipInflateLimit);
          if (!plain || plain->size() != Sample().size()) std::abort();
        },
        [&] {
          if (!ZlibInflate(Compressed(), theirs)) std::abort();
          std::vector<unsigned char>().swap(theirs);
        },
        rounds);
    const bool honest = gz == &Compressed();
    met = bench::PrintGoal(honest ? "package inflate: speed / zlib" : "trailer claiming 10: speed / zlib", speed, ">=",
                           honest ? 0.9 : 0.5) &&
          met;
  }
  return met;
}

}  // namespace

BENCHMARK(BM_MemCompress)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GzipCommand6)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MemUncompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GzipCommandD)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DerOctetString)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmem_compress of 100 MiB beside gzip -6, %d alternating rounds, medians\n", rounds);
  const bool sample = CompareWithGzip6("signed-package-like", Sample(), rounds);
  const bool binary = CompareWithGzip6("random binary", Binary(), rounds);
  std::printf("\ninflate of the 100 MiB package beside zlib's inflate, %d alternating rounds, medians\n", rounds);
  const bool inflate = CompareInflateWithZlib(rounds);
  return sample && binary && inflate ? 0 : 2;
}
