// What the certificate and PKCS#7 tests share: a small PKI made by `openssl
// ca` (a root, leaves good, expired and revoked, and a leaf of an unknown CA),
// installed into a private HOME's ROOT store and CRL folder, and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "corvane/failure.h"
#include "openssl_ca.h"
#include "toolkit/bytes.h"
#include "test_support.h"

namespace certtest {

struct Pki {
  std::unique_ptr<testsupport::TempDir> dir;
  std::unique_ptr<capitest::OpensslCa> root;
  std::unique_ptr<capitest::OpensslCa> stranger;
  std::map<std::string, std::string> leaves;  // name -> PEM path (key beside it as .key)
  bool sm2 = false;
  std::string Key(const std::string& leaf) const;
  std::string Der(const std::string& leaf) const { return capitest::ReadDer(leaves.at(leaf)); }
  std::string RootDer() const { return capitest::ReadDer(root->cert()); }
};

// Built once per process; its folder is removed when the program ends.
const Pki& RsaPki();
const Pki& Sm2Pki();

// Puts the PKI's root into the current user's ROOT store and its CRL into the
// CRL folder (call inside a ScopedHome).
void Install(const Pki& pki);

std::string Base64(const std::string& bytes);
// A context of a DER certificate (freed at the end of the test's scope).
capitest::CertPtr Context(const std::string& der);

inline const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
inline std::string Str(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }
inline std::string Str(toolkit::ByteView bytes) { return std::string(toolkit::AsText(bytes)); }
inline toolkit::ByteView View(const std::string& s) { return toolkit::AsBytes(s); }
using corvane::CodeOf;

}  // namespace certtest
