// The library's string and list functions (Machine::Library): out of the
// dispatch loop, each runs once per call and does O(n) work.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Ids.h"
#include "MachineInternal.h"
#include "Operators.h"

namespace qnstd {

namespace {

// The blanks trim takes off: spaces, tabs and line ends.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// No string grows past this: a count that large is a report, not an
// allocation that takes the host down.
constexpr size_t MAX_TEXT =
    static_cast<size_t>(std::min<unsigned long long>(1ULL << 40, SIZE_MAX / 2));

// Numbers ascending, and every nan after them: an order sort can rely on.
bool NumberBefore(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// x with digits decimals, as C's "%.*f" writes it, in every locale; inf,
// -inf and nan as print writes them.
std::string FormatFixed(double x, int digits) {
    // to_chars has its own spelling for inf and nan, so they leave here and FormatNumber writes
    // them.
    if (std::isnan(x) || std::isinf(x)) return FormatNumber(x);
    // The longest text fits: a sign, the 309 digits of the largest double, the point and the 17
    // decimals OP_FORMAT allows make 328. A higher limit on decimals needs a larger buffer, as the
    // conversion's error code is not read.
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

// Every occurrence of from in text (left to right, not overlapping) by to,
// in one pass. False when the result would pass budget (0: no budget).
bool Replace(const std::string& text, const std::string& from, const std::string& to,
             std::string& out, long long budget) {
    size_t at = text.find(from);
    // Without a match the text is copied whole, yet it must still fit the budget.
    if (at == std::string::npos) {
        out = text;
        return budget <= 0 || static_cast<long long>(out.size()) <= budget;
    }
    out.reserve(text.size());
    size_t start = 0;
    // The search goes on behind the match in text, so what was put in is not searched again: "aaa"
    // with "aa" replaced by "b" gives "ba". from must not be empty, or start would stay where it
    // is and the loop would not advance; OP_REPLACE refuses that case first.
    for (; at != std::string::npos; start = at + from.size(), at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
        // Checked after each replacement, so a result that explodes stops at most one piece and
        // one replacement past the budget.
        if (budget > 0 && static_cast<long long>(out.size()) > budget) return false;
    }
    out.append(text, start, std::string::npos);
    return budget <= 0 || static_cast<long long>(out.size()) <= budget;
}

}  // namespace

// The library's string and list functions, out of the dispatch loop so that
// their code does not crowd the loop's own: each runs once per call and
// does O(n) work, so the call costs nothing that shows. more is the
// instruction after in: the OP_EXTRA that carries a third operand, if in
// has one (the loop then runs it, as an instruction that does nothing).
bool Machine::Library(const Ins& in, const Ins& more, double* n, int line) {
    // in.a is mostly the destination, and it may be the same register as a source. Cases therefore
    // finish their result in a local or a temporary before they Set it, since Str, Nums and Strs
    // are read here by reference. A failed check reports and returns false before the destination
    // is written.
    switch (in.op) {
        case OP_IDIV: {
            if (n[in.c] == 0) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "idiv(" + FormatNumber(n[in.b]) + ", 0): division by 0");
                return false;
            }
            // Rounds towards minus infinity, not towards zero: idiv(-7, 2) is floor(-3.5), which
            // is -4.
            n[in.a] = std::floor(n[in.b] / n[in.c]);
        } break;
        case OP_LMINMAX: {
            const std::vector<double>& list = Nums(in.b);
            // Has to come before list[0] is read; an empty list has no least or greatest element
            // to give.
            if (list.empty()) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     std::string(in.x == ID_MIN ? "min" : "max") + " of an empty list");
                return false;
            }
            double best = list[0];
            if (in.x == ID_MIN) {
                for (double x : list) best = Least(best, x);
            } else {
                for (double x : list) best = Greatest(best, x);
            }
            n[in.a] = best;
        } break;
        case OP_FORMAT: {
            const double digits = n[in.c];
            // Written as a negated "in range" so that nan, for which each comparison is false, is
            // refused too. After it the cast to int below is exact.
            if (!(digits >= 0 && digits <= 17 && digits == std::floor(digits))) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "format: " + FormatNumber(digits) +
                         " is not a count of decimals (a whole number from 0 to 17)");
                return false;
            }
            SReg(in.a).Set(FormatFixed(n[in.b], static_cast<int>(digits)));
            // String and list results are followed by Touch, number results are not: a number
            // global's register is the engine's variable itself, while the others have registers
            // of their own that SyncOut must write back.
            Touch(in.a, CLASS_STR);
        } break;
        case OP_PAD: {
            size_t width = 0;
            // The width counts bytes. The cap is tested before anything is reserved, so a huge
            // width ends in a report.
            if (!Whole(n[in.c], width) || width > MAX_TEXT) {
                Fail(QN_ERR_OUT_OF_RANGE, line, FormatNumber(n[in.c]) + " is not a width");
                return false;
            }
            const std::string& text = Str(in.b);
            // A text already wide enough is kept whole, not cut: "abcd" padded to 3 stays "abcd".
            // With source and destination the same there is nothing to move.
            if (text.size() >= width) {
                if (in.a != in.b) SReg(in.a) = SVal(in.b);
            } else {
                if (!Grown(width, line)) return false;
                std::string padded;
                padded.reserve(width);
                // x chooses the side: 0 puts the blanks before the text, anything else after it.
                // "42" to width 5 gets three blanks.
                if (in.x == 0) padded.append(width - text.size(), ' ');
                padded += text;
                if (in.x != 0) padded.append(width - text.size(), ' ');
                SReg(in.a).Set(std::move(padded));
            }
            Touch(in.a, CLASS_STR);
        } break;
        case OP_ORD: {
            const std::string& text = Str(in.b);
            const double at = n[in.c];
            size_t index;
            // The valid positions are 0 to size - 1, so an empty string has none and each ord of
            // it fails.
            if (!IndexOk(at, text.size(), index)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "ord: position " + FormatNumber(at) + " of a string of " +
                         std::to_string(text.size()) + " bytes");
                return false;
            }
            // Through unsigned char, so that a byte above 127 stays positive where char is signed:
            // 0xE9 gives 233, not -23.
            n[in.a] = static_cast<unsigned char>(text[index]);
        } break;
        case OP_CHR: {
            const double value = n[in.b];
            size_t byte;
            // A byte is checked as an index into 256 places, which also refuses fractions.
            if (!IndexOk(value, 256, byte)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "chr: " + FormatNumber(value) + " is not a byte (0 to 255)");
                return false;
            }
            // Built from a count and a char, so chr(0) is a string of one NUL byte and not an
            // empty one.
            SReg(in.a).Set(std::string(1, static_cast<char>(byte)));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_SFINDAT: {
            size_t start = 0;
            // The start position is the third operand and so comes from the OP_EXTRA behind in.
            if (!Whole(n[more.a], start)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "find: " + FormatNumber(n[more.a]) + " is not a position");
                return false;
            }
            const std::string& text = Str(in.b);
            // A start past the end is no error, it finds nothing and gives -1. A start equal to
            // the size is still searched, so an empty text is found there: in "abc" from 3 the
            // answer is 3.
            const size_t at = start > text.size() ? std::string::npos : text.find(Str(in.c), start);
            n[in.a] = at == std::string::npos ? -1 : static_cast<double>(at);
        } break;
        case OP_TRIM: {
            const std::string& text = Str(in.b);
            // The range kept is first up to, not including, last. In a text of blanks alone first
            // runs up to last, the second loop does not start, and the result is empty.
            size_t first = 0, last = text.size();
            while (first < last && IsBlank(text[first])) ++first;
            while (last > first && IsBlank(text[last - 1])) --last;
            if (first == 0 && last == text.size()) {
                if (in.a != in.b) SReg(in.a) = SVal(in.b);
            } else {
                // Cut out before Set, because text may refer to the very register being written.
                std::string part = text.substr(first, last - first);
                SReg(in.a).Set(std::move(part));
            }
            Touch(in.a, CLASS_STR);
        } break;
        case OP_REPLACE: {
            const std::string& text = Str(in.b);
            const std::string& from = Str(in.c);
            const std::string& to = Str(more.a);
            // An empty text matches at every position, and Replace could not move past it.
            if (from.empty()) {
                Fail(QN_ERR_OUT_OF_RANGE, line, "replace: the text to replace is empty");
                return false;
            }
            std::string result;
            // Replace returns false for the budget alone, so the message can name it. The partial
            // result is dropped and the destination keeps its value.
            if (!Replace(text, from, to, result, c.memoryBudget)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
                return false;
            }
            SReg(in.a).Set(std::move(result));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_AFFIX: {
            const std::string& text = Str(in.b);
            const std::string& part = Str(in.c);
            // The size test comes first because the suffix offset is an unsigned subtraction that
            // would wrap for a longer part. x set means the end: "cpp" in "main.cpp" is compared
            // from 8 - 3 = 5. An empty part matches.
            n[in.a] = part.size() <= text.size() &&
                      text.compare(in.x ? text.size() - part.size() : 0, part.size(), part) == 0;
        } break;
        case OP_REPEAT: {
            size_t times = 0;
            if (!Whole(n[in.c], times)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "repeat: " + FormatNumber(n[in.c]) + " is not a count");
                return false;
            }
            const std::string& text = Str(in.b);
            // The number of copies to append. For an empty text it is 0 however large times is,
            // which skips a pointless loop and keeps the division below from dividing by zero.
            const size_t bytes = text.empty() ? 0 : times;
            // The division is tested before the product is formed, so text.size() * times cannot
            // overflow. With a MAX_TEXT of 2^40, a text of 1024 bytes may be repeated up to 2^30
            // times.
            if (bytes > 0 &&
                (bytes > MAX_TEXT / text.size() || !Grown(text.size() * times, line))) {
                // Grown may have reported already; its message is then kept instead of this one.
                if (!c.engine.errorFlag)
                    Fail(QN_ERR_OUT_OF_RANGE, line,
                         "repeat: " + std::to_string(times) + " copies of " +
                             std::to_string(text.size()) + " bytes are too long");
                return false;
            }
            std::string result;
            result.reserve(text.size() * bytes);
            for (size_t i = 0; i < bytes; ++i) result += text;
            SReg(in.a).Set(std::move(result));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_SORT: {
            // x holds the class of the list. The sort works on a copy, so the source list keeps
            // its order.
            if (in.x == CLASS_NUMS) {
                std::vector<double> sorted(Nums(in.b));
                // NumberBefore instead of "<", since nan breaks the strict ordering the sort
                // requires. Being stable, it leaves equal values such as -0 and 0 in the order
                // they had.
                std::stable_sort(sorted.begin(), sorted.end(), NumberBefore);
                NReg(in.a).Set(std::move(sorted));
            } else {
                std::vector<std::string> sorted(Strs(in.b));
                // Strings are ordered by their bytes, so "Z" comes before "a". Equal strings
                // cannot be told apart, so stability would add nothing.
                std::sort(sorted.begin(), sorted.end());
                TReg(in.a).Set(std::move(sorted));
            }
            Touch(in.a, in.x);
        } break;
        case OP_REVERSE: {
            if (in.x == CLASS_STR) {
                // Bytes are reversed, not characters.
                std::string text(Str(in.b));
                std::reverse(text.begin(), text.end());
                SReg(in.a).Set(std::move(text));
            } else if (in.x == CLASS_NUMS) {
                const std::vector<double>& list = Nums(in.b);
                NReg(in.a).Set(std::vector<double>(list.rbegin(), list.rend()));
            } else {
                const std::vector<std::string>& list = Strs(in.b);
                TReg(in.a).Set(std::vector<std::string>(list.rbegin(), list.rend()));
            }
            Touch(in.a, in.x);
        } break;
        case OP_SLICE: {
            size_t start = 0, count = 0;
            // Both operands pass the same check: first the start in in.c, then the count in the
            // OP_EXTRA.
            for (int i = 0; i < 2; ++i) {
                const double value = n[i == 0 ? in.c : more.a];
                if (!Whole(value, i == 0 ? start : count)) {
                    Fail(QN_ERR_OUT_OF_RANGE, line,
                         FormatNumber(value) + " is not a position or a count");
                    return false;
                }
            }
            if (in.x == CLASS_NUMS) {
                const std::vector<double>& list = Nums(in.b);
                // Both ends are clamped to the list, so a slice that reaches too far is shorter,
                // not an error. Of 5 elements, start 3 and count 10 give from 3 and to 3 + min(10,
                // 2) = 5; start 9 gives 5 and 5, an empty list. Clamping the count to what remains
                // also avoids the sum start + count, which could overflow.
                const size_t from = std::min(start, list.size());
                const size_t to = from + std::min(count, list.size() - from);
                NReg(in.a).Set(std::vector<double>(list.begin() + from, list.begin() + to));
            } else {
                const std::vector<std::string>& list = Strs(in.b);
                const size_t from = std::min(start, list.size());
                const size_t to = from + std::min(count, list.size() - from);
                TReg(in.a).Set(std::vector<std::string>(list.begin() + from, list.begin() + to));
            }
            Touch(in.a, in.x);
        } break;
        case OP_INDEXOF: {
            double found = -1;
            if (in.x == CLASS_NUMS) {
                const std::vector<double>& list = Nums(in.b);
                const double x = n[in.c];
                for (size_t i = 0; i < list.size(); ++i) {
                    // Plain equality: a nan is not found even if the list holds one, and 0 finds
                    // -0.
                    if (list[i] == x) {
                        found = static_cast<double>(i);
                        break;
                    }
                }
            } else {
                const std::vector<std::string>& list = Strs(in.b);
                const std::string& x = Str(in.c);
                for (size_t i = 0; i < list.size(); ++i) {
                    if (list[i] == x) {
                        found = static_cast<double>(i);
                        break;
                    }
                }
            }
            n[in.a] = found;
        } break;
        case OP_INSERT: {
            // Here in.a is the list changed in place, in.b the position and in.c the element; the
            // new length goes to the OP_EXTRA's register.
            const double at = n[in.b];
            const bool strings = in.x == CLASS_STRS;
            const size_t size = strings ? Strs(in.a).size() : Nums(in.a).size();
            size_t index;
            // One more position than there are elements: inserting at size appends, and position 0
            // works on an empty list.
            if (!IndexOk(at, size + 1, index)) {
                Fail(QN_ERR_OUT_OF_RANGE, line, "insert at " + Describe(at, size));
                return false;
            }
            if (size + 1 > MAX_LIST_LENGTH) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "a list holds at most " + std::to_string(MAX_LIST_LENGTH) + " elements");
                return false;
            }
            if (strings) {
                // A copy, so that it can be moved into the list while the source register keeps
                // its text.
                std::string element = Str(in.c);
                // Asked before Edit, so a refused insert leaves the list as it was. The size
                // counts the string objects of the longer list and the text of the new element.
                if (!Grown((size + 1) * sizeof(std::string) + element.size(), line)) return false;
                std::vector<std::string>& own = TReg(in.a).Edit();
                own.insert(own.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
            } else {
                const double element = n[in.c];
                if (!Grown((size + 1) * sizeof(double), line)) return false;
                std::vector<double>& own = NReg(in.a).Edit();
                own.insert(own.begin() + static_cast<std::ptrdiff_t>(index), element);
            }
            n[more.a] = static_cast<double>(size + 1);
            Touch(in.a, in.x);
        } break;
        case OP_REMOVE:
        case OP_POP: {
            const bool strings = in.x == CLASS_STRS;
            const size_t size = strings ? Strs(in.a).size() : Nums(in.a).size();
            const bool pop = in.op == OP_POP;
            // The two instructions lay out their operands differently: pop has its destination in
            // in.b, remove has its position there and the destination in in.c.
            const int dest = pop ? in.b : in.c;
            // The last element, which is the one pop takes. For an empty list this wraps to a huge
            // value, but the check below returns before it is used; for remove, IndexOk supplies
            // the index.
            size_t index = size - 1;
            if (pop ? size == 0 : !IndexOk(n[in.b], size, index)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     pop ? std::string("pop of an empty list")
                         : "remove at " + Describe(n[in.b], size));
                return false;
            }
            if (strings) {
                std::vector<std::string>& own = TReg(in.a).Edit();
                // Taken out before the erase, which shifts the later elements down over this
                // place.
                std::string element = std::move(own[index]);
                own.erase(own.begin() + static_cast<std::ptrdiff_t>(index));
                Touch(in.a, CLASS_STRS);
                SReg(dest).Set(std::move(element));
                Touch(dest, CLASS_STR);
            } else {
                std::vector<double>& own = NReg(in.a).Edit();
                const double element = own[index];
                own.erase(own.begin() + static_cast<std::ptrdiff_t>(index));
                Touch(in.a, CLASS_NUMS);
                n[dest] = element;
            }
        } break;
        case OP_STATUS: {
            // This instruction writes no register: it is a check of main's result, and without
            // checkExitStatus any number passes.
            if (!c.checkExitStatus) break;
            const double status = n[in.a];
            size_t status8;
            if (!IndexOk(status, 256, status8)) {
                Fail(QN_ERR_OUT_OF_RANGE, line,
                     "main returns " + FormatNumber(status) +
                         ": an exit status is a whole number from 0 to 255");
                return false;
            }
        } break;
        default:
            // An operation without a case here ends the run with an error instead of passing as
            // done.
            Fail(QN_ERR_SYNTAX, line, "unknown instruction");
            return false;
    }
    return true;
}

}  // namespace qnstd
