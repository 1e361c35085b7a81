// Answer pieces the SM2 enrollment handlers share: a list answered as a raw
// JSON array of one-member objects, and a keyhold text (ANSI code page)
// answered as UTF-8 percent-encoded twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class ListItemForm {
  kAsReturned,     // the item's text, JSON-escaped
  kEncodedTwice,   // the item's bytes percent-encoded twice
};

// "[" + {"<key>":"<item>"} joined by "," + "]"; "[]" for no list.
std::string ListAnswer(const std::string& key, const std::optional<std::vector<std::string>>& items,
                       ListItemForm form);

// The text converted from the ANSI code page to UTF-8, then percent-encoded twice.
std::string EncodedAnsiText(std::string text);
