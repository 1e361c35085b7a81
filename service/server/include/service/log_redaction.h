// What the debug log may show of a request or an answer: the values of the
// secret parameters (PIN, UsbKeyPin, Password, token, AuthCode,
// ssecrecycode2, randomno; names matched without case, in the query and in
// the body, each value running as far as the request parser takes it: to the
// next "&" or the end of the request target or of the body), the
// value of an Authorization header, the "data" answer of
// "/PelKWPNGetTokenGlobally" and the "Data" answer of the decryptions and
// PFX exports ("/PelRsaCspDecryptData", "/PelRsaCspExportPfxCert",
// "/PelRsaCspExportContainerPfxCert", "/PelSm2SkfDecryptData") are replaced
// by "***", and the text is cut to
// `maxLength` bytes after that (a cut text ends in "...").
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kMaxLoggedText = 4096;

std::string RequestForLog(const std::string& request, size_t maxLength = kMaxLoggedText);
std::string AnswerForLog(const std::string& answer, const std::string& path, size_t maxLength = kMaxLoggedText);
