// Expression parser: the eight-level precedence ladder BuildTree0..7 and the
// dispatch of operands to the blocks that own them. The engine knows only the
// operator characters and parentheses; every operand is parsed by a block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ParseState.h"
#include "ParserLimits.h"
#include "QN_BlockList.h"
#include "QN_Errors.h"
#include "QN_Script.h"
#include "QN_ScriptBlock.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

// Counts one level of ladder recursion for its lifetime.
class DepthGuard {
public:
    explicit DepthGuard(int& counter) : depth(counter) {
        // A fresh outermost parse forgets the limit mark of an earlier one.
        if ((depth & DEPTH_BITS) == 0) depth = 0;
        ++depth;
    }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool Exceeded() const { return (depth & DEPTH_BITS) > MAX_NESTING; }

private:
    int& depth;
};

// Reports a limit failure once and marks the counter (see LIMIT_MARK).
TokenTree* FailLimit(QN_Script& engine, int& nesting, const char* text) {
    const int line = engine.currentToken ? engine.currentToken->line : 0;
    Report(engine, QN_ERR_SYNTAX, line, text);
    nesting |= LIMIT_MARK;
    return nullptr;
}

// Depth of a tree, a leaf counting 1. The node the ladder made last is
// known; any other tree is walked without recursion, since a block may hand
// back a tree of any shape, and the walk stops once past MAX_TREE_DEPTH.
int TreeDepth(QN_Script& engine, const TokenTree* tree) {
    if (!tree) return 0;
    if (BranchCount(tree) == 0) return 1;
    const QN_ParseState* state = QN_ParseStateOf(engine);
    if (state && tree == state->lastNode) return state->lastDepth;
    struct Step {
        const TokenTree* node;
        int depth;
    };
    WalkStack<Step> pending;
    pending.push_back({tree, 1});
    int deepest = 1;
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const TokenTree* node = step.node;
        const int depth = step.depth;
        deepest = std::max(deepest, depth);
        if (deepest > MAX_TREE_DEPTH) break;
        for (int i = 0; i < BranchCount(node); ++i) {
            if (const TokenTree* child = BranchAt(node, i)) pending.push_back({child, depth + 1});
        }
    }
    return deepest;
}

// Notes node as the ladder's latest, depth deep.
TokenTree* Made(QN_Script& engine, TokenTree* node, int depth) {
    if (QN_ParseState* state = QN_ParseStateOf(engine)) {
        state->lastNode = node;
        state->lastDepth = depth;
    }
    return node;
}

// The operator test: the current token is one of the level's operators when
// it is not a delimited literal and its first character (only that one) is
// among the level's characters.
bool IsOperator(const QN_Script& engine, const char* characters) {
    const char first = FirstChar(engine.currentToken);
    if (engine.literalFlag || first == '\0') return false;
    for (const char* c = characters; *c; ++c)
        if (*c == first) return true;
    return false;
}

// A two-operand level: its operator characters, the level its operands come
// from, and whether its nodes are numbers (level 0) or typed by
// GetReturnType (levels 1 to 3).
struct BinaryLevel {
    const char* operators;
    TokenTree* (QN_Script::*next)(int&);
    bool numberNodes;
};

const BinaryLevel LOGICAL{"&|", &QN_Script::BuildTree1, true};
const BinaryLevel COMPARISON{"!<=>", &QN_Script::BuildTree2, false};
const BinaryLevel ADDITIVE{"+-", &QN_Script::BuildTree3, false};
const BinaryLevel MULTIPLICATIVE{"*/%", &QN_Script::BuildTree4, false};

// level := next { operator next }   (left-associative)
TokenTree* BuildBinaryLevel(QN_Script& engine, int& line, const BinaryLevel& level, int& nesting) {
    if (engine.errorFlag) return nullptr;
    std::unique_ptr<TokenTree> left((engine.*level.next)(line));
    if (!left) return nullptr;
    int leftDepth = -1;  // measured when the first operator is found
    while (IsOperator(engine, level.operators)) {
        std::unique_ptr<TokenInfo> op(engine.currentToken->Clone());
        engine.GetToken1(line);
        std::unique_ptr<TokenTree> right((engine.*level.next)(line));
        if (!right) return nullptr;
        if (leftDepth < 0) leftDepth = TreeDepth(engine, left.get());
        const int depth = 1 + std::max(leftDepth, TreeDepth(engine, right.get()));
        if (depth > MAX_TREE_DEPTH) return FailLimit(engine, nesting, LONG_TEXT);
        const int type =
            level.numberNodes ? TOKEN_NUMBER : engine.GetReturnType(left.get(), right.get());
        TokenTree* node = new TokenTree(op.release(), left.release(), right.release());
        node->valueType = type;
        left.reset(Made(engine, node, depth));
        leftDepth = depth;
    }
    return left.release();
}

// A node of op over one or two operands, refused when it would be too deep.
TokenTree* MakeNode(QN_Script& engine, int& nesting, std::unique_ptr<TokenInfo> op,
                    std::unique_ptr<TokenTree> left, std::unique_ptr<TokenTree> right,
                    int valueType) {
    const int depth = 1 + std::max(TreeDepth(engine, left.get()), TreeDepth(engine, right.get()));
    if (depth > MAX_TREE_DEPTH) return FailLimit(engine, nesting, LONG_TEXT);
    TokenTree* node = new TokenTree(op.release(), left.release(), right.release());
    node->valueType = valueType;
    return Made(engine, node, depth);
}

}  // namespace

// BuildTree0: logical := comparison { ("&" | "|") comparison }   node type 8.
// Also the entry of every parenthesis and of most block operands, so it
// counts one level of nesting.
TokenTree* QN_Script::BuildTree0(int& line) {
    DepthGuard guard(nestingDepth);
    if (errorFlag) return nullptr;
    if (guard.Exceeded()) return FailLimit(*this, nestingDepth, NESTED_TEXT);
    try {
        return BuildBinaryLevel(*this, line, LOGICAL, nestingDepth);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree1: comparison := additive { ("!" | "<" | "=" | ">") additive }
// Only the first character counts: "<=", "==" and "!=" are level-1 operators.
TokenTree* QN_Script::BuildTree1(int& line) {
    try {
        return BuildBinaryLevel(*this, line, COMPARISON, nestingDepth);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree2: additive := multiplicative { ("+" | "-") multiplicative }
TokenTree* QN_Script::BuildTree2(int& line) {
    try {
        return BuildBinaryLevel(*this, line, ADDITIVE, nestingDepth);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree3: multiplicative := power { ("*" | "/" | "%") power }
TokenTree* QN_Script::BuildTree3(int& line) {
    try {
        return BuildBinaryLevel(*this, line, MULTIPLICATIVE, nestingDepth);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree4: power := prefix [ "^" power ]   (right-associative; the node
// has the left operand's type)
TokenTree* QN_Script::BuildTree4(int& line) {
    try {
        if (errorFlag) return nullptr;
        std::unique_ptr<TokenTree> left(BuildTree5(line));
        if (!left || !IsOperator(*this, "^")) return left.release();
        DepthGuard guard(nestingDepth);
        if (guard.Exceeded()) return FailLimit(*this, nestingDepth, NESTED_TEXT);
        std::unique_ptr<TokenInfo> op(currentToken->Clone());
        GetToken1(line);
        std::unique_ptr<TokenTree> right(BuildTree4(line));
        if (!right) return nullptr;
        const int type = left->valueType;
        return MakeNode(*this, nestingDepth, std::move(op), std::move(left), std::move(right),
                        type);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree5: prefix := [ "+" | "-" | "!" ] group   (at most one prefix; the
// node has its operand's type). A second prefix reaches Parse as an operand.
TokenTree* QN_Script::BuildTree5(int& line) {
    try {
        if (errorFlag) return nullptr;
        std::unique_ptr<TokenInfo> op;
        if (IsOperator(*this, "+-!")) {
            op.reset(currentToken->Clone());
            GetToken1(line);
        }
        std::unique_ptr<TokenTree> operand(BuildTree6(line));
        if (!operand || !op) return operand.release();
        const int type = operand->valueType;
        return MakeNode(*this, nestingDepth, std::move(op), std::move(operand), nullptr, type);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree6: group := "(" logical ")" | operand   (no node of its own). The
// ")" test looks at the first character only, not at literalFlag, and error 1
// is reported also when the inner expression has failed already.
TokenTree* QN_Script::BuildTree6(int& line) {
    try {
        if (errorFlag) return nullptr;
        if (literalFlag || FirstChar(currentToken) != '(') return BuildTree7(line);
        GetToken1(line);
        std::unique_ptr<TokenTree> inner(BuildTree0(line));
        if (FirstChar(currentToken) == ')') {
            GetToken1(line);
            return inner.release();
        }
        inner.reset();
        // Running out of memory inside is one failure with one report.
        if (!(nestingDepth & LIMIT_MARK) && !QN_OutOfMemory::Reported(*this))
            Report(*this, QN_ERR_CLOSE_PAREN, currentToken ? currentToken->line : line);
        return nullptr;
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// BuildTree7: operand := whatever the owning block parses.
TokenTree* QN_Script::BuildTree7(int& line) {
    if (errorFlag) return nullptr;
    DepthGuard guard(nestingDepth);
    if (guard.Exceeded()) return FailLimit(*this, nestingDepth, NESTED_TEXT);
    // A block may make, change and release nodes of its own: the ladder's
    // last node is forgotten before and after it parses.
    QN_ParseState* parse = QN_ParseStateOf(*this);
    if (parse) parse->lastNode = nullptr;
    TokenTree* operand = Parse(line);
    if (parse) parse->lastNode = nullptr;
    return operand;
}

// A keyword goes to the block that registered it, any other token to the
// first block that claims its kind. Without such a block the token cannot
// start an operand: error 0 naming it.
TokenTree* QN_Script::Parse(int& line) {
    TokenInfo* token = currentToken;
    if (!token) {
        Report(*this, QN_ERR_SYNTAX, line);
        return nullptr;
    }
    const int index = token->kind == TOKEN_KEYWORD ? token->blockIndex : CanProcess(token->kind);
    QN_ScriptBlock* block = blockList ? blockList->Blocks().At(index) : nullptr;
    if (!block) {
        Report(*this, QN_ERR_SYNTAX, token->line, token->text);
        return nullptr;
    }
    // The block's own parse, and everything it calls back into, may run out
    // of memory: that is error 4 here, not an exception in the host.
    try {
        return block->Parse(line);
    } catch (const std::bad_alloc&) {
        return ParseOutOfMemory(*this, line);
    }
}

// Provisional type of a two-operand node: a numeric list wins, otherwise the
// left operand's type. The type checker settles it later.
int QN_Script::GetReturnType(TokenTree* left, TokenTree* right) {
    if ((left && left->valueType == TOKEN_NUMLIST) || (right && right->valueType == TOKEN_NUMLIST))
        return TOKEN_NUMLIST;
    return left ? left->valueType : -1;
}
