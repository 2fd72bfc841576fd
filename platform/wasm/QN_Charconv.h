// std::to_chars and std::from_chars for double where emscripten's C++
// library lacks them (libc++ before 14 has neither; before 20, no
// from_chars for double). The WebAssembly build puts this header in front
// of every source (cmake/Wasm.cmake), so that the standard blocks' number
// formatting reads and writes numbers as on the other platforms: the
// shortest text that reads back as the same double, in the fixed or the
// exponent form, whichever is shorter (fixed on a tie).
#ifndef QN_CHARCONV_H
#define QN_CHARCONV_H

#ifdef __cplusplus
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
_LIBCPP_BEGIN_NAMESPACE_STD

inline to_chars_result to_chars(char* first, char* last, double value) {
    char text[64];
    const size_t room = static_cast<size_t>(last - first);
    if (std::isnan(value) || std::isinf(value)) {
        std::snprintf(text, sizeof text, "%s%s", std::signbit(value) ? "-" : "",
                      std::isnan(value) ? "nan" : "inf");
    } else {
        // The fewest significant digits that read back as value.
        char scientific[64];
        int precision = 1;
        for (; precision < 17; ++precision) {
            std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, value);
            if (std::strtod(scientific, nullptr) == value) break;
        }
        std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, value);
        // The digits and the decimal exponent of "-d.ddde+XX".
        const char* p = scientific;
        std::string sign, digits;
        if (*p == '-') sign = "-", ++p;
        for (; *p && *p != 'e'; ++p)
            if (*p != '.') digits += *p;
        const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
        std::string fixed = sign;
        const int count = static_cast<int>(digits.size());
        if (exponent >= count - 1) {
            // A whole number: its exact digits, as the fixed form writes them.
            char whole[400];
            std::snprintf(whole, sizeof whole, "%.0f", value);
            fixed = whole;
        } else if (exponent >= 0) {
            fixed += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                     digits.substr(static_cast<size_t>(exponent + 1));
        } else {
            fixed += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
        const size_t chosen = std::strlen(scientific) < fixed.size() ? 0 : 1;
        std::snprintf(text, sizeof text, "%s", chosen ? fixed.c_str() : scientific);
    }
    const size_t length = std::strlen(text);
    if (length > room) return {last, errc::value_too_large};
    std::memcpy(first, text, length);
    return {first + length, errc()};
}

// A given count of digits in the fixed or the exponent form, as "%.*f" and
// "%.*e" write them: the module's C library has only the "C" locale.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
    char text[400];
    const char* pattern = format == chars_format::scientific ? "%.*e" : "%.*f";
    const int written = std::snprintf(text, sizeof text, pattern, precision, value);
    const size_t room = static_cast<size_t>(last - first);
    if (written < 0 || static_cast<size_t>(written) >= sizeof text ||
        static_cast<size_t>(written) > room)
        return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(written));
    return {first + written, errc()};
}

_LIBCPP_END_NAMESPACE_STD
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 20000
_LIBCPP_BEGIN_NAMESPACE_STD

// The general format only (no hexadecimal), as strtod reads it in the "C"
// locale; value stays as it was when nothing or too large a number is read.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const std::string text(first, last);
    if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return {first, errc::invalid_argument};
    char* end = nullptr;
    const int saved = errno;
    errno = 0;
    const double read = std::strtod(text.c_str(), &end);
    const bool range = errno == ERANGE;
    errno = saved;
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (range) return {stop, errc::result_out_of_range};
    value = read;
    return {stop, errc()};
}

_LIBCPP_END_NAMESPACE_STD
#endif
#endif  // __cplusplus

#endif
