// Argument operations that blocks call while they parse their keywords and
// functions: one typed argument (GetArgument), a whole argument list checked
// against type masks (GetFunctionArguments), and the array-variable test.
#include <memory>

#include "ParserLimits.h"
#include "QN_Errors.h"
#include "QN_Script.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

// The error for an argument that is not of the expected type: each value
// type has its own message; a mask or an unknown type gets the general one.
int WrongTypeCode(int expected) {
    switch (expected) {
        case TOKEN_NUMBER:
            return 22;  // "Expecting parameter of numeric type"
        case TOKEN_STRING:
            return 23;  // "Expecting parameter of string type"
        case TOKEN_NUMLIST:
        case TOKEN_STRLIST:
            return 21;  // "Expecting parameter of array type"
        default:
            return 24;  // "Wrong argument type"
    }
}

// Reads past the current token; false when that failed (already reported).
bool Advance(QN_Script& engine, int& line) {
    engine.GetToken1(line);
    return !engine.errorFlag && engine.currentToken;
}

}  // namespace

// One argument of exactly the expected type, followed by the terminator
// character (closing), which stays the current token. Called with the token before
// the argument ("(" or ",") current.
TokenTree* QN_Script::GetArgument(int& line, int type, char closing) {
    try {
        if (errorFlag || !Advance(*this, line)) return nullptr;
        if (FirstChar(currentToken) == ')') {
            Report(*this, QN_ERR_ARGUMENT_COUNT, line);
            return nullptr;
        }
        std::unique_ptr<TokenTree> argument(BuildTree0(line));
        if (!argument) return nullptr;
        if (argument->valueType != type) {
            Report(*this, WrongTypeCode(type), line);
            return nullptr;
        }
        if (FirstChar(currentToken) != closing) {
            Report(*this, QN_ERR_PARAMETER_EXPECTED, line);
            return nullptr;
        }
        return argument.release();
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// name "(" arg { "," arg } ")" with count arguments, argument i accepted when
// its type shares a bit with masks[i]. A null mask array accepts no type, so
// a function that declares arguments but no masks fails on its first one
// with error 24 instead of reading a missing array. Called with the name
// current; returns with the token after ")" current.
TokenTree* QN_Script::GetFunctionArguments(int count, int* masks, int& line) {
    try {
        if (errorFlag || !currentToken) return nullptr;
        std::unique_ptr<TokenTree> node(new TokenTree(currentToken->Clone(), nullptr, nullptr));
        if (!Advance(*this, line)) return nullptr;
        if (FirstChar(currentToken) != '(') {
            Report(*this, QN_ERR_SYNTAX, line);
            return nullptr;
        }
        if (!Advance(*this, line)) return nullptr;
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<TokenTree> argument(BuildTree0(line));
            if (!argument) return nullptr;
            const int accepted = masks ? masks[i] : 0;
            if ((accepted & argument->valueType) == 0) {
                Report(*this, QN_ERR_ARGUMENT_TYPE, line);
                return nullptr;
            }
            node->AddBranch(argument.release());
            const bool last = i == count - 1;
            if (FirstChar(currentToken) != (last ? ')' : ',')) {
                Report(*this, last ? 3 : 9, line);
                return nullptr;
            }
            if (!last && !Advance(*this, line)) return nullptr;
        }
        GetToken1(line);  // past ")", or with no arguments past the token after "("
        if (errorFlag) return nullptr;
        return node.release();
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// Accepts a variable reference for a list parameter (type with the 32 or 64
// bit). On rejection the tree is released here, as callers expect.
int QN_Script::CheckArrayParam(TokenTree* tree, int type) {
    if (!tree) return 0;
    const int line = tree->token ? tree->token->line : 0;
    if (!tree->token || tree->token->kind != TOKEN_VARIABLE) {
        Report(*this, QN_ERR_NOT_VARIABLE, line);
        delete tree;
        return 0;
    }
    if ((type & (TOKEN_NUMLIST | TOKEN_STRLIST)) == 0) {
        Report(*this, QN_ERR_ARRAY_EXPECTED, line);
        delete tree;
        return 0;
    }
    return 1;
}
