// A running sealhost for the SM2 enrollment tests, as a page meets it: a
// private home (stores, key containers, registry, keyhold's last-container
// files), keyhold.so and Quorrel in the program folder's x86 folder, the soft
// token registered as SKF vendor "SoftVendor" with device "dev1" (label
// "Label1", serial "SN0001") holding application "app1", a scripted pinentry,
// and an SM2 test CA made with the openssl command line. Requests go by curl
// with values percent-encoded twice; answers are read as the page reads them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace enrolltest {

using Answer = std::map<std::string, std::string>;
using testsupport::FormParams;

inline const std::string kAdminPin = "11111111";
inline const std::string kUserPin = "22222222";
inline const std::string kVendor = "SoftVendor";
inline const std::string kSm2Provider = "SM2 Soft CSP";
inline constexpr char kDistId[] = "distid:1234567812345678";

// The objects of an answer body [{"k":"v",...},...] (JSON string escapes
// undone); empty when the body is not of that form.
std::vector<Answer> ParseAnswers(const std::string& body);
// What a page's decodeURIComponent applied twice gives (bytes kept).
std::string DecodeTwice(const std::string& text);
std::string Base64(const std::string& bytes);
std::string FromBase64(const std::string& text);

class EnrollService : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the service; tests that need another environment for it (a
  // pinentry script, a time zone) set it first. Called by SetUp unless
  // startInSetUp_ is false.
  void StartService();

  // The answer body of a POST of `params` to `path`.
  std::string Ask(const std::string& path, const FormParams& params = {});
  // The first object of the answer (empty when there is none).
  Answer AskOne(const std::string& path, const FormParams& params = {});

  // A file of the test's work folder.
  std::string F(const std::string& name) const { return dir_ / name; }
  std::string Q(const std::string& name) const { return testsupport::ShellQuote(F(name)); }
  // Runs a shell command (stderr merged) and expects success.
  std::string Shell(const std::string& command, const std::string& input = {});

  // The SM2 test CA (ca.pem, ca.key), made on first use.
  void MakeSm2Ca();
  // Issues a certificate for a request (DER in Base64, or a PEM file name with
  // form "PEM") by the test CA; writes <name>.pem and <name>.der and returns
  // the PEM text.
  std::string IssueFromBase64(const std::string& requestBase64, const std::string& serial,
                              const std::string& name);
  // `requestId` is the SM2 identity the request was signed with.
  std::string IssueFromFile(const std::string& requestFile, const std::string& serial, const std::string& name,
                            const std::string& requestId = "1234567812345678");
  // A fresh SM2 key pair in <name>.key with a certificate <name>.pem/.der for it.
  void MakeKeyAndCertificate(const std::string& name, const std::string& subject, const std::string& serial);
  // The private value (32 bytes) and point (04 || X || Y) of an SM2 key file.
  void KeyParts(const std::string& keyFile, std::string& privateValue, std::string& point);
  // The public key (PEM) of a certificate, in <cert>.pub.
  std::string PublicKeyOf(const std::string& certName);
  // openssl's verdict on an SM2 signature (DER, Base64) of `data` by the key
  // of certificate `certName`, with the default identifier.
  bool OpensslVerifies(const std::string& certName, const std::string& data, const std::string& signatureBase64);
  // sm-crypto's verdict on the same (its own SM3 and Z value over the
  // certificate's point); skipped (true) without sm-crypto unless under CI.
  bool SmCryptoVerifies(const std::string& certName, const std::string& data, const std::string& signatureBase64);

  std::string state() const { return dir_ / "state"; }
  std::string vendorLibrary() const { return dir_ / "vendor/softskf.so"; }
  void Faults(const std::string& lines);
  // What the PIN dialog answers from now on: "pin" with `pin`, or "cancel".
  void PinentryAnswers(const std::string& mode, const std::string& pin = {});
  // Remaining user PIN retries of dev1/app1, read through the token's library.
  int RemainingRetries();

  bool startInSetUp_ = true;
  // The service's settings; a test fixture may add INI lines before SetUp.
  testsupport::SealhostProcess::Options options_;
  testsupport::ScopedHome home_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::SealhostProcess> service_;
  bool haveCa_ = false;
};

}  // namespace enrolltest
