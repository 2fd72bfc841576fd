// libqnmath.so (qnmath.dll on Windows): the math function library of the standard language. It
// describes its functions through GetNumOfFunctions and GetFunctionInfo, as
// every function library does, and computes them through QN_CallFunction,
// the entry point the standard call block uses.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "QN_StdBlocks.h"
#include "QN_Variable.h"
#include "TokenInfo.h"

namespace {

struct MathFunction {
    const char* name;
    int argCount;
    double (*one)(double);
    double (*two)(double, double);
};

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Pow(double x, double y) { return std::pow(x, y); }

// ORDER FUNCTION_INDEX: a function's index is its position here.
const MathFunction FUNCTIONS[] = {
    {"sin", 1, Sin, nullptr},   {"cos", 1, Cos, nullptr}, {"tan", 1, Tan, nullptr},
    {"sqrt", 1, Sqrt, nullptr}, {"exp", 1, Exp, nullptr}, {"log", 1, Log, nullptr},
    {"pow", 2, nullptr, Pow},
};
constexpr int COUNT = static_cast<int>(std::size(FUNCTIONS));

}  // namespace

extern "C" {

QN_PLUGIN_API int GetNumOfFunctions() { return COUNT; }

// Every argument is a number (mask 8) and every result a number.
QN_PLUGIN_API int GetFunctionInfo(int index, char* name, int* info) {
    if (index < 0 || index >= COUNT || !name || !info) return -1;
    std::snprintf(name, 100, "%s", FUNCTIONS[index].name);
    info[0] = FUNCTIONS[index].argCount;
    for (int i = 1; i <= FUNCTIONS[index].argCount; ++i) info[i] = TOKEN_NUMBER;
    return TOKEN_NUMBER;
}

QN_PLUGIN_API int QN_CallFunction(int index, QN_Variable* args, int count, QN_Variable* result) {
    if (index < 0 || index >= COUNT || !result || count != FUNCTIONS[index].argCount) return 0;
    for (int i = 0; i < count; ++i) {
        if (args[i].type != VAR_NUMBER) return 0;
    }
    const MathFunction& f = FUNCTIONS[index];
    result->type = VAR_NUMBER;
    result->numValue = f.one ? f.one(args[0].numValue) : f.two(args[0].numValue, args[1].numValue);
    return 1;
}
}
