// The reading and writing of numbers, which follows no locale: print and
// str(n) write them, num(s) and the lexer read them.
#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qnstd {

namespace {

constexpr double INTEGRAL_LIMIT = 9007199254740992.0;  // 2^53

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

std::string FormatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0 && std::signbit(value)) return "-0";
    if (value == std::floor(value) && std::fabs(value) < INTEGRAL_LIMIT)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// digits ["." digits] [("e" | "E") ["+" | "-"] digits]
bool IsNumberText(const char* text, size_t length, bool sign) {
    const char* p = text;
    const char* end = text + length;
    if (sign && p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return false;
    while (p < end && IsDigit(*p)) ++p;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && IsDigit(*p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !IsDigit(*p)) return false;
        while (p < end && IsDigit(*p)) ++p;
    }
    return p == end;
}

bool ReadNumber(const char* text, size_t length, bool sign, double& out) {
    if (!IsNumberText(text, length, sign)) return false;
    const char* end = text + length;
    const char* digits = text + (sign && (*text == '+' || *text == '-') ? 1 : 0);
    double value = 0;
    const auto read = std::from_chars(digits, end, value);
    if (read.ec == std::errc::result_out_of_range) {
        // Beyond the largest number, or below the smallest: as strtod reads it.
        const char* e = digits;
        while (e < end && *e != 'e' && *e != 'E') ++e;
        value = e + 1 < end && e[1] == '-' ? 0.0 : HUGE_VAL;
    } else if (read.ec != std::errc() || read.ptr != end) {
        return false;
    }
    out = text[0] == '-' && sign ? -value : value;
    return true;
}

}  // namespace qnstd
