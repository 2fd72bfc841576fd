// The arithmetic and comparison operators of the standard language, in one
// place: the machine runs them (OP_ADD..OP_NE, their constant forms, the
// element-wise OP_VEC) and the compiler folds constant operands with the
// same functions, so a folded "7 % 2" is what the program would compute.
// Inline: they sit in the machine's dispatch loop.
#ifndef QN_STD_OPERATORS_H
#define QN_STD_OPERATORS_H

#include <cmath>

#include "Ids.h"

namespace qnstd {

// "%" of two whole numbers computes on integers, which is what a loop
// counter needs and many times cheaper than fmod; the result is fmod's.
inline double Mod(double a, double b) {
    constexpr double INT_LIMIT = 9.2e18;
    if (std::fabs(a) < INT_LIMIT && std::fabs(b) < INT_LIMIT) {
        const auto x = static_cast<long long>(a), y = static_cast<long long>(b);
        if (static_cast<double>(x) == a && static_cast<double>(y) == b && y != 0) {
            const long long r = x % y;
            return r == 0 ? std::copysign(0.0, a) : static_cast<double>(r);
        }
    }
    return std::fmod(a, b);
}

// a op b, the operator given by its offset from ID_ADD (the order of
// ID_ADD..ID_NE, which OP_ADD..OP_NE and OP_ADDK..OP_NEK follow).
inline double Apply(int offset, double a, double b) {
    switch (offset) {
        case 0:
            return a + b;
        case 1:
            return a - b;
        case 2:
            return a * b;
        case 3:
            return a / b;
        case 4:
            return Mod(a, b);
        case 5:
            return std::pow(a, b);
        case 6:
            return a < b;
        case 7:
            return a <= b;
        case 8:
            return a > b;
        case 9:
            return a >= b;
        case 10:
            return a == b;
        default:
            return a != b;
    }
}

// min and max of two numbers. A nan is passed over, as C's fmin passes it,
// and of two zeros -0 is the lesser: C leaves fmin(-0, 0) to the library,
// which answers one way in an optimised build and the other in a debug one,
// and a program's output must not depend on how the engine was built.
inline double Least(double a, double b) {
    if (a < b) return a;
    if (b < a) return b;
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::signbit(a) ? a : b;
}

inline double Greatest(double a, double b) {
    if (a > b) return a;
    if (b > a) return b;
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::signbit(a) ? b : a;
}

// a op b for the operator id ID_ADD..ID_NE; for any other id (the right
// operand of && and ||) the truth of b.
inline double Arith(int id, double a, double b) {
    if (id >= ID_ADD && id <= ID_NE) return Apply(id - ID_ADD, a, b);
    return b != 0;
}

}  // namespace qnstd

#endif
