// CWebOperatePellarySKF, the operation class of route table 5: one object
// per request whose path stands in that table. Pages list the certificates
// of the SKF (GM/T 0016) tokens that a vendor library sees, sign with a
// container's SM2 key on the token, verify SM2 signatures, seal digital
// envelopes for a recipient certificate and read token files.
//
// Conventions of every handler (except the two read-by-position ones, which
// answer an empty value instead of an "errorCode"):
// - the vendor library is named by "DllFilePath", else "DllFilename";
// - a required parameter that is empty fails with kMissingInput before anything
//   else happens, so an empty PIN never reaches the token;
// - a failing step ends the handler with its code as "errorCode": the
//   service's negative codes, or the token library's own positive result;
// - Base64 on the wire is URL-safe ("-", "_", "=" fill, no line breaks) and
//   received Base64 may use either alphabet;
// - free texts (names, validity, serials, file names, verified content) are
//   percent-encoded twice.
// The token library stays loaded between requests until a request names
// another one or a token-file operation ends; nothing else of a token
// (handles, PINs) outlives a request.
#pragma once

#include <string>

#include "service/web_server_base.h"

class CWebOperatePellarySKF : public CWebServerBase {
 public:
  CWebOperatePellarySKF();
  ~CWebOperatePellarySKF() override;

  HttpAnswer RunOperation() override;
  // Runs the handler of FunctionType(); a type outside the table runs nothing.
  void DispatchSkfOperation();

 private:
  // Certificate list and reading a listed certificate by position.
  void SkfGetCertsListInfoOperation();
  void SkfGetCertInfoForIndexOperation();
  void SkfGetCertPublicKeyInfoForIndexOperation();
  // Signing on the token.
  void SkfAttachedSignOperation();
  void SkfDetachedSignOperation();
  void SkfRawSignOperation();
  void SkfSignHashOperation();
  void SkfBigFileDetachedSignOperation();
  // Verification in software.
  void SkfAttachedVerifyOperation();
  void SkfDetachedVerifyOperation();
  void SkfRawVerifyOperation();
  void SkfVerifyHashOperation();
  // Digital envelopes and the form of their encrypted key.
  void SkfEncryptedEnvelopOperation();
  void SkfEncryptedSignEnvelopOperation();
  void SkfEnvelopeKeyFormatOperation();
  // Token files.
  void SkfGetFileNameListOperation();
  void SkfGetFileInfoForIndexOperation();
};
