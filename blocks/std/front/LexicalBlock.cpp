// LexicalBlock: the punctuation, operators, string literals and comments of
// the standard language, and the operands made of a single token (numbers,
// strings). Operator semantics live in the machine (Operators.h, which the
// compiler's constant folding shares); this block only registers the texts
// and parses what the ladder hands it as an operand.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "StdContext.h"

namespace qnstd {

namespace {

struct Row {
    const char* text;
    int id;
    int kind;
    const char* closing;
    int valueType;
};

// Every text this block owns. "//" closes at the line feed, which the lexer
// counts, so the next statement keeps its line number.
const Row ROWS[] = {
    {";", ID_SEMICOLON, TOKEN_KEYWORD, "", -1},
    {",", ID_COMMA, TOKEN_KEYWORD, "", -1},
    {"(", ID_LPAREN, TOKEN_KEYWORD, "", -1},
    {")", ID_RPAREN, TOKEN_KEYWORD, "", -1},
    {"[", ID_LBRACKET, TOKEN_KEYWORD, "", -1},
    {"]", ID_RBRACKET, TOKEN_KEYWORD, "", -1},
    {"\"", ID_STRING, TOKEN_STRING, "\"", TOKEN_STRING},
    {"//", ID_LINE_COMMENT, TOKEN_KEYWORD, "\n", -1},
    {"/*", ID_BLOCK_COMMENT, TOKEN_KEYWORD, "*/", -1},
    {"+", ID_ADD, TOKEN_ARITH, "", -1},
    {"-", ID_SUB, TOKEN_ARITH, "", -1},
    {"*", ID_MUL, TOKEN_ARITH, "", -1},
    {"/", ID_DIV, TOKEN_ARITH, "", -1},
    {"%", ID_MOD, TOKEN_ARITH, "", -1},
    {"^", ID_POW, TOKEN_ARITH, "", -1},
    {"<", ID_LT, TOKEN_OPERATOR, "", -1},
    {"<=", ID_LE, TOKEN_OPERATOR, "", -1},
    {">", ID_GT, TOKEN_OPERATOR, "", -1},
    {">=", ID_GE, TOKEN_OPERATOR, "", -1},
    {"==", ID_EQ, TOKEN_OPERATOR, "", -1},
    {"!=", ID_NE, TOKEN_OPERATOR, "", -1},
    {"&&", ID_AND, TOKEN_OPERATOR, "", -1},
    {"||", ID_OR, TOKEN_OPERATOR, "", -1},
    {"!", ID_NOT, TOKEN_OPERATOR, "", -1},
    // "*" and "/" run on with "=" into one operator; "+=", "-=" and "%="
    // are a sign and an "=" side by side (VariableBlock).
    {"*=", ID_MUL_ASSIGN, TOKEN_KEYWORD, "", -1},
    {"/=", ID_DIV_ASSIGN, TOKEN_KEYWORD, "", -1},
};

// Prefix operators nest through this block's Parse ("- - x"), outside the
// engine's own depth guard, so they get one of their own.
constexpr int MAX_PREFIX_DEPTH = 200;

bool IsComment(const Context& context, const TokenInfo* token) {
    return IsStd(context, token, ID_LINE_COMMENT) || IsStd(context, token, ID_BLOCK_COMMENT);
}

TokenTree* Leaf(QN_Script& engine) {
    return new TokenTree(engine.currentToken->Clone(), nullptr, nullptr);
}

// "[" [e {, e}] "]": a list literal, typed by its first element (a numeric
// list when it has none: the linker retypes an empty literal from where it
// is assigned). Returns with the token after "]" current.
TokenTree* ParseList(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> node(Leaf(e));
    node->token->keywordId = ID_LIST;
    e.GetToken1(line);
    if (!IsStd(c, e.currentToken, ID_RBRACKET)) {
        for (;;) {
            TokenTree* element = e.BuildTree0(line);
            if (!element) return nullptr;
            node->AddBranch(element);
            if (IsStd(c, e.currentToken, ID_RBRACKET)) break;
            if (!IsStd(c, e.currentToken, ID_COMMA))
                return c.Fail(QN_ERR_SYNTAX, e.currentToken->line,
                              "expected ',' or ']' in the list"),
                       nullptr;
            e.GetToken1(line);
        }
    }
    const int first = BranchCount(node.get()) ? Branch(node.get(), 0)->valueType : TOKEN_NUMBER;
    node->valueType = node->token->valueType =
        first == TOKEN_STRING ? TOKEN_STRLIST : TOKEN_NUMLIST;
    e.GetToken1(line);
    if (!CheckOperandEnd(c, line)) return nullptr;
    return node.release();
}

// A string literal's escapes as written, with the literal current (the
// lexer has translated them and stands right after the closing quote): a
// backslash before anything but n, t, r, a quote or a backslash is a load
// error naming it, never a character let through unseen.
bool CheckEscapes(Context& c, const TokenInfo* t) {
    QN_Script& e = c.engine;
    const char* close = e.scanPosition ? e.scanPosition - 1 : nullptr;
    if (!close || close <= e.programText || *close != '"') return true;
    // The opening quote is the first one before the closing one that no odd
    // run of backslashes escapes.
    const char* open = close - 1;
    for (;; --open) {
        if (open < e.programText) return true;
        if (*open != '"') continue;
        size_t run = 0;
        while (open - run > e.programText && open[-1 - static_cast<std::ptrdiff_t>(run)] == '\\')
            ++run;
        if (run % 2 == 0) break;
    }
    for (const char* p = open + 1; p < close; ++p) {
        if (*p != '\\' || p + 1 >= close) continue;
        const char next = *++p;
        if (next == 'n' || next == 't' || next == 'r' || next == '"' || next == '\\') continue;
        return c.Fail(QN_ERR_SYNTAX, t->line,
                      std::string("unknown escape '\\") + next +
                          "' in a string literal (write \\\\ for a backslash)");
    }
    return true;
}

// A number or string literal: a leaf. A number must be read whole: "12abc"
// and "1e" are refused.
TokenTree* ParseLiteral(Context& c, int& line) {
    QN_Script& e = c.engine;
    TokenInfo* t = e.currentToken;
    // The lexer has read the value; only the spelling is checked here.
    if (t->kind == TOKEN_NUMBER && !IsNumberText(t->text, std::strlen(t->text), false))
        return c.Fail(QN_ERR_SYNTAX, t->line, std::string("malformed number '") + t->text + "'"),
               nullptr;
    if (t->kind == TOKEN_STRING && e.literalFlag && !CheckEscapes(c, t)) return nullptr;
    std::unique_ptr<TokenTree> leaf(Leaf(e));
    e.GetToken1(line);
    if (!CheckOperandEnd(c, line)) return nullptr;
    return leaf.release();
}

// A comment is skipped: the construct after it is parsed in its place. Only
// a comment that ends the program stays, as an empty statement.
TokenTree* ParseComment(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> leaf(Leaf(e));
    while (!e.errorFlag && IsComment(c, e.currentToken)) e.GetToken1(line);
    if (e.errorFlag) return nullptr;
    if (e.currentToken->kind == TOKEN_END) return leaf.release();
    return e.BuildTree5(line);
}

}  // namespace

void LexicalBlock::RegisterTexts() {
    for (const Row& row : ROWS) AddText(row.text, row.id, row.kind, row.closing, row.valueType);
}

int LexicalBlock::CanProcess(int kind) {
    return kind == TOKEN_NUMBER || kind == TOKEN_STRING || kind == TOKEN_OPERATOR ||
           kind == TOKEN_ARITH || kind == TOKEN_END;
}

// A second prefix, as in "- -x": the ladder takes only one.
TokenTree* LexicalBlock::ParsePrefix(int& line) {
    QN_Script& e = *engine;
    if (prefixDepth >= MAX_PREFIX_DEPTH)
        return context->Fail(QN_ERR_SYNTAX, e.currentToken->line,
                             "too many prefix operators in a row"),
               nullptr;
    std::unique_ptr<TokenInfo> op(e.currentToken->Clone());
    e.GetToken1(line);
    ++prefixDepth;
    TokenTree* operand = e.BuildTree5(line);
    --prefixDepth;
    if (!operand) return nullptr;
    auto node = new TokenTree(op.release(), operand, nullptr);
    node->valueType = operand->valueType;
    return node;
}

TokenTree* LexicalBlock::Parse(int& line) {
    QN_Script& e = *engine;
    if (e.errorFlag) return nullptr;
    TokenInfo* t = e.currentToken;
    if (t->kind == TOKEN_NUMBER || t->kind == TOKEN_STRING) return ParseLiteral(*context, line);
    if (IsComment(*context, t)) return ParseComment(*context, line);
    if (IsStd(*context, t, ID_LBRACKET)) return ParseList(*context, line);
    if (IsStd(*context, t, ID_ADD) || IsStd(*context, t, ID_SUB) || IsStd(*context, t, ID_NOT))
        return ParsePrefix(line);
    if (t->kind == TOKEN_END)
        return context->Fail(QN_ERR_SYNTAX, t->line, "unexpected end of program"), nullptr;
    context->Fail(QN_ERR_SYNTAX, t->line,
                  std::string("unexpected '") + (t->text ? t->text : "") + "'");
    return nullptr;
}

int LexicalBlock::ProcessFunction(TokenTree* tree, int& index, QN_Variable&) {
    return context->Run(tree, index);
}

}  // namespace qnstd
