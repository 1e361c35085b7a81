// keyhold's format-driven DER codec, a thin layer over der::Writer and
// der::Cursor. derPrintf adds elements to a writer, one letter of the format
// per element (or per opening and closing of a constructed element), taking
// each letter's values from the arguments; derScanf reads from a cursor the
// same way, the format following the data's structure exactly (identifiers
// are not compared with the letters). Both keep to what the cursor reads:
// one-byte identifiers (tag numbers 0 to 30) and definite lengths of at most
// four length bytes.
//
// Writer letters: "{" SEQUENCE, "[" SET, "(" int tag: a context-specific
// [tag]: open; "}" "]" ")" close the innermost open element;
// "T" int tag, int class: the next element's tag and class (class & 0xE0);
// "t" int tag; "O" const int* arcs, int count (2 to 50 arcs, the second below
// 40); "o" "8" "P" "U" "m" "6" "M" "a" bytes (const void*, int); "n";
// "i" "e" int; "b" int; "I" const char* hex, int length (the contents as they
// stand); "B" const void*, int bits; "A" bytes (appended as they stand);
// "u" "g" const char* text. False at the first failing letter; what came
// before it stays written.
//
// Reader letters: "{" "[" "(" enter the next element; "}" "]" ")" leave it,
// which must then be read to its end; "n" an element without contents;
// "$" std::span<const uint8_t>* (the whole element, borrowed from the cursor's
// bytes); "t" int* tag number, uint8_t* class bits (peek); "x" skip;
// "O" std::vector<int>* (at most 50 arcs, each below 2^31, the second below
// 40); "I" std::string* (upper-case hex of the contents); "o" "6" "8" Bytes*;
// "B" Bytes*, int* bits; "a" "g" "u" std::string*; "b" bool*; "i" "e" int*
// (at most four contents bytes). True when every letter read; the cursor then
// stands after what was read. False when a letter fails, the cursor then
// standing where it stood before the call (outputs may be partly filled).
#pragma once

#include <cstdint>

#include "bytes.h"
#include "platform/der_cursor.h"
#include "platform/der_writer.h"

namespace keyhold {

bool derPrintf(der::Writer& writer, const char* format, ...);
bool derScanf(der::Cursor& reader, const char* format, ...);

}  // namespace keyhold
