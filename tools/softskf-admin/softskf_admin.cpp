// softskf-admin: provisions the software SKF token's state folder. PINs are
// read from standard input (one per line), never from the command line, so
// they do not show in process listings.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/ossl_ptr.h"
#include "softtoken/sm_crypto.h"
#include "softtoken/token_state.h"

using namespace softtoken;

namespace {

const char kUsage[] =
    "usage: softskf-admin [--state-dir DIR] COMMAND ...\n"
    "  create-device DEVICE [LABEL [SERIAL]]\n"
    "  set-present DEVICE 0|1\n"
    "  delete-device DEVICE\n"
    "  create-app DEVICE APP [RETRIES]        (stdin: admin PIN, user PIN)\n"
    "  gen-key DEVICE APP CONTAINER sign|enc  (stdin: user PIN)\n"
    "  import-key DEVICE APP CONTAINER sign|enc KEY.pem   (stdin: user PIN)\n"
    "  import-cert DEVICE APP CONTAINER sign|enc CERT(.pem|.der)\n"
    "  list\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "softskf-admin: %s\n", message.c_str());
  return 1;
}

std::string Hex(const Bytes& bytes) {
  std::string out;
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

bool ReadPin(const char* what, std::string& pin) {
  if (!std::getline(std::cin, pin)) return false;
  if (!pin.empty() && pin.back() == '\r') pin.pop_back();
  std::string checked;
  if (!ValidPin(pin.c_str(), checked)) {
    std::fprintf(stderr, "softskf-admin: the %s must have %zu to %zu characters\n", what,
                 kMinPinBytes, kMaxPinBytes);
    return false;
  }
  pin = checked;
  return true;
}

std::string Describe(std::uint32_t rc) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", rc);
  return text;
}

// Opens the user's master key of an application and runs `change` on the
// named container (created when missing).
int WithUserContainer(const std::string& device, const std::string& appName,
                      const std::string& container,
                      const std::function<std::uint32_t(ContainerRecord&, const Bytes&)>& change) {
  std::string pin;
  if (!ReadPin("user PIN", pin)) return 1;
  std::uint32_t rc = WithDevice(device, true, [&](DeviceRecord& d) -> std::uint32_t {
    ApplicationRecord* app = d.FindApplication(appName);
    if (!app) return skf::SAR_APPLICATION_NOT_EXISTS;
    Bytes master;
    d.dirty = true;  // the retry counter changes either way
    std::uint32_t check = CheckPin(app->user, pin, master);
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
  return rc == skf::SAR_OK ? 0 : Fail("the token refused: " + Describe(rc));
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
    WithDevice(name, false, [](DeviceRecord& d) {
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
  }
  return 0;
}

bool PairKind(const std::string& text, bool& sign) {
  sign = text == "sign";
  return text == "sign" || text == "enc";
}

bool Name(const std::string& text) {
  std::string out;
  return ValidName(text.c_str(), kMaxNameBytes, out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--state-dir") {
    if (args[1].empty() || args[1][0] != '/') return Fail("--state-dir needs an absolute folder");
    OverrideStateDir(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = args[0];
  const std::size_t n = args.size();
  for (std::size_t i = 1; i < n && i < 4; ++i)
    if (!Name(args[i])) return Fail("names must have 1 to 64 bytes");
  if (StateDir().empty()) return Fail("no state folder");

  if (command == "list" && n == 1) return List();
  if (command == "create-device" && n >= 2 && n <= 4) {
    std::string label = n > 2 ? args[2] : args[1], serial = n > 3 ? args[3] : "SOFT" + args[1];
    if (label.size() > 32 || serial.size() > 32) return Fail("label and serial have at most 32 bytes");
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) -> std::uint32_t {
      if (!d.label.empty() || !d.serial.empty() || !d.applications.empty()) return skf::SAR_FILE_ALREADY_EXIST;
      d.label = label;
      d.serial = serial;
      d.present = true;
      return skf::SAR_OK;
    }, true);
    return rc == skf::SAR_OK ? 0 : Fail("cannot create the device: " + Describe(rc));
  }
  if (command == "set-present" && n == 3 && (args[2] == "0" || args[2] == "1")) {
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) {
      d.present = args[2] == "1";
      return skf::SAR_OK;
    });
    return rc == skf::SAR_OK ? 0 : Fail("no such device");
  }
  if (command == "delete-device" && n == 2) return RemoveDevice(args[1]) ? 0 : Fail("no such device");
  if (command == "create-app" && (n == 3 || n == 4)) {
    unsigned long retries = n == 4 ? std::strtoul(args[3].c_str(), nullptr, 10) : 10;
    if (retries < 1 || retries > 15) return Fail("retries must be 1 to 15");
    std::string adminPin, userPin;
    if (!ReadPin("admin PIN", adminPin) || !ReadPin("user PIN", userPin)) return 1;
    std::uint32_t rc = WithDevice(args[1], true, [&](DeviceRecord& d) -> std::uint32_t {
      if (d.FindApplication(args[2])) return skf::SAR_APPLICATION_EXISTS;
      if (d.applications.size() >= kMaxApplications) return skf::SAR_NO_ROOM;
      ApplicationRecord app;
      app.name = args[2];
      app.createFileRights = skf::SECURE_USER_ACCOUNT;
      Bytes master;
      bool ok = RandomBytes(32, master) &&
                MakePin(adminPin, static_cast<std::uint32_t>(retries), master, app.admin) &&
                MakePin(userPin, static_cast<std::uint32_t>(retries), master, app.user);
      Cleanse(master);
      if (!ok) return skf::SAR_FAIL;
      d.applications.push_back(std::move(app));
      return skf::SAR_OK;
    });
    return rc == skf::SAR_OK ? 0 : Fail("cannot create the application: " + Describe(rc));
  }
  bool sign = false;
  if (command == "gen-key" && n == 5 && PairKind(args[4], sign)) {
    Bytes pub;
    int rc = WithUserContainer(args[1], args[2], args[3], [&](ContainerRecord& c, const Bytes& master) {
      Bytes priv;
      if (!Sm2Generate(priv, pub)) return skf::SAR_FAIL;
      std::uint32_t stored = StorePair(sign ? c.sign : c.enc, priv, pub, master);
      Cleanse(priv);
      return stored;
    });
    if (rc == 0) std::printf("%s\n", Hex(pub).c_str());
    return rc;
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
      (sign ? c->sign : c->enc).certificate = der;
      return skf::SAR_OK;
    });
    return rc == skf::SAR_OK ? 0 : Fail("cannot import the certificate: " + Describe(rc));
  }
  std::fputs(kUsage, stderr);
  return 2;
}
