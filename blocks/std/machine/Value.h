// Value classes of the compiled form: every register and operand holds one
// of four kinds of value, told apart by the program's checked types, never
// at run time.
#ifndef QN_STD_VALUE_H
#define QN_STD_VALUE_H

#include "TokenInfo.h"

namespace qnstd {

// ORDER VALUE_CLASS
enum ValueClass { CLASS_NUM, CLASS_STR, CLASS_NUMS, CLASS_STRS, CLASS_COUNT, CLASS_NONE = -1 };

// 8, 16, 32, 64 -> CLASS_*, else CLASS_NONE.
inline int ClassOf(int valueType) {
    switch (valueType) {
        case TOKEN_NUMBER:
            return CLASS_NUM;
        case TOKEN_STRING:
            return CLASS_STR;
        case TOKEN_NUMLIST:
            return CLASS_NUMS;
        case TOKEN_STRLIST:
            return CLASS_STRS;
        default:
            return CLASS_NONE;
    }
}

}  // namespace qnstd

#endif
