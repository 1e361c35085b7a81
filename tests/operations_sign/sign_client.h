// What the tests of route table 0 share: asking the running service as a
// page does (values percent-encoded twice, by curl), reading its flat JSON
// answers, and a test user whose stores hold a small PKI made by the openssl
// command line and imported with corvane-certmgr (also as the home of pages
// in headless Chromium).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "browser_support.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace signtest {

using Params = std::vector<std::pair<std::string, std::string>>;
using Answer = std::map<std::string, std::string>;

// encodeURIComponent of raw bytes, and a form body with each value encoded twice.
std::string PercentEncode(const std::string& bytes);
std::string FormBody(const Params& params);
// Python's unquote_to_bytes, applied twice (what a page's decodeURIComponent
// twice gives, also for bytes that are not UTF-8).
std::string DecodeTwice(const std::string& text);

// The objects of an answer body "[{"k":"v",...},...]" (values hold no quotes);
// empty when the body is not of that form.
std::vector<Answer> ParseAnswers(const std::string& body);

// A POST (form body) of `params` to `path` with curl, as the service's user; the
// answer body.
std::string Ask(const testsupport::SealhostProcess& service, const testsupport::TempDir& scratch,
                const std::string& path, const Params& params);
// The first object of the answer (empty when there is none).
Answer AskOne(const testsupport::SealhostProcess& service, const testsupport::TempDir& scratch,
              const std::string& path, const Params& params);
// An answer's "errorCode", or a text saying it has none.
inline std::string Code(const Answer& answer) {
  return answer.count("errorCode") != 0 ? answer.at("errorCode") : "(no errorCode)";
}

// One record of a formatted form text: 2-digit type (01 a value, 02 the path
// of a file), 31-digit length, then the data.
std::string FormRecord(int type, const std::string& data);

// The PKI of make_store_user.sh, made once per build folder and imported into
// the current user's stores (call inside a ScopedHome). Files: <name>.pem and
// <name>.key for root, sub, sign, exchange, expired, revoked, nokey, peer,
// sm2root, sm2; sub.crl.
struct StoreUser {
  bool Install();
  // After Install: the extra certificates of make_envelope_user.sh
  // (signonly.pem in SIGNONLY, sm2only.pem with its key in SM2STORE).
  bool InstallExtras();
  std::string File(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
  std::string error;
};

// A ChromiumPageTest whose home holds the test user's stores (`user`).
class StoreUserPageTest : public testsupport::ChromiumPageTest {
 protected:
  void BeforeServiceStarts() override { ASSERT_TRUE(user.Install()) << user.error; }

  StoreUser user;
};

// Standard Base64 of bytes and back (the openssl command line).
std::string Base64Of(const std::string& bytes);
std::string FromBase64(const std::string& text);
// URL-safe to standard alphabet.
std::string Standard(std::string text);
// Standard to URL-safe alphabet.
std::string UrlSafe(std::string text);

}  // namespace signtest
