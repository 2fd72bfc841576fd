// The built-in functions of the standard language other than print: one
// table row each (name, result type, argument masks), registered by the
// print block, checked by the library's VerifyTree and compiled to
// instructions of their own (CompileValues.cpp; the machine runs them in
// Machine.cpp and Library.cpp).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

// Holds the table of built-in functions and the lookups that parsing, checking and compiling
// share. A row is found by its id alone, as the distance from ID_LEN, so the rows have to stand in
// the order of the ids. BuiltinResult turns a row's result entry into a concrete type once the
// first argument's type is known, and the predicates below tell a built-in, a print or a host
// function apart by its token.
constexpr int NUM = TOKEN_NUMBER, STR = TOKEN_STRING, NUMS = TOKEN_NUMLIST, STRS = TOKEN_STRLIST;

// Each type is a bit, so a mask admits a type when the two share one. ANY leaves NUM out:
// len("ab") and len of a list pass, len(5) does not.
constexpr int LISTS = NUMS | STRS, ANY = STR | NUMS | STRS;

// ORDER BUILTIN_ID
const Builtin BUILTINS[] = {
    {"len", ID_LEN, NUM, 1, 1, {ANY}},
    {"eq", ID_EQ_TEXT, NUM, 2, 2, {STR, STR}},
    {"cmp", ID_CMP, NUM, 2, 2, {STR, STR}},
    {"substr", ID_SUBSTR, STR, 3, 3, {STR, NUM, NUM}},
    {"find", ID_FIND, NUM, 2, 3, {STR, STR, NUM}},
    {"upper", ID_UPPER, STR, 1, 1, {STR}},
    {"lower", ID_LOWER, STR, 1, 1, {STR}},
    {"split", ID_SPLIT, STRS, 2, 2, {STR, STR}},
    {"join", ID_JOIN, STR, 2, 2, {STRS, STR}},
    {"abs", ID_ABS, NUM, 1, 1, {NUM}},
    {"floor", ID_FLOOR, NUM, 1, 1, {NUM}},
    {"min", ID_MIN, NUM, 1, MANY_ARGS, {NUM | NUMS, NUM, NUM}},
    {"max", ID_MAX, NUM, 1, MANY_ARGS, {NUM | NUMS, NUM, NUM}},
    {"push", ID_PUSH, NUM, 2, 2, {LISTS, NUM | STR}},
    {"round", ID_ROUND, NUM, 1, 1, {NUM}},
    {"trunc", ID_TRUNC, NUM, 1, 1, {NUM}},
    {"ceil", ID_CEIL, NUM, 1, 1, {NUM}},
    {"idiv", ID_IDIV, NUM, 2, 2, {NUM, NUM}},
    {"format", ID_FORMAT, STR, 2, 2, {NUM, NUM}},
    {"lpad", ID_LPAD, STR, 2, 2, {STR, NUM}},
    {"rpad", ID_RPAD, STR, 2, 2, {STR, NUM}},
    {"ord", ID_ORD, NUM, 2, 2, {STR, NUM}},
    {"chr", ID_CHR, STR, 1, 1, {NUM}},
    {"trim", ID_TRIM, STR, 1, 1, {STR}},
    {"replace", ID_REPLACE, STR, 3, 3, {STR, STR, STR}},
    {"startswith", ID_STARTSWITH, NUM, 2, 2, {STR, STR}},
    {"endswith", ID_ENDSWITH, NUM, 2, 2, {STR, STR}},
    {"repeat", ID_REPEAT, STR, 2, 2, {STR, NUM}},
    {"sort", ID_SORT, RESULT_SAME, 1, 1, {LISTS}},
    {"reverse", ID_REVERSE, RESULT_SAME, 1, 1, {ANY}},
    {"slice", ID_SLICE, RESULT_SAME, 3, 3, {LISTS, NUM, NUM}},
    {"indexof", ID_INDEXOF, NUM, 2, 2, {LISTS, NUM | STR}},
    {"insert", ID_INSERT, NUM, 3, 3, {LISTS, NUM, NUM | STR}},
    {"remove", ID_REMOVE, RESULT_ELEMENT, 2, 2, {LISTS, NUM}},
    {"pop", ID_POP, RESULT_ELEMENT, 1, 1, {LISTS}},
    {"readline", ID_READLINE, STR, 0, 0, {}},
    {"eof", ID_EOF, NUM, 0, 0, {}},
};
// This compares the number of rows only. Two rows in the wrong order still compile, and
// FindBuiltin would then return the wrong one for both ids.
static_assert(std::size(BUILTINS) == ID_EOF - ID_LEN + 1, "one row per built-in id");

}  // namespace

// The caller gets a pointer to the static table itself, with its length in count, and must not
// free it.
const Builtin* Builtins(int& count) {
    count = static_cast<int>(std::size(BUILTINS));
    return BUILTINS;
}

// ID_LEN gives row 0 and ID_EOF the last row. An id outside that range gives nullptr, which
// IsBuiltin uses as its range test.
const Builtin* FindBuiltin(int id) {
    return id >= ID_LEN && id <= ID_EOF ? &BUILTINS[id - ID_LEN] : nullptr;
}

// sort of a str[] gives str[], while pop gives str for a str[] and num for whatever else it gets.
int BuiltinResult(const Builtin& row, int firstType) {
    if (row.result == RESULT_SAME) return firstType;
    if (row.result == RESULT_ELEMENT) return firstType == STRS ? STR : NUM;
    return row.result;
}

bool IsPrint(const Context& context, const TokenInfo* token) {
    return IsStd(context, token, ID_PRINT) || IsStd(context, token, ID_EPRINT);
}

bool IsBuiltin(const Context& context, const TokenInfo* token) {
    return token->kind == TOKEN_KEYWORD && FindBuiltin(token->keywordId) &&
           IsStd(context, token, token->keywordId);
}

// Host functions are numbered from ID_NATIVE in the order of context.natives: with three of them,
// the ids ID_NATIVE to ID_NATIVE + 2 match. Checker::Native indexes the vector on the strength of
// this test.
bool IsNative(const Context& context, const TokenInfo* token) {
    return token->kind == TOKEN_KEYWORD && token->keywordId >= ID_NATIVE &&
           token->keywordId - ID_NATIVE < static_cast<int>(context.natives.size()) &&
           IsStd(context, token, token->keywordId);
}

}  // namespace qnstd
