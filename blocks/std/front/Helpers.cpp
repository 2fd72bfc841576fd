// Helpers every standard block shares: its own tokens told from other
// blocks', the names of value types, and the checks around an operand and
// before a parenthesis.
#include <memory>
#include <string>

#include "StdContext.h"

namespace qnstd {

bool IsStd(const Context& context, const TokenInfo* token, int id) {
    if (token->keywordId != id) return false;
    for (int index : context.blockIndex) {
        if (index == token->blockIndex) return true;
    }
    return false;
}

const char* TypeName(int valueType) {
    switch (valueType) {
        case TOKEN_NUMBER:
            return "num";
        case TOKEN_STRING:
            return "str";
        case TOKEN_NUMLIST:
            return "num[]";
        case TOKEN_STRLIST:
            return "str[]";
        default:
            return "void";
    }
}

std::unique_ptr<TokenTree> OpenParenthesis(Context& context, int& line) {
    QN_Script& e = context.engine;
    std::unique_ptr<TokenTree> node(new TokenTree(e.currentToken->Clone(), nullptr, nullptr));
    e.GetToken1(line);
    if (e.errorFlag) return nullptr;
    if (!IsStd(context, e.currentToken, ID_LPAREN)) {
        context.Fail(QN_ERR_OPEN_PAREN, e.currentToken->line, "");
        return nullptr;
    }
    return node;
}

bool CheckOperandEnd(Context& context, int& line) {
    QN_Script& e = context.engine;
    // Comments after an operand are skipped here, so that the operator or
    // punctuation on the next line still continues the expression.
    while (!e.errorFlag && (IsStd(context, e.currentToken, ID_LINE_COMMENT) ||
                            IsStd(context, e.currentToken, ID_BLOCK_COMMENT)))
        e.GetToken1(line);
    if (e.errorFlag) return false;
    const TokenInfo* t = e.currentToken;
    bool starts = t->kind == TOKEN_VARIABLE || t->kind == TOKEN_NUMBER || t->kind == TOKEN_STRING ||
                  t->kind == TOKEN_FUNCDEF || t->kind == TOKEN_FUNCCALL;
    if (t->kind == TOKEN_KEYWORD && t->keywordId >= ID_NUM && t->keywordId <= ID_EOF)
        starts = starts || IsStd(context, t, t->keywordId);
    if (!starts) return true;
    return context.Fail(QN_ERR_SEMICOLON_EXPECTED, t->line,
                        std::string("found '") + (t->text ? t->text : "") + "'");
}

}  // namespace qnstd
