// PrintBlock and CallBlock: print(...), calls of script functions, and the
// functions of "#plugin" libraries. The call block is registered last, so
// Plugin makes it the owner of every library function.
#include <memory>
#include <string>
#include <vector>

#include "StdContext.h"

namespace qnstd {

namespace {

// name ( [e {, e}] ) with the name current; returns with the token after
// ")" current. Types and arity are checked once the program is linked.
TokenTree* ParseArguments(Context& c, int& line) {
    QN_Script& e = c.engine;
    std::unique_ptr<TokenTree> node = OpenParenthesis(c, line);
    if (!node) return nullptr;
    e.GetToken1(line);
    if (!IsStd(c, e.currentToken, ID_RPAREN)) {
        for (;;) {
            TokenTree* argument = e.BuildTree0(line);
            if (!argument) return nullptr;
            node->AddBranch(argument);
            if (IsStd(c, e.currentToken, ID_RPAREN)) break;
            if (!IsStd(c, e.currentToken, ID_COMMA)) {
                return c.Fail(QN_ERR_CLOSE_PAREN, e.currentToken->line, ""), nullptr;
            }
            e.GetToken1(line);
        }
    }
    e.GetToken1(line);
    if (!CheckOperandEnd(c, line)) return nullptr;
    return node.release();
}

// A library function: its masks come from the token table. Its index, the
// keywordId the table gave it, would be a stop mark (0 or 1) for the
// executor, so it moves to aux1 and the node gets a neutral identifier.
TokenTree* ParsePluginCall(Context& c, int& line) {
    QN_Script& e = c.engine;
    const QN_List* masks = e.currentToken->argTypes;
    const int count = masks ? masks->count : 0;
    std::vector<int> ints(count > 0 ? count : 1, 0);
    for (int i = 0; i < count; ++i) ints[i] = static_cast<int>(masks->intArray[i]);
    TokenTree* node = e.GetFunctionArguments(count, ints.data(), line);
    if (!node) return nullptr;
    std::unique_ptr<TokenTree> keep(node);
    node->token->aux1 = node->token->keywordId;
    node->token->keywordId = ID_PLUGIN_CALL;
    if (!CheckOperandEnd(c, line)) return nullptr;
    return keep.release();
}

}  // namespace

void PrintBlock::RegisterTexts() {
    AddText("print", ID_PRINT, TOKEN_KEYWORD, "", -1);
    AddText("eprint", ID_EPRINT, TOKEN_KEYWORD, "", -1);
    int count = 0;
    const Builtin* builtins = Builtins(count);
    // A result that follows the argument's type is settled once the
    // arguments are parsed.
    for (int i = 0; i < count; ++i)
        AddText(builtins[i].name, builtins[i].id, TOKEN_KEYWORD, "",
                builtins[i].result < 0 ? -1 : builtins[i].result);
}

TokenTree* PrintBlock::Parse(int& line) {
    if (engine->errorFlag) return nullptr;
    TokenTree* node = ParseArguments(*context, line);
    // The node keeps its token's value type: -1 for print, the result type
    // of a built-in function, or one that follows its first argument.
    if (node && IsBuiltin(*context, node->token)) {
        const Builtin* row = FindBuiltin(node->token->keywordId);
        if (row->result < 0 && BranchCount(node) > 0)
            node->valueType = node->token->valueType =
                BuiltinResult(*row, Branch(node, 0)->valueType);
    }
    return node;
}

int PrintBlock::ProcessFunction(TokenTree* tree, int& index, QN_Variable&) {
    return context->Run(tree, index);
}

int CallBlock::CanProcess(int kind) { return kind == TOKEN_FUNCDEF || kind == TOKEN_FUNCCALL; }

TokenTree* CallBlock::Parse(int& line) {
    QN_Script& e = *engine;
    if (e.errorFlag) return nullptr;
    TokenInfo* t = e.currentToken;
    if (t->kind == TOKEN_FUNCCALL || IsNative(*context, t)) return ParseArguments(*context, line);
    if (t->kind == TOKEN_KEYWORD && t->libraryName && *t->libraryName)
        return ParsePluginCall(*context, line);
    if (t->kind == TOKEN_FUNCDEF) {
        context->Fail(
            QN_ERR_SYNTAX, t->line,
            std::string("function '") + t->text + "' must be defined at the start of a statement");
        return nullptr;
    }
    context->Fail(QN_ERR_SYNTAX, t->line,
                  std::string("unexpected '") + (t->text ? t->text : "") + "'");
    return nullptr;
}

int CallBlock::ProcessFunction(TokenTree* tree, int& index, QN_Variable&) {
    return context->Run(tree, index);
}

}  // namespace qnstd
