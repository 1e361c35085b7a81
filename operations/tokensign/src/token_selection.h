// Which token container a request signs with: by distinguished name after a
// fresh walk of the tokens ("defultDN", else "DefaultDN", with "Keyspec" 2
// keeping only signing certificates; the name must pick exactly one
// certificate), or by "CertIndex" in the lists an earlier request built.
// The chosen certificate must be an SM2 one.
//
// A position is taken only while both lists still describe the same
// certificate there: once the certificate-store listing has rebuilt the
// shared certificate list, the token container list no longer belongs to it
// and a selection by position fails with kSigningCertificateNotOpened rather
// than sign with a key the page did not pick.
//
// Failures: the reload's codes (token_cert_lists.h), kCertificateNotUnique,
// kBadSwitchValue (no name and "CertIndex" empty or negative, or no list),
// kNotSm2Certificate, kSigningCertificateNotOpened.
#pragma once

#include <string>

#include "service/web_server_base.h"

namespace tokenops {

struct TokenLocation {
  std::string device;
  std::string application;
  std::string container;
};

TokenLocation SelectSkfCertificate(const CWebServerBase& operation);

}  // namespace tokenops
