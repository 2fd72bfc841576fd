// Running the statements of the standard blocks. Every standard block's
// ProcessFunction comes here: the linked program says what a statement is,
// and control flow moves the executor's index. A return, or the "}" that
// ends a function, moves the index past the program's end, which ends the
// RunCompiled1 that a call (or the host) started.
#include <string>

#include "StdContext.h"

namespace qnstd {

namespace {

bool Condition(Context& c, TokenTree* tree, bool& truth) {
    double value = 0;
    if (!c.EvalNum(Branch(tree, 0), value)) return false;
    truth = value != 0;
    return true;
}

int Print(Context& c, TokenTree* tree) {
    std::string line;
    for (int b = 0; b < BranchCount(tree); ++b) {
        TokenTree* argument = Branch(tree, b);
        if (argument->valueType == TOKEN_NUMLIST || argument->valueType == TOKEN_STRLIST) {
            Value value;
            if (!c.Eval(argument, value)) return 0;
            line += FormatValue(value);
            continue;
        }
        std::string text;
        if (!c.EvalStr(argument, text)) return 0;
        line += text;
    }
    line += '\n';
    QN_Script& e = c.engine;
    if (e.reporter) {
        e.reporter->Print(&line[0]);
    } else {
        std::fputs(line.c_str(), stdout);
    }
    return 1;
}

// Ends the running function: the host's run, or the nested run of a call.
int EndFunction(Context& c, int& index) {
    if (!c.frames.empty() && c.frames.back().entry) c.frames.pop_back();
    index = c.engine.program->count;
    return 1;
}

int Return(Context& c, TokenTree* tree, int& index) {
    if (BranchCount(tree) == 1 && !c.frames.empty()) {
        // Evaluated aside: calls in the value push frames of their own.
        Value result;
        if (!c.Eval(Branch(tree, 0), result)) return 0;
        c.frames.back().result = std::move(result);
    }
    return EndFunction(c, index);
}

// A statement without a link of its own: by its root token.
int RunPlain(Context& c, TokenTree* tree, int& index) {
    TokenInfo* t = tree->token;
    if (IsStd(c, t, ID_ASSIGN)) return c.Assign(tree) ? 1 : 0;
    if (IsStd(c, t, ID_PRINT)) return Print(c, tree);
    if (IsStd(c, t, ID_NUM) || IsStd(c, t, ID_STR)) return c.RunDeclaration(tree) ? 1 : 0;
    if (IsStd(c, t, ID_RETURN)) return Return(c, tree, index);
    if (IsStd(c, t, ID_LINE_COMMENT) || IsStd(c, t, ID_BLOCK_COMMENT)) return 1;
    if (t->kind == TOKEN_FUNCCALL || IsStd(c, t, ID_PLUGIN_CALL) || IsBuiltin(c, t)) {
        Value ignored;
        return c.Eval(tree, ignored) ? 1 : 0;
    }
    return c.Fail(0, t->line, std::string("'") + (t->text ? t->text : "") + "' cannot run here");
}

// The init or step of a for: an assignment, a call, or nothing.
int RunPart(Context& c, TokenTree* part) {
    TokenInfo* t = part->token;
    if (IsStd(c, t, ID_EMPTY)) return 1;
    if (IsStd(c, t, ID_ASSIGN)) return c.Assign(part) ? 1 : 0;
    if (IsStd(c, t, ID_PRINT)) return Print(c, part);
    Value ignored;
    return c.Eval(part, ignored) ? 1 : 0;
}

// A for's condition; an empty one is true.
bool ForCondition(Context& c, TokenTree* loop, bool& truth) {
    TokenTree* condition = Branch(loop, 1);
    truth = true;
    if (IsStd(c, condition->token, ID_EMPTY)) return true;
    double value = 0;
    if (!c.EvalNum(condition, value)) return false;
    truth = value != 0;
    return true;
}

// The "}" of a for: step, test, and back to the statement after "{" or out.
int CloseFor(Context& c, const Link& link, int& index) {
    auto loop = reinterpret_cast<TokenTree*>(c.engine.program->intArray[link.target]);
    bool truth = false;
    if (!RunPart(c, Branch(loop, 2)) || !ForCondition(c, loop, truth)) return 0;
    index = truth ? link.target + 1 : index + 1;
    return 1;
}

}  // namespace

int Context::RunStatement(TokenTree* tree, int& index) {
    if (engine.errorFlag) return 0;
    if (index < 0 || static_cast<size_t>(index) >= links.size()) {
        return Fail(0, tree->token->line, "statement run outside its program");
    }
    const Link& link = links[index];
    bool truth = false;
    switch (link.kind) {
        case STMT_GLOBAL:
            return 1;  // initialised once, when the program loaded
        case STMT_HEAD:
            // The host starts a function here (FindEntryPoint, RunCompiled).
            // Frames an aborted run left behind are dropped.
            frames.clear();
            frames.push_back({link.function, true, Value()});
            lastPoll = QN_Platform::CurrentTime();
            return 1;
        case STMT_IF:
        case STMT_WHILE:
            if (!Condition(*this, tree, truth)) return 0;
            if (!truth) index = link.target;
            return 1;
        case STMT_FOR:
            if (!RunPart(*this, Branch(tree, 0)) || !ForCondition(*this, tree, truth)) return 0;
            if (!truth) index = link.target;
            return 1;
        case STMT_CLOSE_FOR:
            return CloseFor(*this, link, index);
        case STMT_ELSE:
            index = links[index - 1].target;
            return 1;
        case STMT_CLOSE_IF:
        case STMT_CLOSE_WHILE:
        case STMT_BREAK:
        case STMT_CONTINUE:
            index = link.target;
            return 1;
        case STMT_CLOSE_FUNCTION:
            return EndFunction(*this, index);
        case STMT_OPEN:
        case STMT_CLOSE_PLAIN:
            return 1;
        default:
            return RunPlain(*this, tree, index);
    }
}

}  // namespace qnstd
