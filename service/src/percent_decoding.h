// Percent-decoding of a text in place, once or twice over, as the service
// decodes request values. Both read data[from, end) and write the decoded
// bytes to data[0, ...), returning how many were written (never more than
// end - from); nothing is allocated.
//
// An escape is "%" and two digits, where a digit is 0-9 or a letter (letters
// beyond F count on, A and a being 10: "%zz" is (16 * 35 + 35) mod 256); any
// other "%" stands for itself. Decoding twice is decoding once applied to
// what decoding once makes, in one pass: "%2541" and "%25%34%31" both become
// "A".
#pragma once

#include <cstddef>

size_t PercentDecodeRange(char* data, size_t from, size_t end);
size_t PercentDecodeTwiceRange(char* data, size_t from, size_t end);
