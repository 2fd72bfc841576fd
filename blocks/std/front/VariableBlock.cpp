// VariableBlock: variable references, assignment, the type keywords "num",
// "str" and "void" (declarations, function heads with their parameters, and
// the conversions num(s) and str(n)).
// Declaring follows the engine's protocol: set declaring before the lexer
// reads the name, clear it when the name already existed.
#include <cctype>
#include <memory>
#include <new>
#include <string>

#include "StdContext.h"

namespace qnstd {

namespace {

int TypeOf(int keywordId) {
    if (keywordId == ID_NUM) return TOKEN_NUMBER;
    if (keywordId == ID_STR) return TOKEN_STRING;
    return -1;
}

bool IsPunct(const Context& c, int id) { return IsStd(c, c.engine.currentToken, id); }

// "[" "]" after a type keyword makes it a list type; the token after "]"
// is read (declaring stays as it was: "[" and "]" are registered texts).
bool ReadListSuffix(Context& c, int& type, int& line) {
    QN_Script& e = c.engine;
    if (!IsPunct(c, ID_LBRACKET)) return true;
    e.GetToken1(line);
    if (!IsPunct(c, ID_RBRACKET) || type == -1) {
        e.declaring = 0;
        return c.Fail(QN_ERR_SYNTAX, e.currentToken->line, "expected 'num[]' or 'str[]'");
    }
    type = type == TOKEN_NUMBER ? TOKEN_NUMLIST : TOKEN_STRLIST;
    e.GetToken1(line);
    return !e.errorFlag;
}

// v "[" i "]" with "[" current: an element of a list variable.
TokenTree* ParseIndex(Context& c, TokenTree* list, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> base(list);
    if (list->valueType != TOKEN_NUMLIST && list->valueType != TOKEN_STRLIST)
        return c.Fail(QN_ERR_ARRAY_EXPECTED, e.currentToken->line,
                      std::string("'") + list->token->text + "'"),
               nullptr;
    std::unique_ptr<TokenInfo> op(e.currentToken->Clone());
    op->keywordId = ID_INDEX;
    e.GetToken1(line);
    TokenTree* index = e.BuildTree0(line);
    if (!index) return nullptr;
    if (!IsPunct(c, ID_RBRACKET)) {
        delete index;
        return c.Fail(QN_ERR_SYNTAX, e.currentToken->line, "expected ']'"), nullptr;
    }
    auto node = new TokenTree(op.release(), base.release(), index);
    node->valueType = node->token->valueType =
        list->valueType == TOKEN_NUMLIST ? TOKEN_NUMBER : TOKEN_STRING;
    e.GetToken1(line);
    return node;
}

// What a word that cannot name a variable is, for the report: a reserved
// word says why; anything else gets the report expected.
std::string NotAName(const Context& c, const TokenInfo* t, const std::string& expected) {
    const std::string text = t->text ? t->text : "";
    bool word = !text.empty();
    for (char ch : text)
        word = word && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
                        static_cast<unsigned char>(ch) > 127);
    if (!word || t->kind != TOKEN_KEYWORD) return expected;
    const char* what = IsBuiltin(c, t)                                   ? "a built-in function"
                       : IsNative(c, t)                                  ? "a host function"
                       : t->libraryName && *t->libraryName               ? "a #plugin function"
                       : IsStd(c, t, ID_PRINT) || IsStd(c, t, ID_EPRINT) ? "a built-in statement"
                                                                         : "a keyword";
    return "'" + text + "' is a reserved name (" + what + "): choose another name";
}

// Declares the current (variable) token's name with type: a local of the
// function being parsed (its parameters included), or else a global, which
// the engine's variable table holds. Returns the declared leaf.
TokenTree* DeclareName(Context& c, int type, bool parameter) {
    QN_Script& e = c.engine;
    TokenInfo* t = e.currentToken;
    const bool existed = e.declaring != 0;
    e.declaring = 0;
    if (t->kind != TOKEN_VARIABLE || !t->variable) {
        c.Fail(QN_ERR_SYNTAX, t->line,
               NotAName(c, t,
                        std::string("expected a name, found '") + (t->text ? t->text : "") + "'"));
        return nullptr;
    }
    std::unique_ptr<TokenTree> leaf(new TokenTree(t->Clone(), nullptr, nullptr));
    if (c.parseScope >= 0)
        return c.DeclareLocal(leaf.get(), type, parameter) ? leaf.release() : nullptr;
    if (existed && t->valueType != -1 && t->valueType != type) {
        c.Fail(QN_ERR_ASSIGN_TYPES, t->line,
               std::string("'") + t->text + "' is already declared as " + TypeName(t->valueType) +
                   ", not " + TypeName(type));
        return nullptr;
    }
    if (!existed || t->valueType == -1) {
        std::string name(t->text), empty;
        QN_Variable* made = nullptr;
        if (type == TOKEN_NUMBER) made = e.varTable->Assign(0.0, &name[0]);
        if (type == TOKEN_STRING) made = e.varTable->Assign(&empty[0], &name[0]);
        if (type == TOKEN_NUMLIST) made = e.varTable->Assign(VAR_NUMLIST, 0, &name[0]);
        if (type == TOKEN_STRLIST) made = e.varTable->Assign(VAR_STRLIST, 0, &name[0]);
        // The table gives null only when it could not make the variable.
        const bool typed = type == TOKEN_NUMBER || type == TOKEN_STRING || type == TOKEN_NUMLIST ||
                           type == TOKEN_STRLIST;
        if (typed && !made) {
            c.Fail(QN_ERR_OUT_OF_RANGE, t->line, "out of memory");
            return nullptr;
        }
    }
    leaf->token->valueType = type;
    leaf->token->aux1 = leaf->token->aux2 = -1;
    leaf->valueType = type;
    return leaf.release();
}

// "=" expression, with "=" current; makes the assignment node over target.
TokenTree* ParseAssignment(Context& c, TokenTree* target, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> left(target);
    std::unique_ptr<TokenInfo> op(e.currentToken->Clone());
    e.GetToken1(line);
    TokenTree* right = e.BuildTree0(line);
    if (!right) return nullptr;
    auto node = new TokenTree(op.release(), left.release(), right);
    node->valueType = node->token->valueType = target->valueType;
    return node;
}

// A copy of an assignment's target (a variable or an element), the left
// operand of its long form.
TokenTree* CopyTarget(const TokenTree* node) {
    std::unique_ptr<TokenTree> copy(new TokenTree(node->token->Clone(), nullptr, nullptr));
    copy->valueType = node->valueType;
    for (int b = 0; b < BranchCount(node); ++b) copy->AddBranch(CopyTarget(Branch(node, b)));
    return copy.release();
}

// A token made from model (the operator as written) for a node the source
// spells another way: its line and block stay.
TokenInfo* MadeToken(const TokenInfo* model, const char* text, int id, int kind) {
    std::unique_ptr<TokenInfo> token(const_cast<TokenInfo*>(model)->Clone());
    if (!token->SetText(text)) throw std::bad_alloc();
    token->keywordId = id;
    token->kind = kind;
    token->valueType = -1;
    token->argTypes = nullptr;
    token->libraryName = nullptr;
    return token.release();
}

// target OP= value, and target++ and target-- (value null, the number 1),
// become target = target OP (value), with op the operator's token: the
// same tree the long form makes, so every type the operator allows works
// as it does there.
TokenTree* LongForm(Context& c, TokenTree* target, const TokenInfo* op, int id, TokenTree* value) {
    static const char* const TEXTS[] = {"+", "-", "*", "/", "%"};
    std::unique_ptr<TokenTree> left(target), right(value);
    if (!right) {
        std::unique_ptr<TokenInfo> one(MadeToken(op, "1", -1, TOKEN_NUMBER));
        one->numValue = 1;
        one->valueType = TOKEN_NUMBER;
        one->blockIndex = c.blockIndex[ROLE_LEXICAL];
        right.reset(new TokenTree(one.release(), nullptr, nullptr));
        right->valueType = TOKEN_NUMBER;
    }
    std::unique_ptr<TokenTree> read(CopyTarget(target));
    TokenInfo* arith = MadeToken(op, TEXTS[id - ID_ADD], id, TOKEN_ARITH);
    auto sum = new TokenTree(arith, read.release(), right.release());
    std::unique_ptr<TokenTree> keepSum(sum);
    sum->valueType = sum->token->valueType = c.engine.GetReturnType(Branch(sum, 0), Branch(sum, 1));
    TokenInfo* assign = MadeToken(op, "=", ID_ASSIGN, TOKEN_KEYWORD);
    auto node = new TokenTree(assign, left.release(), keepSum.release());
    node->valueType = node->token->valueType = target->valueType;
    return node;
}

// The operator of "x OP= e" with its first token current, or 0: "*=" and
// "/=" are one token, "+=", "-=" and "%=" a sign right before an "=".
int CompoundOperator(Context& c) {
    QN_Script& e = c.engine;
    const TokenInfo* t = e.currentToken;
    if (e.literalFlag) return 0;
    if (IsStd(c, t, ID_MUL_ASSIGN)) return ID_MUL;
    if (IsStd(c, t, ID_DIV_ASSIGN)) return ID_DIV;
    const bool sign = IsStd(c, t, ID_ADD) || IsStd(c, t, ID_SUB) || IsStd(c, t, ID_MOD);
    if (!sign || !e.scanPosition || e.scanPosition[0] != '=' || e.scanPosition[1] == '=') return 0;
    return t->keywordId;
}

// "x++" and "x--" with the first "+" or "-" current: two signs side by
// side that end the statement (or a for's step). Anything else, such as
// "a--b", stays an expression.
bool IsStep(Context& c) {
    QN_Script& e = c.engine;
    const TokenInfo* t = e.currentToken;
    const char sign = IsStd(c, t, ID_ADD) ? '+' : IsStd(c, t, ID_SUB) ? '-' : 0;
    if (!sign || !e.scanPosition || e.scanPosition[0] != sign) return false;
    const char* p = e.scanPosition + 1;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return *p == ';' || *p == ')';
}

// num(s) and str(n), with the type keyword's node given and "(" current.
TokenTree* ParseConversion(Context& c, TokenTree* node, int type, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> keep(node);
    e.declaring = 0;
    node->token->keywordId = type == TOKEN_NUMBER ? ID_TO_NUM : ID_TO_STR;
    node->valueType = node->token->valueType = type;
    e.GetToken1(line);
    TokenTree* argument = e.BuildTree0(line);
    if (!argument) return nullptr;
    node->AddBranch(argument);
    if (!IsPunct(c, ID_RPAREN))
        return c.Fail(QN_ERR_CLOSE_PAREN, e.currentToken->line, ""), nullptr;
    e.GetToken1(line);
    if (!CheckOperandEnd(c, line)) return nullptr;
    return keep.release();
}

// TYPE name(TYPE p, ...) with the head current. Returns with ")" current.
TokenTree* ParseHead(Context& c, int type, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> head(new TokenTree(e.currentToken->Clone(), nullptr, nullptr));
    head->valueType = head->token->valueType = type;
    c.NoteLaterGlobals();
    // The function's own names start here; its "}" ends them (ControlBlock).
    c.parseScope = static_cast<int>(c.scopes.size());
    c.braceDepth = 0;
    c.scopes.emplace_back();
    c.scopes.back().name = head->token->text;
    c.scopeByName[head->token->text] = c.parseScope;
    e.GetToken1(line);
    if (!IsPunct(c, ID_LPAREN)) return c.Fail(QN_ERR_OPEN_PAREN, e.currentToken->line, ""), nullptr;
    e.GetToken1(line);
    if (IsPunct(c, ID_RPAREN)) return head.release();
    for (;;) {
        TokenInfo* t = e.currentToken;
        int paramType = t->kind == TOKEN_KEYWORD ? TypeOf(t->keywordId) : -1;
        if (paramType == -1 || !IsStd(c, t, t->keywordId)) {
            return c.Fail(QN_ERR_SYNTAX, t->line,
                          "expected a parameter type (num, str, num[] or str[])"),
                   nullptr;
        }
        e.declaring = 1;
        e.GetToken1(line);
        if (e.errorFlag || !ReadListSuffix(c, paramType, line)) return nullptr;
        TokenTree* param = DeclareName(c, paramType, true);
        if (!param) return nullptr;
        head->AddBranch(param);
        e.GetToken1(line);
        if (IsPunct(c, ID_RPAREN)) return head.release();
        if (!IsPunct(c, ID_COMMA))
            return c.Fail(QN_ERR_PARAMETER_EXPECTED, e.currentToken->line, ""), nullptr;
        e.GetToken1(line);
    }
}

// TYPE name [= e] {, name [= e]} ; with the first name current.
TokenTree* ParseDeclarations(Context& c, TokenTree* root, int type, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> keep(root);
    for (;;) {
        TokenTree* name = DeclareName(c, type, false);
        if (!name) return nullptr;
        e.GetToken1(line);
        if (IsPunct(c, ID_ASSIGN)) name = ParseAssignment(c, name, line);
        if (!name) return nullptr;
        root->AddBranch(name);
        if (IsPunct(c, ID_SEMICOLON)) return keep.release();
        if (!IsPunct(c, ID_COMMA))
            return c.Fail(QN_ERR_SEMICOLON_EXPECTED, e.currentToken->line, ""), nullptr;
        e.declaring = 1;
        e.GetToken1(line);
        if (e.errorFlag) return nullptr;
    }
}

TokenTree* ParseTypeKeyword(Context& c, int& line) {
    QN_Script& e = c.engine;
    int type = TypeOf(e.currentToken->keywordId);
    std::unique_ptr<TokenTree> root(new TokenTree(e.currentToken->Clone(), nullptr, nullptr));
    e.declaring = 1;
    e.GetToken1(line);
    if (e.errorFlag) return nullptr;
    const bool scalar = !IsPunct(c, ID_LBRACKET);
    if (!ReadListSuffix(c, type, line)) return nullptr;
    TokenInfo* t = e.currentToken;
    if (t->kind == TOKEN_FUNCDEF) return ParseHead(c, type, line);
    if (IsPunct(c, ID_LPAREN) && type != -1 && scalar)
        return ParseConversion(c, root.release(), type, line);
    if (t->kind == TOKEN_KEYWORD && NotAName(c, t, "") != "") {
        // "void sort()" or "num max": a name the language keeps for itself.
        e.declaring = 0;
        return c.Fail(QN_ERR_SYNTAX, t->line, NotAName(c, t, "")), nullptr;
    }
    if (type == -1) {
        e.declaring = 0;
        return c.Fail(QN_ERR_SYNTAX, t->line, "'void' names a function: expected name("), nullptr;
    }
    if (t->kind != TOKEN_VARIABLE) {
        e.declaring = 0;
        return c.Fail(
                   QN_ERR_SYNTAX, t->line,
                   NotAName(c, t, std::string("expected a name after '") + TypeName(type) + "'")),
               nullptr;
    }
    return ParseDeclarations(c, root.release(), type, line);
}

// x OP= e, x++ and x-- with the operator current: the long form's tree.
TokenTree* ParseShortForm(Context& c, TokenTree* target, int compound, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> left(target);
    std::unique_ptr<TokenInfo> op(e.currentToken->Clone());
    const int opLine = op->line;
    const bool split = compound == ID_ADD || compound == ID_SUB || compound == ID_MOD;
    const int id = compound ? compound : op->keywordId;
    if (!compound && target->valueType != TOKEN_NUMBER) {
        const char* name = id == ID_ADD ? "++" : "--";
        return c.Fail(QN_ERR_PREFIX_TYPES, opLine,
                      std::string("'") + name + "' takes a number variable or element, not a " +
                          TypeName(target->valueType)),
               nullptr;
    }
    e.GetToken1(line);
    if (split) e.GetToken1(line);  // the "=" after the sign
    if (e.errorFlag) return nullptr;
    std::unique_ptr<TokenTree> value;
    if (compound) {
        value.reset(e.BuildTree0(line));
        if (!value) return nullptr;
    } else {
        e.GetToken1(line);  // the second sign
        if (e.errorFlag) return nullptr;
    }
    if (!IsPunct(c, ID_SEMICOLON) && !IsPunct(c, ID_RPAREN) && !IsPunct(c, ID_COMMA))
        return c.Fail(QN_ERR_SEMICOLON_EXPECTED, e.currentToken->line, ""), nullptr;
    return LongForm(c, left.release(), op.get(), id, value.release());
}

}  // namespace

void VariableBlock::RegisterTexts() {
    AddText("num", ID_NUM, TOKEN_KEYWORD, "", -1);
    AddText("str", ID_STR, TOKEN_KEYWORD, "", -1);
    AddText("void", ID_VOID, TOKEN_KEYWORD, "", -1);
    AddText("=", ID_ASSIGN, TOKEN_KEYWORD, "", -1);
}

int VariableBlock::CanProcess(int kind) { return kind == TOKEN_VARIABLE; }

TokenTree* VariableBlock::Parse(int& line) {
    QN_Script& e = *engine;
    if (e.errorFlag) return nullptr;
    TokenInfo* t = e.currentToken;
    if (t->kind == TOKEN_VARIABLE) {
        TokenTree* leaf = new TokenTree(t->Clone(), nullptr, nullptr);
        if (!context->ResolveLeaf(leaf)) {
            delete leaf;
            return nullptr;
        }
        e.GetToken1(line);
        if (IsPunct(*context, ID_LBRACKET)) leaf = ParseIndex(*context, leaf, line);
        if (!leaf) return nullptr;
        const int compound = CompoundOperator(*context);
        if (compound || IsStep(*context)) return ParseShortForm(*context, leaf, compound, line);
        if (!IsPunct(*context, ID_ASSIGN) || e.literalFlag) {
            std::unique_ptr<TokenTree> keep(leaf);
            return CheckOperandEnd(*context, line) ? keep.release() : nullptr;
        }
        // The whole expression after "=" is the value, so "x = a < b;"
        // assigns the comparison; an assignment ends its statement.
        TokenTree* node = ParseAssignment(*context, leaf, line);
        if (!node) return nullptr;
        std::unique_ptr<TokenTree> keep(node);
        if (!IsPunct(*context, ID_SEMICOLON) && !IsPunct(*context, ID_RPAREN) &&
            !IsPunct(*context, ID_COMMA)) {
            return context->Fail(QN_ERR_SEMICOLON_EXPECTED, e.currentToken->line, ""), nullptr;
        }
        return keep.release();
    }
    if (IsStd(*context, t, ID_NUM) || IsStd(*context, t, ID_STR) || IsStd(*context, t, ID_VOID))
        return ParseTypeKeyword(*context, line);
    context->Fail(QN_ERR_SYNTAX, t->line,
                  std::string("unexpected '") + (t->text ? t->text : "") + "'");
    return nullptr;
}

int VariableBlock::ProcessFunction(TokenTree* tree, int& index, QN_Variable&) {
    return context->Run(tree, index);
}

}  // namespace qnstd
