// Type checker: settles the value type of every node of a syntax tree,
// bottom-up and left to right, and reports the first ill-typed operator.
// The walk keeps its own stack, so a tree of any depth is checked safely.
#include <cstring>
#include <vector>

#include "ParserLimits.h"
#include "QN_Errors.h"
#include "QN_Script.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

constexpr int NUMBER = TOKEN_NUMBER;
constexpr int STRING = TOKEN_STRING;
constexpr int NUMLIST = TOKEN_NUMLIST;
constexpr int STRLIST = TOKEN_STRLIST;

// The operands of a node as the rules see them: a missing or null branch
// has no type (-1), which matches no type test.
struct Operands {
    int count;
    int left;
    int right;
};

int TypeOf(const TokenTree* node, int i) {
    const TokenTree* branch = BranchAt(node, i);
    return branch ? branch->valueType : -1;
}

// Result of one rule: the node's new type, or an error code to report.
struct Verdict {
    bool settle;  // false: accepted with the type it has
    int type;
    int error;         // -1 for none
    const char* text;  // what the report adds to the error's message
};

constexpr Verdict Type(int type) { return {true, type, -1, ""}; }
constexpr Verdict Error(int code, const char* text = "") { return {false, 0, code, text}; }
constexpr Verdict KEEP{false, 0, -1, ""};

int VerifyWholeTree(QN_Script& engine, TokenTree* tree);

bool IsNumeric(int type) { return type == NUMBER || type == NUMLIST; }

// "&&" "||": two numbers.
Verdict Logical(const Operands& o) {
    if (o.count != 2) return Error(QN_ERR_SYNTAX);
    return o.left == NUMBER && o.right == NUMBER ? Type(NUMBER) : Error(QN_ERR_LOGIC_TYPES);
}

// "=" takes any type both sides share; "<", "==", "!=" and the like compare
// two numbers.
Verdict Comparison(const Operands& o, const char* text) {
    if (o.count != 2) return Error(QN_ERR_SYNTAX);
    if (std::strcmp(text, "=") == 0)
        return o.left == o.right ? Type(o.left) : Error(QN_ERR_ASSIGN_TYPES);
    if (o.left == NUMBER && o.right == NUMBER) return Type(NUMBER);
    // The comparison a newcomer writes first: texts have functions of their own.
    if (o.left == STRING || o.right == STRING)
        return Error(QN_ERR_COMPARE_TYPES,
                     "compare strings with eq(a, b) (1 when equal) or cmp(a, b) (-1, 0 or 1)");
    return Error(QN_ERR_COMPARE_TYPES);
}

// Two-operand "+" and "-": never an error. Note the asymmetry the language
// keeps: number + string is a string, string + number a number.
Verdict Additive(const Operands& o) {
    if (o.left == o.right) return Type(o.left);
    if (o.left == NUMLIST || o.right == NUMLIST) return Type(NUMLIST);
    if (o.left == STRLIST || o.right == STRLIST) return Type(STRLIST);
    if (o.right == STRING) return Type(STRING);
    return Type(NUMBER);
}

// "*" "/" "%": numbers and numeric lists, a list winning.
Verdict Multiplicative(const Operands& o) {
    if (o.count != 2) return Error(QN_ERR_SYNTAX);
    if (!IsNumeric(o.left) || !IsNumeric(o.right)) return Error(QN_ERR_MULTIPLY_TYPES);
    return Type(o.left == NUMLIST || o.right == NUMLIST ? NUMLIST : NUMBER);
}

// "^": a number or numeric list raised to a number.
Verdict Power(const Operands& o) {
    if (o.count != 2) return Error(QN_ERR_SYNTAX);
    return o.right == NUMBER && IsNumeric(o.left) ? Type(o.left) : Error(QN_ERR_POWER_TYPES);
}

// One-operand "+", "-" and "!": a number or a numeric list.
Verdict Prefix(const Operands& o) {
    return IsNumeric(o.left) ? Type(o.left) : Error(QN_ERR_PREFIX_TYPES);
}

// The rules in the order they are tried; the first whose condition the node
// meets decides.
Verdict Judge(const TokenTree* node) {
    const TokenInfo* token = node->token;
    if (!token) return KEEP;
    const char* text = token->text ? token->text : "";
    const char first = text[0];
    const Operands o{BranchCount(node), TypeOf(node, 0), TypeOf(node, 1)};
    const bool logicalKind = token->kind == TOKEN_OPERATOR;
    const bool comparisonKind = logicalKind || token->kind == TOKEN_KEYWORD;
    const bool arith = token->kind == TOKEN_ARITH;
    const bool plusMinus = first == '+' || first == '-';
    if (logicalKind && (first == '&' || first == '|')) return Logical(o);
    if (comparisonKind && (first == '<' || first == '=' || first == '>'))
        return Comparison(o, text);
    // "!=" compares like "==", and a prefix "!" wants a number like "-":
    // errors 16 and 20 name "!" among their operators.
    if (comparisonKind && first == '!')
        return o.count == 2 ? Comparison(o, text) : o.count == 1 ? Prefix(o) : Error(QN_ERR_SYNTAX);
    if (arith && plusMinus && o.count == 2) return Additive(o);
    if (arith && (first == '*' || first == '/' || first == '%')) return Multiplicative(o);
    if (arith && first == '^') return Power(o);
    if (arith && plusMinus && o.count == 1) return Prefix(o);
    if (token->kind == TOKEN_KEYWORD && first == '(') return o.count > 0 ? Type(o.left) : KEEP;
    switch (token->kind) {
        case TOKEN_VARIABLE:
        case TOKEN_NUMBER:
        case TOKEN_STRING:
        case TOKEN_NUMLIST:
        case TOKEN_STRLIST:
            return Type(token->valueType);
        default:
            return KEEP;
    }
}

}  // namespace

// 1 when every node is well typed; 0 after the first error, reported with
// the line of the offending node's token. A failed node keeps its type.
int QN_Script::VerifyTree(TokenTree* tree) {
    if (errorFlag) return 0;
    if (!tree) return 1;
    return GuardMemory(*this, tree->token ? tree->token->line : -1, 0,
                       [&] { return VerifyWholeTree(*this, tree); });
}

namespace {

int VerifyWholeTree(QN_Script& engine, TokenTree* tree) {
    struct Frame {
        TokenTree* node;
        int next;  // branch to verify next
    };
    WalkStack<Frame> pending;
    pending.push_back({tree, 0});
    while (!pending.empty()) {
        if (engine.errorFlag) return 0;
        Frame& top = pending.back();
        if (top.next < BranchCount(top.node)) {
            if (TokenTree* child = BranchAt(top.node, top.next++)) pending.push_back({child, 0});
            continue;
        }
        TokenTree* node = top.node;
        pending.pop_back();
        const Verdict verdict = Judge(node);
        if (verdict.error >= 0) {
            Report(engine, verdict.error, node->token ? node->token->line : 0, verdict.text);
            return 0;
        }
        if (verdict.settle) node->valueType = verdict.type;
    }
    return 1;
}

}  // namespace
