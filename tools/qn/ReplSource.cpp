// ReplSource: a small scanner that knows the standard language's strings,
// comments and brackets, enough to tell where an input ends and what it
// declares. Everything else about the text is left to the engine.
#include "ReplSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qn_tool {

namespace {

// The characters that end a name, as the engine's lexer has them.
const char DELIMITERS[] = "@ !,;+-<>/*%^=()[]{}\t\r\n#\"";

// What a scan leaves behind at the end of the text. depth is a net count over all three bracket
// kinds together and goes below zero when closers outnumber openers.
struct ScanState {
    int depth = 0;
    bool inString = false;
    bool inBlockComment = false;
};

// Calls visit(index, depth) for every character outside strings and
// comments; depth counts the brackets open before it.
template <class Visit>
ScanState Scan(const std::string& text, Visit visit) {
    // A closer lowers depth before its visit and an opener raises it after, so both ends of a pair
    // are reported at the depth outside them. In "f(a)" the visits are f 0, ( 0, a 1, ) 0.
    ScanState s;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (s.inString) {
            // The escaped character is skipped unseen, so the middle quote of "a\"b" does not end
            // the string. A backslash as the very last character leaves inString set.
            if (c == '\\')
                ++i;
            else if (c == '"')
                s.inString = false;
            continue;
        }
        if (s.inBlockComment) {
            if (c == '*' && next == '/') {
                s.inBlockComment = false;
                ++i;
            }
            continue;
        }
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && next == '*') {
            s.inBlockComment = true;
            ++i;
            continue;
        }
        if (c == '"') {
            s.inString = true;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') s.depth--;
        visit(i, s.depth);
        if (c == '(' || c == '[' || c == '{') s.depth++;
    }
    return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips blanks and comments from at.
size_t SkipSpace(const std::string& text, size_t at) {
    // The result is at most text.size(), which callers test for "nothing left". An unterminated
    // block comment runs to the end, and compare() shortens its range there, so a lone last "/" is
    // not a comment.
    while (at < text.size()) {
        if (IsBlank(text[at])) {
            at++;
        } else if (text.compare(at, 2, "//") == 0) {
            while (at < text.size() && text[at] != '\n') at++;
        } else if (text.compare(at, 2, "/*") == 0) {
            const size_t end = text.find("*/", at + 2);
            at = end == std::string::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return at;
}

// Moves at past the word and leaves it on the delimiter. The result is "" when at already stands
// on one or at the end. strchr also matches the terminating zero of DELIMITERS, so a zero byte
// ends a word too.
std::string ReadWord(const std::string& text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && !std::strchr(DELIMITERS, text[at])) at++;
    return text.substr(start, at - start);
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) begin++;
    while (end > begin && IsBlank(text[end - 1])) end--;
    return text.substr(begin, end - begin);
}

}  // namespace

bool IsComplete(const std::string& text) {
    const ScanState s = Scan(text, [](size_t, int) {});
    return s.depth <= 0 && !s.inString && !s.inBlockComment;
}

std::string WhatIsOpen(const std::string& text) {
    std::string open;
    // open serves as a stack: its last character is the innermost bracket still open, so "f([1"
    // yields "'['". A closer pops whatever is on top, whichever kind it is, and is ignored when
    // nothing is open.
    const ScanState s = Scan(text, [&](size_t i, int) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') open.push_back(c);
        if ((c == ')' || c == ']' || c == '}') && !open.empty()) open.pop_back();
    });
    // Strings and comments come before brackets because they are the innermost thing open: in
    // `f("a` the quote has to be closed before the parenthesis can be.
    if (s.inString) return "a string";
    if (s.inBlockComment) return "a comment";
    if (open.empty()) return "";
    return std::string("'") + open.back() + "'";
}

// Works from the leading words alone. "num a = 1, b;" is a DECLARATION of type "num" with rest "a
// = 1, b"; "str[] f(num x) {}" is a FUNCTION of type "str[]" named "f"; text not starting with a
// type word or "#" is a STATEMENT. Blank or comment-only text stays EMPTY.
Input Classify(const std::string& text) {
    Input input;
    size_t at = SkipSpace(text, 0);
    if (at >= text.size()) return input;
    if (text[at] == '#') {
        input.kind = InputKind::DIRECTIVE;
        return input;
    }
    input.kind = InputKind::STATEMENT;
    const std::string word = ReadWord(text, at);
    if (word != "num" && word != "str" && word != "void") return input;
    input.type = word;
    at = SkipSpace(text, at);
    if (word != "void" && text.compare(at, 1, "[") == 0) {
        at = SkipSpace(text, at + 1);
        if (text.compare(at, 1, "]") != 0) return input;  // an index, say
        input.type += "[]";
        at++;
    }
    at = SkipSpace(text, at);
    const size_t nameAt = at;
    input.name = ReadWord(text, at);
    // "str(5)" and "num(s)" are conversions, not definitions.
    if (input.name.empty()) {
        input.type.clear();
        return input;
    }
    at = SkipSpace(text, at);
    // "void" cannot declare a variable, so a name after it makes a function even before any
    // parenthesis follows.
    if (text.compare(at, 1, "(") == 0 || word == "void") {
        input.kind = InputKind::FUNCTION;
        return input;
    }
    input.kind = InputKind::DECLARATION;
    // Starts again at the name, since rest holds the whole declarator list for SplitDeclarators.
    // Only one closing ";" is taken off.
    std::string rest = Trim(text.substr(nameAt));
    if (!rest.empty() && rest.back() == ';') rest.pop_back();
    input.rest = rest;
    input.name.clear();
    return input;
}

// In "a = 1, b = f(2, 3)" the comma at index 5 has depth 0 and splits, while the one at 14 has
// depth 1 and does not, which gives "a = 1" and "b = f(2, 3)".
std::vector<Declarator> SplitDeclarators(const std::string& rest) {
    std::vector<size_t> commas;
    Scan(rest, [&](size_t i, int depth) {
        if (depth == 0 && rest[i] == ',') commas.push_back(i);
    });
    // The end of the text acts as a last comma, so the final part needs no code of its own and an
    // empty rest still gives one, nameless, part.
    commas.push_back(rest.size());
    std::vector<Declarator> parts;
    size_t start = 0;
    for (size_t comma : commas) {
        Declarator d;
        d.text = Trim(rest.substr(start, comma - start));
        size_t at = 0;
        const std::string name = ReadWord(d.text, at);
        at = SkipSpace(d.text, at);
        if (at >= d.text.size()) {
            d.name = name;
        } else if (d.text[at] == '=' && d.text.compare(at, 2, "==") != 0) {
            d.name = name;
            d.value = Trim(d.text.substr(at + 1));
            // "a =" is not a complete declarator, so it is left nameless like "a == 1" or "a[2]",
            // which match neither branch above.
            if (d.value.empty()) d.name.clear();
        }
        parts.push_back(d);
        start = comma + 1;
    }
    return parts;
}

bool HasAssignment(const std::string& text) {
    bool found = false;
    Scan(text, [&](size_t i, int depth) {
        if (depth != 0 || text[i] != '=') return;
        // Looking at both neighbours rules out "==" from either of its characters, as well as
        // "<=", ">=" and "!=". "a += 1" does count as an assignment.
        const char before = i > 0 ? text[i - 1] : '\0';
        const char after = i + 1 < text.size() ? text[i + 1] : '\0';
        if (after != '=' && before != '=' && before != '<' && before != '>' && before != '!')
            found = true;
    });
    return found;
}

bool EndsStatement(const std::string& text) {
    char last = '\0';
    Scan(text, [&](size_t i, int) {
        if (!IsBlank(text[i])) last = text[i];
    });
    return last == ';' || last == '}';
}

// The shortest digits that read back to value, written out without an
// exponent, since the lexer does not read "1e-5".
std::string NumberLiteral(double value) {
    // These values have no digits to print, so they are written as divisions, in parentheses so
    // that they stay one operand inside a larger expression.
    if (std::isnan(value)) return "(0 / 0)";
    if (std::isinf(value)) return value < 0 ? "(-1 / 0)" : "(1 / 0)";
    char buffer[64];
    // Seventeen significant digits are enough to read any finite double back exactly, so the loop
    // always ends with a faithful text. 0.1 already stops at one digit, "1e-01".
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    std::string text = buffer;
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits = text.substr(0, e);
    if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
    const int point = exponent + 1;             // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    // Here the point falls left of all digits: 0.00001 prints as "1e-05", so point is -4 and the
    // result is "0." + "0000" + "1".
    if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    // Whole numbers are padded with zeros: 1500 prints as "1.5e+03", so digits is "15", point is 4
    // and two zeros follow. Otherwise the point falls inside: 1234.5 has digits "12345" and point
    // 4, giving "1234.5".
    if (point >= count) return sign + digits + std::string(static_cast<size_t>(point - count), '0');
    return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
}

// The backslash must be escaped along with the quote, or a value ending in one would swallow the
// closing quote. Bytes without a case here, UTF-8 included, are copied unchanged.
std::string StringLiteral(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

}  // namespace qn_tool
