// The built-in functions of the standard language other than print: one
// table row each (name, result type, argument masks), registered by the
// print block, checked by the library's VerifyTree and compiled to
// instructions of their own (Compiler.cpp, Machine.cpp).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

constexpr int NUM = TOKEN_NUMBER, STR = TOKEN_STRING, NUMS = TOKEN_NUMLIST, STRS = TOKEN_STRLIST;

// ORDER BUILTIN_ID
const Builtin BUILTINS[] = {
    {"len", ID_LEN, NUM, 1, {STR | NUMS | STRS}},
    {"eq", ID_EQ_TEXT, NUM, 2, {STR, STR}},
    {"cmp", ID_CMP, NUM, 2, {STR, STR}},
    {"substr", ID_SUBSTR, STR, 3, {STR, NUM, NUM}},
    {"find", ID_FIND, NUM, 2, {STR, STR}},
    {"upper", ID_UPPER, STR, 1, {STR}},
    {"lower", ID_LOWER, STR, 1, {STR}},
    {"split", ID_SPLIT, STRS, 2, {STR, STR}},
    {"join", ID_JOIN, STR, 2, {STRS, STR}},
    {"abs", ID_ABS, NUM, 1, {NUM}},
    {"floor", ID_FLOOR, NUM, 1, {NUM}},
    {"min", ID_MIN, NUM, 2, {NUM, NUM}},
    {"max", ID_MAX, NUM, 2, {NUM, NUM}},
    {"push", ID_PUSH, NUM, 2, {NUMS | STRS, NUM | STR}},
    {"readline", ID_READLINE, STR, 0, {}},
    {"eof", ID_EOF, NUM, 0, {}},
};
static_assert(std::size(BUILTINS) == ID_EOF - ID_LEN + 1, "one row per built-in id");

}  // namespace

const Builtin* Builtins(int& count) {
    count = static_cast<int>(std::size(BUILTINS));
    return BUILTINS;
}

const Builtin* FindBuiltin(int id) {
    return id >= ID_LEN && id <= ID_EOF ? &BUILTINS[id - ID_LEN] : nullptr;
}

bool IsBuiltin(const Context& context, const TokenInfo* token) {
    return token->kind == TOKEN_KEYWORD && FindBuiltin(token->keywordId) &&
           IsStd(context, token, token->keywordId);
}

bool IsNative(const Context& context, const TokenInfo* token) {
    return token->kind == TOKEN_KEYWORD && token->keywordId >= ID_NATIVE &&
           token->keywordId - ID_NATIVE < static_cast<int>(context.natives.size()) &&
           IsStd(context, token, token->keywordId);
}

}  // namespace qnstd
