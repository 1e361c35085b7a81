// One header line of a request as sealhost reads it (HTTP's rules): the
// name compares without case and is followed directly by ":"; blanks (space,
// tab) after the colon and at the value's end are not part of the value.
// `line` is the header line without its line end.
#pragma once

#include <optional>
#include <string_view>

// The value of `line` when it is a header named `name`; nothing otherwise.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name);
