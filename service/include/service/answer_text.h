// Pieces of the answer text: JSON string escaping, the rule for a JSONP
// "callback" name, and the Date line's time form.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Escapes `"`, `\` and control characters (below 0x20) for a JSON string;
// every other byte is copied, so text without them stays byte-identical.
std::string JsonEscape(const std::string& text);
// The same, appended to `out` (runs of bytes that need no escape are copied
// as blocks).
void JsonEscapeAppend(std::string_view text, std::string& out);
// The size JsonEscape gives `text`.
size_t JsonEscapedSize(std::string_view text);

// True for a JavaScript name or a dotted path of such names: letters,
// digits, "_" and "$", no name starting with a digit, at most 128 characters.
constexpr size_t kMaxCallbackLength = 128;
bool IsCallbackName(const std::string& name);

// "Www Mmm dd hh:mm:ss yyyy GMT" (the asctime form, day padded with a space)
// of a UTC time.
std::string HttpDateText(std::time_t when);
