// Speed of our SM3, SM4 and SM2 (the toolkit's, and the soft token's
// signing key) against OpenSSL's EVP implementations, run in one program.
// Google Benchmark prints each one's speed; then each pair runs again in
// alternating rounds (which side goes first alternates too) and the median of the ratio of
// our speed to OpenSSL's is printed against its goal.
//   build/release/tests-bin/sm_bench [--rounds=N]
#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternating_rounds.h"
#include "platform/ossl_ptr.h"
#include "softtoken/sm_crypto.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"
#include "toolkit/sm2/sm4.h"

namespace {

constexpr size_t kBulkSize = 1 << 20;  // 1 MiB per iteration for SM3 and SM4

const std::vector<unsigned char>& Bulk() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kBulkSize);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(i * 131 + 7);
    return d;
  }();
  return data;
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

struct Sm2Fixture {
  ossl::EvpPkeyPtr key;
  unsigned char publicKey[65] = {};
  unsigned char digest[32] = {};
  unsigned char signature[80] = {};
  size_t signatureLength = sizeof signature;
  std::unique_ptr<softtoken::Sm2PrivateKey> tokenKey;

  Sm2Fixture() {
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey, sizeof publicKey,
                                    &length);
    toolkit::Sm3Digest("benchmark message", 17, digest);
    ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    EVP_PKEY_sign_init(ctx.get());
    EVP_PKEY_sign(ctx.get(), signature, &signatureLength, digest, sizeof digest);
    // The container's key as the soft token makes it ready once.
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d);
    ossl::BnSecurePtr owned(d);
    softtoken::Bytes scalar(32);
    BN_bn2binpad(d, scalar.data(), 32);
    tokenKey = softtoken::Sm2PrivateKey::FromScalar(scalar);
  }
};

const Sm2Fixture& Fixture() {
  static const Sm2Fixture fixture;
  return fixture;
}

// One unit of work of each kind; false when it failed.

bool Sm3Ours() {
  unsigned char out[32];
  toolkit::Sm3Digest(Bulk().data(), Bulk().size(), out);
  benchmark::DoNotOptimize(out);
  return true;
}

bool Sm3Openssl() {
  unsigned char out[32];
  unsigned size = 0;
  const bool ok = EVP_Digest(Bulk().data(), Bulk().size(), out, &size, EVP_sm3(), nullptr) == 1;
  benchmark::DoNotOptimize(out);
  return ok;
}

// SM4-CBC with padding, as the envelopes use it.
bool Sm4Ours() {
  static std::vector<unsigned char> out(toolkit::Sm4PaddedLength(kBulkSize));
  toolkit::Sm4CbcEncrypt(Bulk(), out, kKey, kIv);
  benchmark::DoNotOptimize(out.data());
  return true;
}

bool Sm4Openssl() {
  static std::vector<unsigned char> out(toolkit::Sm4PaddedLength(kBulkSize));
  static ossl::EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int length = 0, tail = 0;
  const bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, kKey, kIv) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), out.data(), &length, Bulk().data(), static_cast<int>(Bulk().size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &tail) == 1;
  benchmark::DoNotOptimize(out.data());
  return ok;
}

bool Sm2VerifyOurs() {
  const Sm2Fixture& f = Fixture();
  return toolkit::Sm2VerifyDer({f.signature, f.signatureLength}, f.digest, f.publicKey);
}

bool Sm2VerifyOpenssl() {
  const Sm2Fixture& f = Fixture();
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(f.key.get(), nullptr));
  EVP_PKEY_verify_init(ctx.get());
  return EVP_PKEY_verify(ctx.get(), f.signature, f.signatureLength, f.digest, 32) == 1;
}

// A 16-byte message: the SM4 content key of an envelope.
bool Sm2EncryptOurs() {
  const Sm2Fixture& f = Fixture();
  std::vector<unsigned char> out;
  toolkit::Sm2EncryptWithKey(f.publicKey, kKey, out);
  benchmark::DoNotOptimize(out.data());
  return !out.empty();
}

bool Sm2EncryptOpenssl() {
  const Sm2Fixture& f = Fixture();
  unsigned char out[256];
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(f.key.get(), nullptr));
  size_t length = sizeof out;
  EVP_PKEY_encrypt_init(ctx.get());
  const bool ok = EVP_PKEY_encrypt(ctx.get(), out, &length, kKey, 16) == 1;
  benchmark::DoNotOptimize(out);
  return ok;
}

// Signing a digest as the soft token does for SKF_ECCSignData.
bool Sm2SignTokenKey() {
  const Sm2Fixture& f = Fixture();
  softtoken::Bytes rs;
  const bool ok = f.tokenKey && f.tokenKey->SignDigest(f.digest, 32, rs);
  benchmark::DoNotOptimize(rs);
  return ok;
}

bool Sm2SignOpenssl() {
  const Sm2Fixture& f = Fixture();
  unsigned char out[80];
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(f.key.get(), nullptr));
  size_t length = sizeof out;
  EVP_PKEY_sign_init(ctx.get());
  const bool ok = EVP_PKEY_sign(ctx.get(), out, &length, f.digest, 32) == 1;
  benchmark::DoNotOptimize(out);
  return ok;
}

struct Pair {
  const char* what;
  bool (*ours)();
  bool (*theirs)();
  double goal;
  bool bulk;    // 1 MiB per call (bytes per second), else items per second
  int repeat;   // calls per timed round
};

const Pair kPairs[] = {
    {"SM3 throughput", Sm3Ours, Sm3Openssl, 1.05, true, 8},
    {"SM4-CBC throughput", Sm4Ours, Sm4Openssl, 1.0, true, 8},
    {"SM2 verifications per second", Sm2VerifyOurs, Sm2VerifyOpenssl, 1.0, false, 50},
    {"SM2 encryptions per second", Sm2EncryptOurs, Sm2EncryptOpenssl, 1.0, false, 50},
    {"SM2 token signatures per second", Sm2SignTokenKey, Sm2SignOpenssl, 0.9, false, 100},
};

void Run(benchmark::State& state, bool (*work)(), bool bulk) {
  for (auto _ : state) {
    if (!work()) state.SkipWithError("the operation failed");
  }
  if (bulk) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulkSize));
  } else {
    state.SetItemsProcessed(state.iterations());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  for (const Pair& pair : kPairs) {
    const std::string name(pair.what);
    benchmark::RegisterBenchmark((name + " ours").c_str(), Run, pair.ours, pair.bulk);
    benchmark::RegisterBenchmark((name + " OpenSSL").c_str(), Run, pair.theirs, pair.bulk);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nours / OpenSSL, %d alternating rounds, medians\n", rounds);
  bool allMet = true;
  for (const Pair& pair : kPairs) {
    bool failed = false;
    const double ratio = bench::MedianRatio([&] { failed = !pair.ours() || failed; },
                                            [&] { failed = !pair.theirs() || failed; }, rounds, pair.repeat);
    if (failed) std::printf("  %s: an operation failed\n", pair.what);
    allMet = bench::PrintGoal(pair.what, ratio, ">=", pair.goal) && !failed && allMet;
  }
  return allMet ? 0 : 2;
}
