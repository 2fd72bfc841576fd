// ControlBlock: if, else, while, for, the braces, return, break, continue.
// Each of "if (c)", "{", "}" and "else" is a statement of its own in the
// program list; Preprocess links them (Link.cpp). VerifyTree checks the whole
// program once the engine has settled its types (Check.cpp) and compiles it
// (Compiler.cpp); the compiled functions run in Machine.cpp.
#include <memory>
#include <string>

#include "StdContext.h"

namespace qnstd {

namespace {

// "(" condition ")" after if or while; returns with ")" current.
TokenTree* ParseCondition(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> node = OpenParenthesis(c, line);
    if (!node) return nullptr;
    e.GetToken1(line);
    TokenTree* condition = e.BuildTree0(line);
    if (!condition) return nullptr;
    node->AddBranch(condition);
    if (!IsStd(c, e.currentToken, ID_RPAREN))
        return c.Fail(QN_ERR_CLOSE_PAREN, e.currentToken->line, ""), nullptr;
    return node.release();
}

// One part of "for (init; condition; step)", ended by end (";" or ")"),
// which stays current. An empty part is a placeholder leaf.
TokenTree* ParseForPart(Context& c, int end, int& line) {
    QN_Script& e = c.engine;
    if (IsStd(c, e.currentToken, end)) {
        auto empty = new TokenTree(e.currentToken->Clone(), nullptr, nullptr);
        empty->token->keywordId = ID_EMPTY;
        return empty;
    }
    std::unique_ptr<TokenTree> part(e.BuildTree0(line));
    if (!part) return nullptr;
    if (!IsStd(c, e.currentToken, end))
        return c.Fail(end == ID_RPAREN ? QN_ERR_CLOSE_PAREN : QN_ERR_SEMICOLON_EXPECTED,
                      e.currentToken->line, ""),
               nullptr;
    return part.release();
}

// for (init; condition; step) returns with ")" current.
TokenTree* ParseFor(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> node = OpenParenthesis(c, line);
    if (!node) return nullptr;
    const int ends[] = {ID_SEMICOLON, ID_SEMICOLON, ID_RPAREN};
    for (int end : ends) {
        e.GetToken1(line);
        TokenTree* part = ParseForPart(c, end, line);
        if (!part) return nullptr;
        node->AddBranch(part);
    }
    return node.release();
}

// return [expression] ; returns with ";" current.
TokenTree* ParseReturn(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> node(new TokenTree(e.currentToken->Clone(), nullptr, nullptr));
    e.GetToken1(line);
    if (e.errorFlag) return nullptr;
    if (IsStd(c, e.currentToken, ID_SEMICOLON)) return node.release();
    TokenTree* value = e.BuildTree0(line);
    if (!value) return nullptr;
    node->AddBranch(value);
    if (!IsStd(c, e.currentToken, ID_SEMICOLON))
        return c.Fail(QN_ERR_SEMICOLON_EXPECTED, e.currentToken->line, ""), nullptr;
    return node.release();
}

// break ; and continue ; returns with ";" current.
TokenTree* ParseJump(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> node(new TokenTree(e.currentToken->Clone(), nullptr, nullptr));
    e.GetToken1(line);
    if (e.errorFlag) return nullptr;
    if (!IsStd(c, e.currentToken, ID_SEMICOLON))
        return c.Fail(QN_ERR_SEMICOLON_EXPECTED, e.currentToken->line, ""), nullptr;
    return node.release();
}

}  // namespace

void ControlBlock::RegisterTexts() {
    AddText("if", ID_IF, TOKEN_KEYWORD, "", -1);
    AddText("else", ID_ELSE, TOKEN_KEYWORD, "", -1);
    AddText("while", ID_WHILE, TOKEN_KEYWORD, "", -1);
    AddText("for", ID_FOR, TOKEN_KEYWORD, "", -1);
    AddText("{", ID_OPEN, TOKEN_KEYWORD, "", -1);
    AddText("}", ID_CLOSE, TOKEN_KEYWORD, "", -1);
    AddText("return", ID_RETURN, TOKEN_KEYWORD, "", -1);
    AddText("break", ID_BREAK, TOKEN_KEYWORD, "", -1);
    AddText("continue", ID_CONTINUE, TOKEN_KEYWORD, "", -1);
}

TokenTree* ControlBlock::Parse(int& line) {
    QN_Script& e = *engine;
    if (e.errorFlag) return nullptr;
    TokenInfo* t = e.currentToken;
    switch (t->keywordId) {
        case ID_IF:
        case ID_WHILE:
            return ParseCondition(*context, line);
        case ID_FOR:
            return ParseFor(*context, line);
        case ID_RETURN:
            return ParseReturn(*context, line);
        case ID_BREAK:
        case ID_CONTINUE:
            return ParseJump(*context, line);
        case ID_OPEN:
        case ID_CLOSE:
            // The "}" that closes a function's first "{" ends its names.
            if (context->parseScope >= 0) {
                context->braceDepth += t->keywordId == ID_OPEN ? 1 : -1;
                if (context->braceDepth <= 0) context->EndParse();
            }
            return new TokenTree(t->Clone(), nullptr, nullptr);
        case ID_ELSE:
            // The whole statement is this one token, which stays current.
            return new TokenTree(t->Clone(), nullptr, nullptr);
        default:
            context->Fail(QN_ERR_SYNTAX, t->line,
                          std::string("unexpected '") + (t->text ? t->text : "") + "'");
            return nullptr;
    }
}

int ControlBlock::ProcessFunction(TokenTree* tree, int& index, QN_Variable&) {
    return context->Run(tree, index);
}

int ControlBlock::Preprocess(QN_List* program) { return context->LinkProgram(program); }

// After the library's checks the program is compiled, and its global
// initialisers run, once.
int ControlBlock::VerifyTree(QN_List* program) {
    const int ok = context->CheckProgram(program) && context->CompileProgram(program);
    context->scopes.clear();
    context->scopeByName.clear();
    return ok;
}

}  // namespace qnstd
