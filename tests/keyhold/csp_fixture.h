// A test of the CSP exports: a private home (key containers, stores, the
// registry and the last-container files all inside it), keyhold.so loaded
// with one library handle, and helpers to hand its outputs to openssl.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "keyhold_library.h"
#include "test_support.h"

namespace keyhold_test {

inline constexpr char kAesProvider[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";
inline constexpr char kBaseProvider[] = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr char kSm2Provider[] = "SM2 Soft CSP";

class CspTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // getEnrollError's text (it empties the record).
  std::string TakeError();
  void SetRsaProvider(const std::string& name);
  void SetCfcaProvider(const std::string& name);

  // rsa_csp_genContainerP10; nullopt on failure. Returns [container, request].
  std::optional<std::vector<std::string>> GenContainerP10(bool sign, int keySize, const std::string& dn,
                                                          const std::string& digest,
                                                          const std::string& signAlg,
                                                          bool exportable = false);
  // rsa_csp_genP10 in a named container; the request's Base64 or nullopt.
  std::optional<std::string> GenP10(const std::string& container, bool sign, int keySize,
                                    const std::string& dn, const std::string& digest = "sha256",
                                    const std::string& signAlg = "sha256", bool exportable = false);

  // Writes bytes to a file of the test's folder and returns its path.
  std::string Put(const std::string& name, const std::string& bytes);
  // Runs an openssl command line (stderr merged); fails the test on a non-zero exit.
  std::string OpenSsl(const std::string& args, const std::string& input = {});
  testsupport::CommandResult OpenSslResult(const std::string& args, const std::string& input = {});

  // The public key (PEM file) of a DER request in Base64.
  std::string RequestPublicKey(const std::string& requestBase64, const std::string& name);

  testsupport::ScopedHome home_;
  testsupport::TempDir files_;
  KeyholdLibrary lib_;
  KH_HANDLE handle_ = nullptr;
};

std::string DecodeBase64(const std::string& text);
std::string Reverse(std::string bytes);

}  // namespace keyhold_test
