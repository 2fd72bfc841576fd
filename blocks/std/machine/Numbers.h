// Numbers as the standard language writes and reads them, in every locale.
#ifndef QN_STD_NUMBERS_H
#define QN_STD_NUMBERS_H

#include <cstddef>
#include <string>

namespace qnstd {

// Shortest text that reads back as value; integers below 2^53 without a point.
std::string FormatNumber(double value);
// Reads text as a number literal of the language (digits, an optional
// fraction, an optional exponent with its sign), in any locale; with sign,
// a leading "+" or "-" too. False for anything else.
bool ReadNumber(const char* text, size_t length, bool sign, double& out);
// True when text is written as ReadNumber reads it.
bool IsNumberText(const char* text, size_t length, bool sign);

}  // namespace qnstd

#endif
