// softskf-admin: provisions the software SKF token's state folder. PINs and
// keys are read from standard input (one per line; on a terminal asked for
// without echo, a new PIN twice), never from the command line, so they do not
// show in process listings. Command-line mistakes exit with status 2.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/atomic_file.h"
#include "platform/hex_text.h"
#include "platform/leading_number.h"
#include "platform/ossl_ptr.h"
#include "softtoken/sm_crypto.h"
#include "softtoken/token_state.h"
#include "tools/secret_prompt.h"

using namespace softtoken;

namespace {

const char kUsage[] =
    "usage: softskf-admin [--state-dir=DIR] COMMAND ...\n"
    "PINs and keys come from standard input, one per line (on a terminal they are\n"
    "asked for without echo, and a new PIN twice). PINs have 6 to 16 characters.\n"
    "  create-device DEVICE [LABEL [SERIAL]]   label and serial: at most 31 bytes\n"
    "  set-present DEVICE 0|1\n"
    "  set-auth-key DEVICE                     (stdin: device authentication key, 32 hex digits)\n"
    "  set-pin-cost DEVICE ITERATIONS          PIN verifier cost for PINs set from now on\n"
    "  delete-device DEVICE\n"
    "  create-app DEVICE APP [RETRIES]         (stdin: admin PIN, user PIN)\n"
    "  change-pin DEVICE APP admin|user        (stdin: old PIN, new PIN)\n"
    "  unblock-pin DEVICE APP                  (stdin: admin PIN, new user PIN)\n"
    "  gen-key DEVICE APP CONTAINER sign|enc [--pem FILE]   (stdin: user PIN)\n"
    "                                          prints the public key in hex; --pem FILE\n"
    "                                          also writes it to FILE as a PEM public key\n"
    "  import-key DEVICE APP CONTAINER sign|enc KEY.pem   (stdin: user PIN)\n"
    "  import-cert DEVICE APP CONTAINER sign|enc CERT(.pem|.der)\n"
    "  list\n"
    "  --help, --version\n";

// A command and how many words it takes, itself included.
struct CommandShape {
  const char* name;
  std::size_t least, most;
};
constexpr CommandShape kCommands[] = {
    {"list", 1, 1},          {"create-device", 2, 4}, {"set-present", 3, 3}, {"set-auth-key", 2, 2},
    {"set-pin-cost", 3, 3},  {"delete-device", 2, 2}, {"create-app", 3, 4},  {"change-pin", 4, 4},
    {"unblock-pin", 3, 3},   {"gen-key", 5, 5},       {"import-key", 6, 6},  {"import-cert", 6, 6},
};

// A mistake in the command line: the problem, then the usage; exit status 2.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "softskf-admin: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// A decimal number from `least` to `most`, digits only.
bool Number(const std::string& text, unsigned long least, unsigned long most, unsigned long& out) {
  const auto number = platform::ReadLeadingNumber(text, platform::NumberForm::kDigitsOnly);
  if (number.end == 0 || number.end != text.size() || text.size() > 9) return false;
  out = static_cast<unsigned long>(number.value);
  return out >= least && out <= most;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "softskf-admin: %s\n", message.c_str());
  return 1;
}

std::string Hex(const Bytes& bytes) { return platform::HexText(bytes, platform::HexCase::kLower); }

// "user PIN" -> "User PIN", the prompt of a secret.
std::string Prompt(const char* what) {
  std::string prompt = what;
  if (!prompt.empty() && prompt[0] >= 'a' && prompt[0] <= 'z') prompt[0] = static_cast<char>(prompt[0] - 'a' + 'A');
  return prompt;
}

bool NoSecret(const char* what) {
  std::fprintf(stderr, "softskf-admin: no %s on standard input\n", what);
  return false;
}

// One line of standard input; on a terminal after a prompt, without echo.
bool ReadSecretLine(const char* what, std::string& line) {
  return secretprompt::ReadSecret(Prompt(what), line) || NoSecret(what);
}

bool CheckPinLength(const char* what, std::string& pin) {
  std::string checked;
  if (!ValidPin(pin.c_str(), checked)) {
    std::fprintf(stderr, "softskf-admin: the %s must have %zu to %zu characters\n", what,
                 kMinPinBytes, kMaxPinBytes);
    return false;
  }
  pin = checked;
  return true;
}

bool ReadPin(const char* what, std::string& pin) {
  return ReadSecretLine(what, pin) && CheckPinLength(what, pin);
}

// A PIN being set: on a terminal typed twice.
bool ReadNewPin(const char* what, std::string& pin) {
  switch (secretprompt::ReadNewSecret(Prompt(what), pin)) {
    case secretprompt::NewSecret::kEnd: return NoSecret(what);
    case secretprompt::NewSecret::kMismatch:
      std::fprintf(stderr, "softskf-admin: the two entries of the %s differ; nothing was changed\n", what);
      return false;
    case secretprompt::NewSecret::kRead: break;
  }
  return CheckPinLength(what, pin);
}

// What a wrong PIN leaves.
std::string WrongPin(std::uint32_t triesLeft) {
  if (triesLeft == 0) return "wrong PIN; no tries are left, the PIN is now locked";
  return "wrong PIN, " + std::to_string(triesLeft) + (triesLeft == 1 ? " try" : " tries") + " left";
}

// What a PIN check left behind, for the messages.
struct PinTry {
  std::uint32_t left = 0;    // tries the PIN has now
  bool lockedBefore = true;  // no try was left before the check
};

// CheckPin, noting the tries it leaves.
std::uint32_t TryPin(DeviceRecord& d, PinRecord& record, const std::string& pin, Bytes& master, PinTry& tried) {
  tried.lockedBefore = record.remaining == 0;
  const std::uint32_t rc = CheckPin(d, record, pin, master);
  tried.left = record.remaining;
  return rc;
}

std::string Describe(std::uint32_t rc, const PinTry& tried = {}) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", rc);
  switch (rc) {
    case skf::SAR_PIN_INCORRECT: return WrongPin(tried.left) + " (" + text + ")";
    case skf::SAR_PIN_LOCKED:
      return (tried.lockedBefore ? std::string("the PIN is locked") : WrongPin(0)) + " (" + text + ")";
    case skf::SAR_APPLICATION_NOT_EXISTS: return std::string("no such application (") + text + ")";
    case skf::SAR_APPLICATION_EXISTS: return std::string("the application exists (") + text + ")";
    case skf::SAR_DEVICE_REMOVED: return std::string("no such device (") + text + ")";
    case skf::SAR_WRITEFILEERR: return std::string("the device file cannot be written (") + text + ")";
    case skf::SAR_FILEERR: return std::string("the device file is damaged (") + text + ")";
    default: return text;
  }
}

// Why a device cannot be used, for the messages of list and create-device.
std::string Damaged(const std::string& device, std::uint32_t rc) {
  return "the file of device " + device + " (" + DeviceFilePath(device) + ") " +
         (rc == skf::SAR_READFILEERR ? "cannot be read" : "is damaged") + "; delete-device " + device +
         " removes it";
}

// Opens the user's master key of an application and runs `change` on the
// named container (created when missing).
int WithUserContainer(const std::string& device, const std::string& appName,
                      const std::string& container,
                      const std::function<std::uint32_t(ContainerRecord&, const Bytes&)>& change) {
  std::string pin;
  if (!ReadPin("user PIN", pin)) return 1;
  PinTry tried;
  std::uint32_t rc = WithDevice(device, true, [&](DeviceRecord& d) -> std::uint32_t {
    ApplicationRecord* app = d.FindApplication(appName);
    if (!app) return skf::SAR_APPLICATION_NOT_EXISTS;
    Bytes master;
    std::uint32_t check = TryPin(d, app->user, pin, master, tried);
    if (check != skf::SAR_OK) return check;
    ContainerRecord* c = app->FindContainer(container);
    if (!c) {
      if (app->containers.size() >= kMaxContainers) return skf::SAR_REACH_MAX_CONTAINER_COUNT;
      app->containers.push_back(ContainerRecord{container, {}, {}});
      c = &app->containers.back();
    }
    std::uint32_t result = change(*c, master);
    Cleanse(master);
    return result;
  });
  return rc == skf::SAR_OK ? 0 : Fail("the token refused: " + Describe(rc, tried));
}

std::uint32_t StorePair(KeyPairRecord& pair, const Bytes& priv, const Bytes& pub, const Bytes& master) {
  Bytes sealed;
  if (!SealSecret(master, priv, sealed)) return skf::SAR_FAIL;
  pair.publicKey = pub;
  pair.sealedPrivate = sealed;
  pair.certificate.clear();
  return skf::SAR_OK;
}

bool ReadPrivateKey(const std::string& path, Bytes& priv) {
  ossl::BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return false;
  ossl::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  BIGNUM* d = nullptr;
  if (!key || !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d)) return false;
  ossl::BnSecurePtr owned(d);
  char group[32] = {};
  if (!EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) ||
      std::strcmp(group, "SM2") != 0)
    return false;
  priv.assign(32, 0);
  return BN_bn2binpad(d, priv.data(), 32) == 32;
}

bool ReadCertificate(const std::string& path, Bytes& der) {
  ossl::BioPtr bio(BIO_new_file(path.c_str(), "rb"));
  if (!bio) return false;
  ossl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    ossl::BioPtr again(BIO_new_file(path.c_str(), "rb"));
    if (!again) return false;
    cert.reset(d2i_X509_bio(again.get(), nullptr));
  }
  if (!cert) return false;
  der = ossl::I2dToVector(i2d_X509, cert.get());
  return !der.empty() && der.size() <= kMaxCertBytes;
}

std::string SubjectOf(const Bytes& der) {
  const unsigned char* p = der.data();
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return "(unreadable)";
  const ossl::OpensslTextPtr line(X509_NAME_oneline(X509_get_subject_name(cert.get()), nullptr, 0));
  return line ? std::string(line.get()) : std::string();
}

void ListPair(const char* kind, const KeyPairRecord& pair) {
  if (pair.publicKey.empty()) return;
  std::printf("      %s key %s\n", kind, Hex(pair.publicKey).c_str());
  if (!pair.certificate.empty()) std::printf("      %s certificate %s\n", kind, SubjectOf(pair.certificate).c_str());
}

int List() {
  for (const auto& name : ListDevices()) {
    std::uint32_t rc = WithDevice(name, false, [](DeviceRecord& d) {
      std::printf("device %s label=\"%s\" serial=\"%s\" %s\n", d.name.c_str(), d.label.c_str(),
                  d.serial.c_str(), d.present ? "present" : "absent");
      for (const auto& app : d.applications) {
        std::printf("  application %s admin-pin %u/%u user-pin %u/%u\n", app.name.c_str(),
                    app.admin.remaining, app.admin.maxRetry, app.user.remaining, app.user.maxRetry);
        for (const auto& c : app.containers) {
          std::printf("    container %s\n", c.name.c_str());
          ListPair("sign", c.sign);
          ListPair("enc", c.enc);
        }
        for (const auto& f : app.files)
          std::printf("    file %s %zu bytes read=0x%02X write=0x%02X\n", f.name.c_str(), f.data.size(),
                      f.readRights, f.writeRights);
      }
      return skf::SAR_OK;
    });
    if (rc == skf::SAR_FILEERR || rc == skf::SAR_READFILEERR)
      std::printf("device %s damaged: %s\n", name.c_str(), Damaged(name, rc).c_str());
  }
  return 0;
}

// X||Y of the public key a certificate holds; false when it is no EC key.
bool CertificatePublicKey(const Bytes& der, Bytes& raw) {
  const unsigned char* p = der.data();
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
  unsigned char point[1 + kSm2PublicBytes];
  std::size_t length = 0;
  if (!key || !EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) ||
      length != sizeof point || point[0] != 0x04)
    return false;
  raw.assign(point + 1, point + sizeof point);
  return true;
}

// Checks `oldPin` against `record` and sets `newPin` in `target` (the same
// record, or the user's when the administrator unblocks it).
std::uint32_t ReplacePin(DeviceRecord& d, PinRecord& record, const std::string& oldPin, PinRecord& target,
                         const std::string& newPin, PinTry& tried) {
  Bytes master;
  std::uint32_t rc = TryPin(d, record, oldPin, master, tried);
  if (rc != skf::SAR_OK) return rc;
  PinRecord fresh;
  bool ok = MakePin(newPin, target.maxRetry, master, fresh, d.pinRounds);
  Cleanse(master);
  if (!ok) return skf::SAR_FAIL;
  fresh.isDefault = false;
  target = std::move(fresh);
  return skf::SAR_OK;
}

bool ParseHexKey(const std::string& text, Bytes& key) {
  key.clear();
  if (text.size() != 2 * kDevAuthKeyBytes) return false;
  std::optional<Bytes> bytes = platform::HexBytes(text);
  if (!bytes) return false;
  key = std::move(*bytes);
  return true;
}

bool PairKind(const std::string& text, bool& sign) {
  sign = text == "sign";
  return text == "sign" || text == "enc";
}

// Why a new file cannot be written at `path` (its folder is missing or not
// writable); empty when it can.
std::string CannotWrite(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (access(folder.c_str(), W_OK) == 0) return {};
  return "cannot write " + path + ": " + std::strerror(errno);
}

bool Name(const std::string& text) {
  std::string out;
  return ValidName(text.c_str(), kMaxNameBytes, out);
}

}  // namespace

int main(int argc, char** argv) {
  static const option kOptions[] = {{"state-dir", required_argument, nullptr, 'd'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {"pem", required_argument, nullptr, 'p'},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int choice = 0;
  std::optional<std::string> pemPath;  // gen-key --pem FILE
  while ((choice = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
    switch (choice) {
      case 'd':
        if (optarg[0] != '/') return Usage("--state-dir needs an absolute folder");
        OverrideStateDir(optarg);
        break;
      case 'p':
        if (optarg[0] == '\0') return Usage("--pem needs a file name");
        pemPath = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case 'V':
        std::printf("softskf-admin %s\n", CORVANE_TOOLS_VERSION);
        return 0;
      case ':': return Usage(std::string(argv[optind - 1]) + " needs a value");
      default:
        return Usage("unknown option " + (optopt ? std::string("-") + static_cast<char>(optopt)
                                                 : std::string(argv[optind - 1])));
    }
  }
  std::vector<std::string> args(argv + optind, argv + argc);
  if (args.size() == 1 && args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.empty()) return Usage("no command given");
  const std::string command = args[0];
  const std::size_t n = args.size();
  const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandShape& c) { return command == c.name; });
  if (known == std::end(kCommands)) return Usage("unknown command " + command);
  if (n < known->least || n > known->most) return Usage("wrong number of arguments for " + command);
  if (pemPath && command != "gen-key") return Usage("--pem goes with gen-key only");
  for (std::size_t i = 1; i < n && i < 4; ++i)
    if (!Name(args[i])) return Fail("names must have 1 to 64 bytes");
  if (StateDir().empty()) return Fail(StateDirProblem());

  if (command == "list" && n == 1) return List();
  if (command == "create-device" && n >= 2 && n <= 4) {
    std::string label = n > 2 ? args[2] : args[1], serial = n > 3 ? args[3] : "SOFT" + args[1];
    if (label.size() > kMaxLabelBytes || serial.size() > kMaxSerialBytes)
      return Fail("label and serial have at most 31 bytes");
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) -> std::uint32_t {
      if (!d.label.empty() || !d.serial.empty() || !d.applications.empty()) return skf::SAR_FILE_ALREADY_EXIST;
      d.label = label;
      d.serial = serial;
      d.present = true;
      return skf::SAR_OK;
    }, true);
    if (rc == skf::SAR_FILE_ALREADY_EXIST) return Fail("device " + args[1] + " exists");
    if (rc == skf::SAR_FILEERR || rc == skf::SAR_READFILEERR)
      return Fail("cannot create the device: " + Damaged(args[1], rc));
    return rc == skf::SAR_OK ? 0 : Fail("cannot create the device: " + Describe(rc));
  }
  if (command == "set-auth-key" && n == 2) {
    std::string text;
    Bytes key;
    if (!ReadSecretLine("device authentication key", text)) return 1;
    bool parsed = ParseHexKey(text, key);
    std::fill(text.begin(), text.end(), '\0');
    if (!parsed) return Fail("the device authentication key is 32 hexadecimal digits (16 bytes, SM4)");
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) {
      d.authKey = key;
      return skf::SAR_OK;
    });
    Cleanse(key);
    return rc == skf::SAR_OK ? 0 : Fail("cannot set the key: " + Describe(rc));
  }
  if (command == "set-pin-cost" && n == 3) {
    unsigned long rounds = 0;
    if (!Number(args[2], kLegacyPinRounds, kMaxPinRounds, rounds))
      return Usage("the PIN cost is " + std::to_string(kLegacyPinRounds) + " to " + std::to_string(kMaxPinRounds) +
                   " iterations");
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) {
      d.pinRounds = static_cast<std::uint32_t>(rounds);
      return skf::SAR_OK;
    });
    return rc == skf::SAR_OK ? 0 : Fail("cannot set the PIN cost: " + Describe(rc));
  }
  if (command == "change-pin" && n == 4 && (args[3] == "admin" || args[3] == "user")) {
    std::string oldPin, newPin;
    const bool admin = args[3] == "admin";
    if (!ReadPin(admin ? "old admin PIN" : "old user PIN", oldPin) ||
        !ReadNewPin(admin ? "new admin PIN" : "new user PIN", newPin))
      return 1;
    PinTry tried;
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) -> std::uint32_t {
      ApplicationRecord* app = d.FindApplication(args[2]);
      if (!app) return skf::SAR_APPLICATION_NOT_EXISTS;
      PinRecord& record = admin ? app->admin : app->user;
      return ReplacePin(d, record, oldPin, record, newPin, tried);
    });
    return rc == skf::SAR_OK ? 0 : Fail("cannot change the PIN: " + Describe(rc, tried));
  }
  if (command == "unblock-pin" && n == 3) {
    std::string adminPin, newPin;
    if (!ReadPin("admin PIN", adminPin) || !ReadNewPin("new user PIN", newPin)) return 1;
    PinTry tried;
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) -> std::uint32_t {
      ApplicationRecord* app = d.FindApplication(args[2]);
      if (!app) return skf::SAR_APPLICATION_NOT_EXISTS;
      return ReplacePin(d, app->admin, adminPin, app->user, newPin, tried);
    });
    return rc == skf::SAR_OK ? 0 : Fail("cannot unblock the user PIN: " + Describe(rc, tried));
  }
  if (command == "set-present") {
    if (args[2] != "0" && args[2] != "1") return Usage("set-present takes 0 or 1");
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) {
      d.present = args[2] == "1";
      return skf::SAR_OK;
    });
    return rc == skf::SAR_OK ? 0 : Fail("no such device");
  }
  if (command == "delete-device" && n == 2) return RemoveDevice(args[1]) ? 0 : Fail("no such device");
  if (command == "create-app" && (n == 3 || n == 4)) {
    unsigned long retries = 10;
    if (n == 4 && !Number(args[3], 1, 15, retries)) return Usage("retries must be 1 to 15");
    std::string adminPin, userPin;
    if (!ReadNewPin("admin PIN", adminPin) || !ReadNewPin("user PIN", userPin)) return 1;
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) {
      return AddApplication(d, args[2], adminPin, static_cast<std::uint32_t>(retries), userPin,
                            static_cast<std::uint32_t>(retries), skf::SECURE_USER_ACCOUNT);
    });
    return rc == skf::SAR_OK ? 0 : Fail("cannot create the application: " + Describe(rc));
  }
  bool sign = false;
  if (command == "gen-key" && n == 5 && PairKind(args[4], sign)) {
    if (pemPath) {
      const std::string problem = CannotWrite(*pemPath);
      if (!problem.empty()) return Fail(problem);
    }
    Bytes pub;
    int rc = WithUserContainer(args[1], args[2], args[3], [&](ContainerRecord& c, const Bytes& master) {
      Bytes priv;
      if (!Sm2Generate(priv, pub)) return skf::SAR_FAIL;
      std::uint32_t stored = StorePair(sign ? c.sign : c.enc, priv, pub, master);
      Cleanse(priv);
      return stored;
    });
    if (rc != 0) return rc;
    std::printf("%s\n", Hex(pub).c_str());
    std::fflush(stdout);
    // The public key is no secret: the file is readable by everyone.
    if (pemPath && !platform::WriteFileAtomically(*pemPath, Sm2PublicKeyPem(pub), 0644))
      return Fail("the key is made (printed above) but " + *pemPath + " cannot be written: " + std::strerror(errno));
    return 0;
  }
  if (command == "import-key" && n == 6 && PairKind(args[4], sign)) {
    Bytes priv, pub;
    if (!ReadPrivateKey(args[5], priv) || !Sm2PublicFromPrivate(priv, pub))
      return Fail("not an SM2 private key in PEM: " + args[5]);
    int rc = WithUserContainer(args[1], args[2], args[3], [&](ContainerRecord& c, const Bytes& master) {
      return StorePair(sign ? c.sign : c.enc, priv, pub, master);
    });
    Cleanse(priv);
    return rc;
  }
  if (command == "import-cert" && n == 6 && PairKind(args[4], sign)) {
    Bytes der;
    if (!ReadCertificate(args[5], der)) return Fail("not a certificate: " + args[5]);
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) -> std::uint32_t {
      ApplicationRecord* app = d.FindApplication(args[2]);
      ContainerRecord* c = app ? app->FindContainer(args[3]) : nullptr;
      if (!c) return skf::SAR_KEYNOTFOUNTERR;
      KeyPairRecord& pair = sign ? c->sign : c->enc;
      // A certificate belongs to the key pair it certifies.
      Bytes certified;
      if (pair.publicKey.empty()) return skf::SAR_KEYNOTFOUNTERR;
      if (!CertificatePublicKey(der, certified) || certified != pair.publicKey) return skf::SAR_KEYUSAGEERR;
      pair.certificate = der;
      return skf::SAR_OK;
    });
    if (rc == skf::SAR_KEYUSAGEERR)
      return Fail("the certificate's public key is not the " + args[4] + " key of container " + args[3]);
    if (rc == skf::SAR_KEYNOTFOUNTERR)
      return Fail("container " + args[3] + " has no " + args[4] + " key to certify");
    return rc == skf::SAR_OK ? 0 : Fail("cannot import the certificate: " + Describe(rc));
  }
  return Usage("wrong arguments for " + command);
}
