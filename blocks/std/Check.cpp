// The library's checks of a linked program (the control block's VerifyTree),
// run once the engine's checker has settled every node's type: operator
// combinations the engine's rules let through but that mean nothing, call
// arguments, conditions and return values. Global initialisers are then
// evaluated, once, as the program finishes loading.
#include <string>

#include "StdContext.h"

namespace qnstd {

namespace {

bool IsValue(int type) { return type == TOKEN_NUMBER || type == TOKEN_STRING; }

// One instance walks the whole program in statement order, because the check of a return needs the
// function whose head was met before it.
class Checker {
public:
    explicit Checker(Context& context) : c(context) {}
    int Statement(TokenTree* tree, const Link& link);

private:
    int Node(TokenTree* node);
    int Operator(TokenTree* node);
    int Call(TokenTree* node);
    int Plugin(TokenTree* node);
    int Return(TokenTree* node);
    int Constant(TokenTree* node);

    Context& c;
    // Index into c.functions of the body being checked, -1 between functions. The head sets it and
    // the closing statement resets it.
    int function = -1;
};

int Checker::Statement(TokenTree* tree, const Link& link) {
    if (link.kind == STMT_HEAD) function = link.function;
    // Goes before the checks below: Operator may rewrite a node's valueType, and the condition and
    // return checks must read the final one.
    if (!Node(tree)) return 0;
    TokenInfo* t = tree->token;
    if (link.kind == STMT_IF || link.kind == STMT_WHILE) {
        const int type = Branch(tree, 0)->valueType;
        if (type != TOKEN_NUMBER) {
            return c.Fail(
                22, t->line,
                std::string("the condition is a ") + TypeName(type) + "; conditions are numbers");
        }
    }
    if (IsStd(c, t, ID_RETURN)) return Return(tree);
    if (link.kind == STMT_CLOSE_FUNCTION) function = -1;
    // Evaluated at once, but only after Constant has refused function calls anywhere in the tree.
    if (link.kind == STMT_GLOBAL) return Constant(tree) && c.RunDeclaration(tree);
    return 1;
}

// Walks operands before their parent, since a parent is judged by the types its operands end up
// with. In 1 + "a" + 2 the inner sum becomes a string, so the outer one is string + number and
// fails with error 17.
int Checker::Node(TokenTree* node) {
    for (int b = 0; b < BranchCount(node); ++b) {
        if (!Node(Branch(node, b))) return 0;
    }
    TokenInfo* t = node->token;
    if (t->keywordId >= ID_ADD && t->keywordId <= ID_NOT && IsStd(c, t, t->keywordId))
        return Operator(node);
    if (t->kind == TOKEN_FUNCCALL) return Call(node);
    if (IsStd(c, t, ID_PLUGIN_CALL)) return Plugin(node);
    if (IsStd(c, t, ID_ASSIGN) && !IsValue(Branch(node, 0)->valueType))
        return c.Fail(28, t->line, "");
    if (IsStd(c, t, ID_PRINT) || IsStd(c, t, ID_TO_NUM) || IsStd(c, t, ID_TO_STR)) {
        for (int b = 0; b < BranchCount(node); ++b) {
            if (!IsValue(Branch(node, b)->valueType)) {
                return c.Fail(24, t->line,
                              std::string("'") + t->text + "' cannot take a " +
                                  TypeName(Branch(node, b)->valueType) + " value");
            }
        }
    }
    return 1;
}

int Checker::Operator(TokenTree* node) {
    TokenInfo* t = node->token;
    const int id = t->keywordId;
    const int left = Branch(node, 0)->valueType;
    // A missing right operand counts as a number, so the check below serves one and two operands
    // alike.
    const int right = BranchCount(node) == 2 ? Branch(node, 1)->valueType : TOKEN_NUMBER;
    if (!IsValue(left) || !IsValue(right)) {
        return c.Fail(24, t->line,
                      std::string("'") + t->text + "' cannot take a " +
                          TypeName(IsValue(left) ? right : left) + " value");
    }
    if (BranchCount(node) == 1) {
        if (id != ID_ADD && id != ID_SUB && id != ID_NOT)
            return c.Fail(0, t->line, std::string("'") + t->text + "' needs two operands");
        if (left != TOKEN_NUMBER) return c.Fail(20, t->line, "");
        return 1;
    }
    if (id == ID_NOT) return c.Fail(0, t->line, "'!' takes one operand");
    if (id == ID_ADD) {
        // A number followed by a string concatenates; the engine types a
        // string followed by a number as a number, which means nothing.
        if (left == TOKEN_STRING && right == TOKEN_NUMBER)
            return c.Fail(17, t->line, "use str(x) to add a number to a string");
        node->valueType =
            left == TOKEN_NUMBER && right == TOKEN_NUMBER ? TOKEN_NUMBER : TOKEN_STRING;
        return 1;
    }
    // Past this line at least one side is a string, and + has been dealt with, so what follows
    // merely picks the error for the operator's group.
    if (left == TOKEN_NUMBER && right == TOKEN_NUMBER) return 1;
    if (id == ID_SUB) return c.Fail(17, t->line, "");
    if (id >= ID_MUL && id <= ID_MOD) return c.Fail(18, t->line, "");
    if (id == ID_POW) return c.Fail(19, t->line, "");
    if (id == ID_AND || id == ID_OR) return c.Fail(15, t->line, "");
    return c.Fail(16, t->line, "strings compare with eq(a, b) and cmp(a, b)");
}

// Compares argument types with the callee's parameters. The count must have been matched before:
// params is indexed by argument with no bound check here.
int Checker::Call(TokenTree* node) {
    TokenInfo* t = node->token;
    const Function& f = c.functions[t->aux1];
    for (int b = 0; b < BranchCount(node); ++b) {
        const int have = Branch(node, b)->valueType;
        const int param = f.params[b]->type == VAR_STRING ? TOKEN_STRING : TOKEN_NUMBER;
        if (have != param) {
            return c.Fail(24, t->line,
                          "argument " + std::to_string(b + 1) + " of '" + f.name + "' is a " +
                              TypeName(param) + ", not a " + TypeName(have));
        }
    }
    return 1;
}

// Each entry of argTypes is a mask of the token types its argument may have. An argument without
// an entry gets mask 0 and is refused, and a list is refused whatever the mask says.
int Checker::Plugin(TokenTree* node) {
    TokenInfo* t = node->token;
    for (int b = 0; b < BranchCount(node); ++b) {
        const int mask =
            t->argTypes && b < t->argTypes->count ? static_cast<int>(t->argTypes->intArray[b]) : 0;
        if (!(Branch(node, b)->valueType & mask) || !IsValue(Branch(node, b)->valueType))
            return c.Fail(24, t->line,
                          "argument " + std::to_string(b + 1) + " of '" + t->text + "'");
    }
    return 1;
}

// Both sides use -1 for no value, so a bare return in a void function compares equal and passes.
// Outside a function want is -1 too, so a return with a value fails there.
int Checker::Return(TokenTree* node) {
    TokenInfo* t = node->token;
    const int want = function >= 0 ? c.functions[function].returnType : -1;
    const int have = BranchCount(node) == 1 ? Branch(node, 0)->valueType : -1;
    if (want == have) return 1;
    if (want == -1) return c.Fail(28, t->line, "a void function returns no value");
    if (have == -1)
        return c.Fail(28, t->line, std::string("return needs a ") + TypeName(want) + " value");
    return c.Fail(
        28, t->line,
        std::string("return of a ") + TypeName(have) + " from a " + TypeName(want) + " function");
}

// Global initialisers run once at load time, before any function: a call
// cannot be among them.
int Checker::Constant(TokenTree* node) {
    if (node->token->kind == TOKEN_FUNCCALL)
        return c.Fail(0, node->token->line, "a global initialiser must be a constant expression");
    for (int b = 0; b < BranchCount(node); ++b) {
        if (!Constant(Branch(node, b))) return 0;
    }
    return 1;
}

}  // namespace

// Needs links to run parallel to program, one entry per statement. Stops at the first failure, so
// initialisers of later globals are not evaluated after an error.
int Context::CheckProgram(QN_List* program) {
    if (engine.errorFlag) return 0;
    Checker checker(*this);
    for (int i = 0; i < program->count; ++i) {
        auto tree = reinterpret_cast<TokenTree*>(program->intArray[i]);
        if (!checker.Statement(tree, links[i])) return 0;
    }
    return 1;
}

}  // namespace qnstd
