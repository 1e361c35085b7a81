// What the tests of route table 5 share: a soft token provisioned in a
// private state folder with the certificates of make_token_pki.sh (made by
// the openssl command line), a running sealhost that sees it, and asking it
// as a page does.
//
// Token "dev1", application "app1" (user PIN kUserPin, 15 tries):
//   c1  signing key and certificate "CN=Token User", and an encryption
//       key and certificate of the same name
//   c2  "CN=Second User" (signing)
//   c3  "CN=Expired Token User" (signing, expired)
// so a listing gives positions 0 user, 1 userenc, 2 second, 3 expired.
// The application holds the files "a", "b", "c" (contents "alpha",
// "bravo", "charlie"), in this order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../operations_sign/sign_client.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace tokentest {

using signtest::Answer;
using signtest::Params;

inline const std::string kAdminPin = "11111111";
inline const std::string kUserPin = "22222222";
inline const std::string kWrongPinCode = "167772196";  // SAR_PIN_INCORRECT

// The PKI folder (made on first use); empty with `error` set on failure.
std::string TokenPki(std::string* error);
// Provisions the token above into the soft token state folder `state`
// (SOFTSKF_STATE_DIR must name it: the files are written through the token).
bool ProvisionSoftToken(const std::string& state, const std::string& pki, std::string& error);
// The provisioned state, made once per build folder, copied to `state`.
bool CopyProvisionedToken(const std::string& pki, const std::string& state, std::string& error);

// A DER element of a test's own small reader (definite lengths only).
struct Tlv {
  unsigned char tag = 0;
  std::string content;
  std::string whole;
};
// The elements one after another in `der`; stops (with what it has) at
// bytes that are not DER.
std::vector<Tlv> Elements(const std::string& der);
// The elements inside the element `der` begins with.
std::vector<Tlv> Children(const std::string& der);
std::string Element(unsigned char tag, const std::string& content);

// The issuer Name element and the serial INTEGER element of a DER
// certificate.
void IssuerAndSerial(const std::string& certificate, std::string& issuer, std::string& serial);

// The GM/T 0010 SignedData that a page receives, assembled here around a
// DER signature that the openssl command line made.
std::string AssembleSm2Package(const std::string& certificate, const std::string& signature,
                               const std::string* content);

class TokenServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static std::string Library() { return testsupport::BinDir() + "/softskf.so"; }
  static std::string Pki(const std::string& file) { return pki_ + "/" + file; }
  std::string Ask(const std::string& path, const Params& params);
  Answer AskOne(const std::string& path, const Params& params);
  // "/PelSkfGetCertsListInfo" with the soft token; the raw answer body.
  std::string ListTokenCerts();
  // The DER bytes of a Base64 answer in either alphabet.
  static std::string Der(const std::string& base64);
  // Runs a shell command; its output, and a test failure when it fails.
  static std::string Shell(const std::string& command, const std::string& input = {});

  testsupport::PageFilesDir scratch_;
  static std::string pki_;
  static std::string setupError_;
  static testsupport::ScopedHome* home_;
  static testsupport::TempDir* state_;
  static testsupport::SealhostProcess* service_;
};

}  // namespace tokentest
