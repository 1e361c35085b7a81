// Helpers for the token tests: loading an SKF library by path, provisioning
// the soft token with softskf-admin in a private state folder, and the DER
// forms (public key, signature, SM2 cipher) that the openssl command line
// reads and writes.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scoped_handle.h"
#include "test_support.h"
#include "toolkit/skf_types.h"

namespace skftest {

using testsupport::RunCommand;
using testsupport::ShellQuote;

// A loaded SKF library; Fn<PFN>(name) gives an entry point or nullptr.
class SkfLibrary {
 public:
  explicit SkfLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  bool loaded() const { return static_cast<bool>(handle_); }
  template <typename F>
  F Fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_.get(), name));
  }

 private:
  platform::ScopedHandle<void*, platform::ReleasedBy<dlclose>> handle_;
};

#define SKF_CALL(lib, name) (lib).Fn<skf::PFN_##name>(#name)

inline std::string SoftSkfPath() { return testsupport::BinDir() + "/softskf.so"; }
// A variant of the soft token that lacks some names (a test fixture).
inline std::string SoftSkfVariantPath(const char* file) { return testsupport::TestBinDir() + "/" + file; }

// Runs softskf-admin on `state` with `input` on standard input; fails the
// test when it does not succeed.
inline std::string Admin(const std::string& state, const std::string& args, const std::string& input = {}) {
  auto r = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " + ShellQuote(state) +
                          " " + args,
                      input, true);
  EXPECT_EQ(r.exitCode, 0) << args << ": " << r.output;
  return r.output;
}

// Runs a shell command and expects success.
inline std::string Shell(const std::string& command, const std::string& input = {}) {
  auto r = RunCommand(command, input, true);
  EXPECT_EQ(r.exitCode, 0) << command << ": " << r.output;
  return r.output;
}

std::string DerInteger(const std::string& bigEndian);
std::string DerSequence(const std::string& content);
std::string DerOctets(const std::string& bytes);
// SubjectPublicKeyInfo of an SM2 key from its blob.
std::string SpkiFromBlob(const skf::ECCPUBLICKEYBLOB& blob);
// SEQUENCE { INTEGER r, INTEGER s }.
std::string SignatureDer(const skf::ECCSIGNATUREBLOB& sig);
// SEQUENCE { INTEGER x, INTEGER y, OCTET STRING hash, OCTET STRING cipher }.
std::string CipherDer(const skf::ECCCIPHERBLOB& blob);
// The fields of that DER, each 256-bit value right-aligned; empty on error.
bool CipherFromDer(const std::string& der, std::string& x, std::string& y, std::string& hash,
                   std::string& cipher);
// A zeroed cipher blob with room for `room` bytes of cipher.
std::vector<unsigned char> CipherArea(std::size_t room);
// Fills a cipher blob (room for the cipher made by the caller) from its
// parts (x, y right-aligned; hash; cipher) or from the DER above.
void FillCipherBlob(const std::string& x, const std::string& y, const std::string& hash, const std::string& cipher,
                    skf::ECCCIPHERBLOB& blob);
bool FillCipherBlob(const std::string& der, skf::ECCCIPHERBLOB& blob);
// The 32-byte private scalar and 64-byte X||Y of an SM2 key in PEM.
bool Sm2KeyParts(const std::string& pemPath, std::string& priv, std::string& pub);

}  // namespace skftest
