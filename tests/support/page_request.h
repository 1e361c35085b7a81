// Requests as a web page sends them to a running sealhost: form values
// percent-encoded twice (encodeURIComponent twice), by POST (a form body) or
// GET (the query), sent with curl against the service's test root.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sealhost_fixture.h"

namespace testsupport {

using FormParams = std::vector<std::pair<std::string, std::string>>;

// encodeURIComponent of raw bytes.
std::string PercentEncode(const std::string& bytes);
// "%XX" back to bytes (other characters as they stand).
std::string PercentDecode(const std::string& text);
// key=value pairs joined with "&", each value encoded twice.
std::string FormBody(const FormParams& params);

// The answer body of `path`. Files go to `scratchFolder`; whatever curl
// printed (nothing on success) goes to `curlOutput` when given.
std::string AskService(const SealhostProcess& service, const std::string& path, const FormParams& params,
                       bool post, const std::string& scratchFolder, std::string* curlOutput = nullptr);

}  // namespace testsupport
