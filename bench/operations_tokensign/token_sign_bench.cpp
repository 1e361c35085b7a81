// Time per attached SM2 signature of a 1 KiB text through the operation
// object of "/PelSkfAttachedSign" (request parsing, selection by position,
// the soft token's PIN check, SM3 with Z and signature on the token, the
// GM/T 0010 package, Base64), beside OpenSSL signing the same texts with an
// SM2 key in-process (EVP_DigestSign, SM3 with Z), in alternating rounds
// (which side goes first alternates too). Prints both median times and the
// median ratio of our speed to OpenSSL's (goal: at least 0.5), and how much
// of our time is the soft token's deliberately stretched PIN check.
//   build/release/tests-bin/token_sign_bench [N texts] [rounds]
//
// The soft token is provisioned in a temporary state folder with the
// openssl command line and softskf-admin (beside this program), at the
// lowest PIN cost the token accepts.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alternating_rounds.h"
#include "operations_tokensign/web_operate_pellary_skf.h"
#include "platform/ossl_ptr.h"
#include "platform/percent_coding.h"
#include "platform/scoped_handle.h"
#include "service/process_switches.h"
#include "service/route_paths.h"
#include "toolkit/skf_function_table.h"
#include "toolkit/trusted_library.h"

namespace {

const char kPin[] = "22222222";

// The product's folder, bin/ beside this program's tests-bin/.
std::string ProductFolder() {
  std::vector<char> path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "../bin";
  return (std::filesystem::path(std::string(path.data(), static_cast<size_t>(n))).parent_path().parent_path() / "bin")
      .string();
}

bool Run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

std::string Body(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string body;
  for (const auto& [key, value] : params) {
    if (!body.empty()) body += '&';
    body += key + "=" + platform::UrlEncodeTwice(value);
  }
  return body;
}

// One request through a fresh operation object, as the driver runs it.
std::string Ask(route::SignSkfFunction function, const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& params) {
  const std::string body = Body(params);
  CWebOperatePellarySKF operation;
  operation.StoreRequest("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
  operation.ParseRequest();
  operation.SetFunctionType(static_cast<int>(function));
  operation.RunOperation();
  return operation.BuildAnswerBody();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string bin = ProductFolder();
  char stateTemplate[] = "/tmp/token_sign_bench.XXXXXX";
  if (mkdtemp(stateTemplate) == nullptr) return 1;
  const std::string dir = stateTemplate;
  const std::string state = dir + "/state";
  const std::string admin = "'" + bin + "/softskf-admin' --state-dir '" + state + "' ";
  const std::string id = " -sigopt distid:1234567812345678";
  if (!Run("cd '" + dir + "' && openssl genpkey -algorithm SM2 -out key.pem && openssl req -x509 -new -key key.pem "
           "-sm3" + id + " -subj /CN=Bench -days 30 -out cert.pem") ||
      !Run(admin + "create-device dev1 Bench SN1 >/dev/null") || !Run(admin + "set-pin-cost dev1 4096") ||
      !Run("printf '11111111\\n22222222\\n' | " + admin + "create-app dev1 app1") ||
      !Run("echo 22222222 | " + admin + "import-key dev1 app1 c1 sign '" + dir + "/key.pem'") ||
      !Run(admin + "import-cert dev1 app1 c1 sign '" + dir + "/cert.pem'")) {
    return 1;
  }
  setenv("SOFTSKF_STATE_DIR", state.c_str(), 1);

  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) {
    std::string text(1024, 'a');
    for (size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + (k * 7 + static_cast<size_t>(i)) % 26);
    texts.push_back(text);
  }

  // Ours: the list once, kept, then N signatures by position.
  g_keepCertList = 1;
  const std::string library = bin + "/softskf.so";
  toolkit::SetRegisteredLibraries({library});  // as the INI section [libraries] would
  const std::string listed =
      Ask(route::SignSkfFunction::PelSkfGetCertsListInfo, "/PelSkfGetCertsListInfo", {{"DllFilePath", library}});
  if (listed.find("certDN") == std::string::npos) {
    std::fprintf(stderr, "token not listed: %s\n", listed.c_str());
    return 1;
  }
  // One round of ours: every text signed by position; false on a failure.
  auto signOurs = [&] {
    for (const std::string& text : texts) {
      const std::string answer = Ask(route::SignSkfFunction::PelSkfAttachedSign, "/PelSkfAttachedSign",
                                     {{"PlainText", text}, {"UsbKeyPin", kPin}, {"CertIndex", "0"}});
      if (answer.find("signedData") == std::string::npos) {
        std::fprintf(stderr, "signing failed: %s\n", answer.c_str());
        return false;
      }
    }
    return true;
  };

  // The share of it that is the soft token's PIN check (its PIN verifier is
  // stretched on purpose), measured on its own through the same library.
  double pinCheck = 0;
  {
    platform::ScopedHandle<skf::DEVHANDLE, platform::ReleasedBy<toolkit::SkfDisconnectDev>> device;
    platform::ScopedHandle<skf::HAPPLICATION, platform::ReleasedBy<toolkit::SkfCloseApplication>> application;
    char deviceName[] = "dev1", applicationName[] = "app1", pin[] = "22222222";
    if (toolkit::SkfConnectDev(deviceName, device.out()) == 0 &&
        platform::HoldOpened(application, [&](skf::HAPPLICATION* opened) {
          return toolkit::SkfOpenApplication(device.get(), applicationName, opened);
        }) == 0) {
      const int tries = std::max(1, n / 4);
      const auto pinStart = std::chrono::steady_clock::now();
      for (int i = 0; i < tries; ++i) {
        skf::ULONG retries = 0;
        toolkit::SkfVerifyPIN(application.get(), 1, pin, &retries);
      }
      pinCheck = Seconds(std::chrono::steady_clock::now() - pinStart) / tries;
    }
  }

  // OpenSSL: the same texts signed in-process with the same key.
  FILE* keyFile = std::fopen((dir + "/key.pem").c_str(), "r");
  if (keyFile == nullptr) return 1;
  ossl::EvpPkeyPtr key(PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr));
  std::fclose(keyFile);
  if (!key) return 1;
  auto signOpenssl = [&] {
    for (const std::string& text : texts) {
      ossl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
      EVP_PKEY_CTX* pctx = nullptr;
      unsigned char signature[128];
      size_t length = sizeof signature;
      static const char kId[] = "1234567812345678";
      if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_sm3(), nullptr, key.get()) != 1 ||
          EVP_PKEY_CTX_set1_id(pctx, kId, 16) != 1 ||
          EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size()) != 1) {
        std::fprintf(stderr, "openssl signing failed\n");
        return false;
      }
    }
    return true;
  };

  // Alternating rounds, which side goes first alternating too; medians.
  std::vector<double> oursTimes, opensslTimes, ratios;
  for (int round = 0; round < rounds; ++round) {
    double mine = 0, theirs = 0;
    bool ok = true;
    auto timeOurs = [&] {
      const auto start = std::chrono::steady_clock::now();
      ok = signOurs() && ok;
      mine = Seconds(std::chrono::steady_clock::now() - start) / n;
    };
    auto timeOpenssl = [&] {
      const auto start = std::chrono::steady_clock::now();
      ok = signOpenssl() && ok;
      theirs = Seconds(std::chrono::steady_clock::now() - start) / n;
    };
    if (round % 2 == 0) {
      timeOurs();
      timeOpenssl();
    } else {
      timeOpenssl();
      timeOurs();
    }
    if (!ok) return 1;
    oursTimes.push_back(mine);
    opensslTimes.push_back(theirs);
    ratios.push_back(theirs / mine);
  }
  const double ours = bench::Median(oursTimes);
  const double openssl = bench::Median(opensslTimes);

  std::filesystem::remove_all(dir);
  std::printf("attached SM2 signature of 1 KiB, %d texts, %d alternating rounds, medians\n", n, rounds);
  std::printf("  token road (operation object + soft token): %9.1f us/signature\n", ours * 1e6);
  std::printf("    of which the token's PIN check:              %9.1f us/signature\n", pinCheck * 1e6);
  std::printf("  openssl EVP_DigestSign SM2 in-process:       %9.1f us/signature\n", openssl * 1e6);
  bench::PrintGoal("ratio (our speed / openssl's)", bench::Median(ratios), ">=", 0.5);
  if (pinCheck > 0 && ours > pinCheck) {
    std::printf("  ratio without the PIN check:   %.3f\n", openssl / (ours - pinCheck));
  }
  return 0;
}
