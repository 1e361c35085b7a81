// Speed of our SM3, SM4 and SM2 (the toolkit's, and the soft token's
// signing key) against OpenSSL's EVP implementations, run in one program. After the runs it prints, for each pair, the ratio of our
// speed to OpenSSL's and the target it should reach.
#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "platform/ossl_ptr.h"
#include "softtoken/sm_crypto.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"
#include "toolkit/sm2/sm4.h"

namespace {

constexpr size_t kBulkSize = 1 << 20;  // 1 MiB per iteration for SM3 and SM4

std::vector<unsigned char> Bulk() {
  std::vector<unsigned char> data(kBulkSize);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  return data;
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// ---- SM3 -------------------------------------------------------------------

void Sm3Ours(benchmark::State& state) {
  const auto data = Bulk();
  unsigned char out[32];
  for (auto _ : state) {
    toolkit::Sm3Digest(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}

void Sm3Openssl(benchmark::State& state) {
  const auto data = Bulk();
  unsigned char out[32];
  unsigned size = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &size, EVP_sm3(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}

// ---- SM4 (CBC with padding, as the envelopes use it) ------------------------

void Sm4Ours(benchmark::State& state) {
  const auto data = Bulk();
  std::vector<unsigned char> out(toolkit::Sm4PaddedLength(data.size()));
  for (auto _ : state) {
    toolkit::Sm4CbcEncrypt(data.data(), static_cast<int>(data.size()), out.data(), kKey, 16, kIv);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}

void Sm4Openssl(benchmark::State& state) {
  const auto data = Bulk();
  std::vector<unsigned char> out(toolkit::Sm4PaddedLength(data.size()));
  ossl::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  for (auto _ : state) {
    int length = 0, tail = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, kKey, kIv);
    EVP_EncryptUpdate(ctx.get(), out.data(), &length, data.data(), static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &tail);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
}

// ---- SM2 -------------------------------------------------------------------

struct Sm2Fixture {
  ossl::EvpPkeyPtr key;
  unsigned char publicKey[65] = {};
  unsigned char digest[32] = {};
  unsigned char signature[80] = {};
  size_t signatureLength = sizeof signature;

  Sm2Fixture() {
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey, sizeof publicKey,
                                    &length);
    toolkit::Sm3Digest("benchmark message", 17, digest);
    ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    EVP_PKEY_sign_init(ctx.get());
    EVP_PKEY_sign(ctx.get(), signature, &signatureLength, digest, sizeof digest);
  }
};

const Sm2Fixture& Fixture() {
  static const Sm2Fixture fixture;
  return fixture;
}

void Sm2VerifyOurs(benchmark::State& state) {
  const Sm2Fixture& f = Fixture();
  for (auto _ : state) {
    const int ok = toolkit::Sm2VerifyDer(f.signature, static_cast<int>(f.signatureLength), f.digest,
                                         32, f.publicKey, 65);
    if (ok != 1) state.SkipWithError("our verification failed");
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
}

void Sm2VerifyOpenssl(benchmark::State& state) {
  const Sm2Fixture& f = Fixture();
  for (auto _ : state) {
    ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(f.key.get(), nullptr));
    EVP_PKEY_verify_init(ctx.get());
    const int ok = EVP_PKEY_verify(ctx.get(), f.signature, f.signatureLength, f.digest, 32);
    if (ok != 1) state.SkipWithError("OpenSSL's verification failed");
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
}

// A 16-byte message: the SM4 content key of an envelope.
void Sm2EncryptOurs(benchmark::State& state) {
  const Sm2Fixture& f = Fixture();
  unsigned char out[16 + 97];
  int length = 0;
  for (auto _ : state) {
    toolkit::Sm2EncryptWithKey(f.publicKey, kKey, 16, out, &length);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void Sm2EncryptOpenssl(benchmark::State& state) {
  const Sm2Fixture& f = Fixture();
  unsigned char out[256];
  for (auto _ : state) {
    ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(f.key.get(), nullptr));
    size_t length = sizeof out;
    EVP_PKEY_encrypt_init(ctx.get());
    EVP_PKEY_encrypt(ctx.get(), out, &length, kKey, 16);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// Signing a digest as the soft token does for SKF_ECCSignData: with the
// container's key made ready once.
void Sm2SignTokenKey(benchmark::State& state) {
  const Sm2Fixture& f = Fixture();
  BIGNUM* d = nullptr;
  EVP_PKEY_get_bn_param(f.key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d);
  ossl::BnSecurePtr owned(d);
  softtoken::Bytes scalar(32);
  BN_bn2binpad(d, scalar.data(), 32);
  std::unique_ptr<softtoken::Sm2PrivateKey> key = softtoken::Sm2PrivateKey::FromScalar(scalar);
  if (!key) state.SkipWithError("the token key cannot be made");
  softtoken::Bytes rs;
  for (auto _ : state) {
    if (!key || !key->SignDigest(f.digest, 32, rs)) state.SkipWithError("the token's signature failed");
    benchmark::DoNotOptimize(rs);
  }
  state.SetItemsProcessed(state.iterations());
}

void Sm2SignOpenssl(benchmark::State& state) {
  const Sm2Fixture& f = Fixture();
  unsigned char out[80];
  for (auto _ : state) {
    ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(f.key.get(), nullptr));
    size_t length = sizeof out;
    EVP_PKEY_sign_init(ctx.get());
    if (EVP_PKEY_sign(ctx.get(), out, &length, f.digest, 32) != 1) state.SkipWithError("OpenSSL's signature failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Sm3Ours);
BENCHMARK(Sm3Openssl);
BENCHMARK(Sm4Ours);
BENCHMARK(Sm4Openssl);
BENCHMARK(Sm2VerifyOurs);
BENCHMARK(Sm2VerifyOpenssl);
BENCHMARK(Sm2EncryptOurs);
BENCHMARK(Sm2EncryptOpenssl);
BENCHMARK(Sm2SignTokenKey);
BENCHMARK(Sm2SignOpenssl);

// Keeps the seconds per iteration of every run while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Ours / OpenSSL's speed; 0 when either did not run.
  double Ratio(const std::string& ours, const std::string& theirs) const {
    const auto a = seconds_.find(ours), b = seconds_.find(theirs);
    if (a == seconds_.end() || b == seconds_.end() || a->second <= 0) return 0;
    return b->second / a->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Pair {
    const char* what;
    const char* ours;
    const char* theirs;
    double target;
  };
  const Pair pairs[] = {
      {"SM3 throughput", "Sm3Ours", "Sm3Openssl", 0.8},
      {"SM4-CBC throughput", "Sm4Ours", "Sm4Openssl", 0.8},
      {"SM2 verifications per second", "Sm2VerifyOurs", "Sm2VerifyOpenssl", 0.5},
      {"SM2 encryptions per second", "Sm2EncryptOurs", "Sm2EncryptOpenssl", 0.5},
      {"SM2 token signatures per second", "Sm2SignTokenKey", "Sm2SignOpenssl", 0.9},
  };
  bool allMet = true;
  std::printf("\nours / OpenSSL\n");
  for (const Pair& pair : pairs) {
    const double ratio = reporter.Ratio(pair.ours, pair.theirs);
    const bool met = ratio >= pair.target;
    allMet = allMet && met;
    std::printf("  %-30s %6.2f  (target >= %.1f) %s\n", pair.what, ratio, pair.target,
                ratio == 0 ? "not run" : (met ? "met" : "MISSED"));
  }
  benchmark::Shutdown();
  return allMet ? 0 : 2;
}
