// Linking a compiled program (the control block's Preprocess): matches
// braces, gives if/else/while/break/continue their jump targets, collects
// the functions with the scopes their parsing made, resolves every call, and
// rejects statements that cannot stand where they stand.
#include <algorithm>
#include <string>
#include <vector>

#include "Code.h"
#include "StdContext.h"

namespace qnstd {

namespace {

struct Open {
    int index;   // the "{"
    int opener;  // the statement before it, or -1
    int kind;    // STMT_HEAD, STMT_IF, STMT_ELSE, STMT_WHILE, STMT_FOR or STMT_PLAIN
    std::vector<int> breaks;
    std::vector<int> continues;
};

// An empty list literal takes the list type of where it goes: "str[] s = [];".
void RetypeEmpty(const Context& c, TokenTree* node, int type) {
    if (!IsStd(c, node->token, ID_LIST) || BranchCount(node) != 0) return;
    if (type == TOKEN_NUMLIST || type == TOKEN_STRLIST)
        node->valueType = node->token->valueType = type;
}

class Linker {
public:
    Linker(Context& context, QN_List* program) : c(context), list(program) {}
    int Run();

private:
    TokenTree* Tree(int i) const { return QN_PointerView<TokenTree>(list)[i]; }
    bool Is(int i, int id) const {
        return i >= 0 && i < list->count && IsStd(c, Tree(i)->token, id);
    }
    int Line(int i) const { return Tree(i)->token->line; }
    int NeedOpen(int i, bool orIf);
    int Statement(int i);
    int Head(int i);
    int OpenBrace(int i);
    int CloseBrace(int i);
    int LoopJump(int i, int kind);
    int Declaration(int i);
    int ForParts(TokenTree* tree);
    int Resolve(TokenTree* tree, bool root);
    int Enter(TokenTree* node, bool root, bool declaration);
    int Leave(TokenTree* node);
    int ResolveCall(TokenTree* node);
    int ResolvePlugin(TokenTree* node);
    void ChainEnds();

    Context& c;
    QN_List* list;
    std::vector<Open> stack;
    int function = -1;
};

int Linker::Run() {
    c.links.assign(list->count, Link());
    c.functions.clear();
    c.functionByName.clear();
    // Every function is known before any call is resolved: calls may come
    // before the definition in the text.
    for (int i = 0; i < list->count; ++i) {
        TokenTree* tree = Tree(i);
        if (tree->token->kind != TOKEN_FUNCDEF || c.functionByName.count(tree->token->text))
            continue;
        c.functionByName[tree->token->text] = static_cast<int>(c.functions.size());
        c.functions.push_back(Function());
        Function& f = c.functions.back();
        f.name = tree->token->text;
        f.head = i;
        f.returnType = tree->valueType;
        auto scope = c.scopeByName.find(f.name);
        if (scope == c.scopeByName.end())
            return c.Fail(QN_ERR_SYNTAX, tree->token->line,
                          "function '" + f.name + "' has no head");
        f.scope = scope->second;
        const Scope& names = c.scopes[f.scope];
        for (int p = 0; p < names.params; ++p) f.paramTypes.push_back(names.locals[p].type);
    }
    for (int i = 0; i < list->count; ++i) {
        if (!Statement(i) || !Resolve(Tree(i), true)) return 0;
    }
    if (!stack.empty()) {
        return c.Fail(QN_ERR_SYNTAX, Line(stack.back().index), "this '{' has no matching '}'");
    }
    ChainEnds();
    return 1;
}

// The statement after i must be "{" (or, after else, an if).
int Linker::NeedOpen(int i, bool orIf) {
    if (Is(i + 1, ID_OPEN) || (orIf && Is(i + 1, ID_IF))) return 1;
    const int line = i + 1 < list->count ? Line(i + 1) : Line(i);
    return c.Fail(QN_ERR_OPEN_BRACE, line, "");
}

int Linker::Statement(int i) {
    TokenTree* tree = Tree(i);
    TokenInfo* t = tree->token;
    if (t->kind == TOKEN_FUNCDEF) return Head(i);
    if (IsStd(c, t, ID_LINE_COMMENT) || IsStd(c, t, ID_BLOCK_COMMENT)) return 1;
    if (IsStd(c, t, ID_NUM) || IsStd(c, t, ID_STR)) return Declaration(i);
    if (IsStd(c, t, ID_CLOSE)) return CloseBrace(i);
    if (IsStd(c, t, ID_OPEN)) return OpenBrace(i);
    bool known = false;
    for (int index : c.blockIndex) known = known || index == t->blockIndex;
    if (!known && t->kind == TOKEN_KEYWORD) return 1;  // another block's statement
    const bool statement = t->kind == TOKEN_FUNCCALL || IsStd(c, t, ID_ASSIGN) || IsPrint(c, t) ||
                           IsStd(c, t, ID_PLUGIN_CALL) || IsBuiltin(c, t) || IsNative(c, t) ||
                           IsStd(c, t, ID_IF) || IsStd(c, t, ID_WHILE) || IsStd(c, t, ID_FOR) ||
                           IsStd(c, t, ID_ELSE) || IsStd(c, t, ID_RETURN) ||
                           IsStd(c, t, ID_BREAK) || IsStd(c, t, ID_CONTINUE);
    if (!statement) {
        return c.Fail(QN_ERR_SYNTAX, t->line,
                      std::string("'") + (t->text ? t->text : "") + "' does not make a statement");
    }
    if (stack.empty()) {
        return c.Fail(QN_ERR_SYNTAX, t->line,
                      "only declarations and function definitions may stand outside a function");
    }
    if (IsStd(c, t, ID_ASSIGN)) {
        TokenInfo* target = Branch(tree, 0)->token;
        if (target->kind != TOKEN_VARIABLE && !IsStd(c, target, ID_INDEX))
            return c.Fail(QN_ERR_NOT_VARIABLE, t->line, "");
        return 1;
    }
    if (IsStd(c, t, ID_IF)) c.links[i].kind = STMT_IF;
    if (IsStd(c, t, ID_WHILE)) c.links[i].kind = STMT_WHILE;
    if (IsStd(c, t, ID_FOR)) {
        c.links[i].kind = STMT_FOR;
        if (!ForParts(tree)) return 0;
    }
    if (IsStd(c, t, ID_IF) || IsStd(c, t, ID_WHILE) || IsStd(c, t, ID_FOR))
        return NeedOpen(i, false);
    if (IsStd(c, t, ID_ELSE)) {
        if (i == 0 || c.links[i - 1].kind != STMT_CLOSE_IF)
            return c.Fail(QN_ERR_SYNTAX, t->line, "'else' without a matching 'if'");
        c.links[i].kind = STMT_ELSE;
        return NeedOpen(i, true);
    }
    if (IsStd(c, t, ID_BREAK)) return LoopJump(i, STMT_BREAK);
    if (IsStd(c, t, ID_CONTINUE)) return LoopJump(i, STMT_CONTINUE);
    return 1;
}

int Linker::Head(int i) {
    TokenTree* tree = Tree(i);
    if (!stack.empty()) {
        return c.Fail(QN_ERR_SYNTAX, tree->token->line,
                      "a function cannot be defined inside another");
    }
    function = c.functionByName[tree->token->text];
    c.links[i] = {STMT_HEAD, -1, function};
    return NeedOpen(i, false);
}

int Linker::OpenBrace(int i) {
    int kind = STMT_PLAIN;
    if (i > 0) {
        const int previous = c.links[i - 1].kind;
        if (previous == STMT_HEAD || previous == STMT_IF || previous == STMT_WHILE ||
            previous == STMT_FOR || previous == STMT_ELSE) {
            kind = previous;
        }
    }
    if (stack.empty() && kind != STMT_HEAD) {
        return c.Fail(QN_ERR_SYNTAX, Line(i),
                      "only declarations and function definitions may stand outside a function");
    }
    c.links[i].kind = STMT_OPEN;
    stack.push_back({i, kind == STMT_PLAIN ? -1 : i - 1, kind, {}, {}});
    return 1;
}

int Linker::CloseBrace(int i) {
    if (stack.empty()) return c.Fail(QN_ERR_UNEXPECTED_BRACE, Line(i), "");
    Open open = std::move(stack.back());
    stack.pop_back();
    c.links[open.index].target = i;
    Link& link = c.links[i];
    switch (open.kind) {
        case STMT_HEAD:
            link = {STMT_CLOSE_FUNCTION, -1, function};
            c.functions[function].close = i;
            function = -1;
            break;
        case STMT_IF:
            link.kind = STMT_CLOSE_IF;
            c.links[open.opener].target = i;  // made the false target in ChainEnds
            break;
        case STMT_WHILE:
            link = {STMT_CLOSE_WHILE, open.opener, -1};
            c.links[open.opener].target = i + 1;
            for (int b : open.breaks) c.links[b].target = i + 1;
            for (int b : open.continues) c.links[b].target = open.opener;
            break;
        case STMT_FOR:
            // The "}" runs the step and tests the condition; continue goes there.
            link = {STMT_CLOSE_FOR, open.opener, -1};
            c.links[open.opener].target = i + 1;
            for (int b : open.breaks) c.links[b].target = i + 1;
            for (int b : open.continues) c.links[b].target = i;
            break;
        default:
            link.kind = STMT_CLOSE_PLAIN;
            break;
    }
    return 1;
}

int Linker::LoopJump(int i, int kind) {
    for (auto open = stack.rbegin(); open != stack.rend(); ++open) {
        if (open->kind != STMT_WHILE && open->kind != STMT_FOR) continue;
        c.links[i].kind = kind;
        (kind == STMT_BREAK ? open->breaks : open->continues).push_back(i);
        return 1;
    }
    return c.Fail(QN_ERR_SYNTAX, Line(i),
                  std::string("'") + Tree(i)->token->text + "' outside a loop");
}

// The init and step of a for are statements: an assignment, a call, or
// nothing; the init may also declare locals of the function.
int Linker::ForParts(TokenTree* tree) {
    for (int b : {0, 2}) {
        TokenInfo* t = Branch(tree, b)->token;
        if (b == 0 && (IsStd(c, t, ID_NUM) || IsStd(c, t, ID_STR))) continue;
        if (IsStd(c, t, ID_EMPTY) || IsStd(c, t, ID_ASSIGN) || t->kind == TOKEN_FUNCCALL ||
            IsPrint(c, t) || IsStd(c, t, ID_PLUGIN_CALL) || IsBuiltin(c, t) || IsNative(c, t)) {
            if (IsStd(c, t, ID_ASSIGN) &&
                Branch(Branch(tree, b), 0)->token->kind != TOKEN_VARIABLE &&
                !IsStd(c, Branch(Branch(tree, b), 0)->token, ID_INDEX))
                return c.Fail(QN_ERR_NOT_VARIABLE, t->line, "");
            continue;
        }
        return c.Fail(QN_ERR_SYNTAX, t->line,
                      std::string("'") + (t->text ? t->text : "") + "' does not make a statement");
    }
    return 1;
}

// A declaration inside a function declared its locals as it was parsed.
int Linker::Declaration(int i) {
    if (stack.empty()) c.links[i].kind = STMT_GLOBAL;
    return 1;
}

// Statement keywords may only head a statement; calls get their callee. The
// "=" nodes directly under a declaration are its initialisers. Walked on a
// stack of its own: trees may be as deep as the engine allows, which host
// stacks need not be.
int Linker::Resolve(TokenTree* tree, bool root) {
    struct Step {
        TokenTree* node;
        bool declares;  // its "=" branches are a declaration's initialisers
        bool loop;      // a for: its init and step are statements
        int next;
    };
    std::vector<Step> pending;
    const auto enter = [&](TokenTree* node, bool top, bool declaration) {
        if (!Enter(node, top, declaration)) return false;
        const TokenInfo* t = node->token;
        pending.push_back({node, top && (IsStd(c, t, ID_NUM) || IsStd(c, t, ID_STR)),
                           top && IsStd(c, t, ID_FOR), 0});
        return true;
    };
    if (!enter(tree, root, false)) return 0;
    while (!pending.empty()) {
        Step& step = pending.back();
        if (step.next < BranchCount(step.node)) {
            const int b = step.next++;
            TokenTree* branch = Branch(step.node, b);
            // A for's init may be a declaration: it stands as a statement.
            const bool init = step.loop && b == 0 &&
                              (IsStd(c, branch->token, ID_NUM) || IsStd(c, branch->token, ID_STR));
            if (!enter(branch, init, step.declares || (step.loop && b != 1))) return 0;
            continue;
        }
        TokenTree* node = step.node;
        pending.pop_back();
        if (!Leave(node)) return 0;
    }
    return 1;
}

// Before a node's branches: statement keywords may only head a statement;
// empty list literals take the type of where they go.
int Linker::Enter(TokenTree* node, bool root, bool declaration) {
    TokenInfo* t = node->token;
    if (!root && t->kind == TOKEN_KEYWORD && t->keywordId >= ID_NUM &&
        t->keywordId <= ID_CONTINUE && IsStd(c, t, t->keywordId)) {
        return c.Fail(QN_ERR_SYNTAX, t->line,
                      std::string("'") + t->text + "' cannot stand inside an expression");
    }
    if (!root && !declaration && IsStd(c, t, ID_ASSIGN)) {
        return c.Fail(QN_ERR_SYNTAX, t->line, "an assignment cannot stand inside an expression");
    }
    if (IsStd(c, t, ID_ASSIGN)) RetypeEmpty(c, Branch(node, 1), Branch(node, 0)->valueType);
    if (IsStd(c, t, ID_RETURN) && BranchCount(node) == 1 && function >= 0)
        RetypeEmpty(c, Branch(node, 0), c.functions[function].returnType);
    return 1;
}

// After a node's branches: calls get their callee.
int Linker::Leave(TokenTree* node) {
    TokenInfo* t = node->token;
    if (IsBuiltin(c, t)) {
        const Builtin* row = FindBuiltin(t->keywordId);
        if (row->result < 0 && BranchCount(node) > 0) {
            // sort, reverse, slice, remove and pop give a type that follows
            // their first argument's, which calls have only now: settled
            // here, before the engine's checker types what holds the call.
            if (!c.engine.VerifyTree(Branch(node, 0))) return 0;
            node->valueType = t->valueType = BuiltinResult(*row, Branch(node, 0)->valueType);
        }
        for (int b = 0; b < BranchCount(node) && b < row->maxArgs; ++b)
            RetypeEmpty(c, Branch(node, b), row->Mask(b));
    }
    if (t->kind == TOKEN_FUNCCALL) return ResolveCall(node);
    if (IsStd(c, t, ID_PLUGIN_CALL)) return ResolvePlugin(node);
    return 1;
}

int Linker::ResolveCall(TokenTree* node) {
    TokenInfo* t = node->token;
    auto found = c.functionByName.find(t->text);
    if (found == c.functionByName.end())
        return c.Fail(QN_ERR_UNDEFINED, t->line,
                      std::string("no function named '") + t->text + "'");
    const Function& f = c.functions[found->second];
    if (static_cast<size_t>(BranchCount(node)) != f.paramTypes.size()) {
        return c.Fail(QN_ERR_ARGUMENT_COUNT, t->line,
                      std::string("'") + t->text + "' takes " +
                          std::to_string(f.paramTypes.size()) + " argument(s)");
    }
    t->aux1 = found->second;
    for (int b = 0; b < BranchCount(node); ++b) RetypeEmpty(c, Branch(node, b), f.paramTypes[b]);
    // The return type is known before the engine's type checker runs, so
    // "num x = f(1);" checks.
    node->valueType = t->valueType = f.returnType;
    return 1;
}

int Linker::ResolvePlugin(TokenTree* node) {
    TokenInfo* t = node->token;
    std::string library(t->libraryName ? t->libraryName : "");
    auto found = c.procByLibrary.find(library);
    if (found == c.procByLibrary.end()) {
        HINSTANCE handle = c.engine.LoadDll(&library[0], t->line);
        if (!handle) return 0;
        auto proc = reinterpret_cast<QN_CallFunctionProc>(
            QN_Platform::FindSymbol(handle, QN_CALL_FUNCTION_NAME));
        if (!proc) return c.Fail(QN_ERR_LIBRARY_FUNCTION, t->line, QN_CALL_FUNCTION_NAME);
        c.procs.push_back(proc);
        found = c.procByLibrary.emplace(library, static_cast<int>(c.procs.size()) - 1).first;
    }
    t->aux2 = found->second;
    return 1;
}

// An if's false target: past its "}", and past the "else" that follows.
// A "}" of an if branch jumps to the end of the whole else-if chain.
void Linker::ChainEnds() {
    for (int i = list->count - 1; i >= 0; --i) {
        Link& link = c.links[i];
        if (link.kind != STMT_CLOSE_IF) continue;
        link.target = i + 1;
        if (!Is(i + 1, ID_ELSE)) continue;
        const int next = i + 2;  // "{" or "if", checked by NeedOpen
        if (c.links[next].kind == STMT_IF) {
            const int close = c.links[next].target;  // the else-if's "}"
            link.target = c.links[close].target;     // set already: it comes later
        } else {
            link.target = c.links[next].target + 1;  // past the else branch's "}"
        }
    }
    for (int i = 0; i < list->count; ++i) {
        Link& link = c.links[i];
        if (link.kind != STMT_IF) continue;
        const int close = link.target;
        link.target = Is(close + 1, ID_ELSE) ? close + 2 : close + 1;
    }
}

}  // namespace

int Context::LinkProgram(QN_List* program) {
    if (engine.errorFlag) return 0;
    EndParse();
    code.reset();
    Linker linker(*this, program);
    return linker.Run();
}

}  // namespace qnstd
