// test_functions: a sound function library. It describes four functions
// through the two entry points the engine asks, and exports CallNumeric,
// the convention by which a block of the tests runs the numeric ones.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "QN_Export.h"
#include "TokenInfo.h"

namespace {

struct Function {
    const char* name;
    int valueType;
    int argCount;
    int masks[2];
};

// ORDER TEST_FUNCTION: the index is each function's identifier.
const Function FUNCTIONS[] = {
    {"sqr", TOKEN_NUMBER, 1, {TOKEN_NUMBER, 0}},
    {"max2", TOKEN_NUMBER, 2, {TOKEN_NUMBER, TOKEN_NUMBER}},
    {"hypot2", TOKEN_NUMBER, 2, {TOKEN_NUMBER, TOKEN_NUMBER}},
    {"count", TOKEN_NUMBER, 1, {TOKEN_STRING | TOKEN_NUMLIST | TOKEN_STRLIST, 0}},
};
constexpr int FUNCTION_COUNT = static_cast<int>(sizeof FUNCTIONS / sizeof FUNCTIONS[0]);

}  // namespace

extern "C" {

QN_PLUGIN_API int GetNumOfFunctions() { return FUNCTION_COUNT; }

QN_PLUGIN_API int GetFunctionInfo(int index, char* name, int* info) {
    if (index < 0 || index >= FUNCTION_COUNT) return -1;
    const Function& function = FUNCTIONS[index];
    std::strcpy(name, function.name);
    info[0] = function.argCount;
    for (int i = 0; i < function.argCount; i++) info[1 + i] = function.masks[i];
    return function.valueType;
}

// The numeric functions' results; NAN for anything else.
QN_PLUGIN_API double CallNumeric(int index, const double* args) {
    switch (index) {
        case 0:
            return args[0] * args[0];
        case 1:
            return std::max(args[0], args[1]);
        case 2:
            return std::hypot(args[0], args[1]);
        default:
            return NAN;
    }
}
}
