// The type checker: operator rules over hand-built nodes (so that every
// operand type and branch count can be given), and whole parsed statements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SyntaxFixture.h"

namespace qntest {
namespace {

const int UNSET = 99;  // provisional type of a hand-built operator node
const int NONE = -1;   // no error expected / no operand type

TokenInfo* MakeToken(int kind, const char* text, int valueType, int line) {
    TokenInfo* token = new TokenInfo(nullptr);
    token->text = QN_StrDup(text);
    token->kind = kind;
    token->valueType = valueType;
    token->line = line;
    return token;
}

// A leaf of the given value type: a literal of that kind, or for -1 a
// variable without a type. Its node starts untyped, as a block might leave it.
TokenTree* Leaf(int type) {
    const bool literal = type == 8 || type == 16 || type == 32 || type == 64;
    TokenTree* leaf =
        new TokenTree(MakeToken(literal ? type : TOKEN_VARIABLE, "v", type, 1), nullptr, nullptr);
    leaf->valueType = UNSET;
    return leaf;
}

// An operator node over `branches` leaves typed left, right, then 8.
TokenTree* Operator(int kind, const char* text, int branches, int left, int right) {
    TokenTree* node = new TokenTree(MakeToken(kind, text, UNSET, 5), nullptr, nullptr);
    const int types[] = {left, right, 8};
    for (int i = 0; i < branches; ++i) node->AddBranch(Leaf(types[i]));
    return node;
}

TEST(TypeChecker, OperatorRules) {
    struct Case {
        int kind;
        const char* text;
        int branches;
        int left;
        int right;
        int type;   // the node's type afterwards
        int error;  // NONE when accepted
    };
    const Case CASES[] = {
        // Logical: two numbers.
        {65, "&&", 2, 8, 8, 8, NONE},
        {65, "||", 2, 8, 8, 8, NONE},
        {65, "&&", 2, 16, 8, UNSET, 15},
        {65, "||", 2, 8, 32, UNSET, 15},
        {65, "&&", 1, 8, NONE, UNSET, 0},
        {65, "&&", 3, 8, 8, UNSET, 0},
        // Assignment: both sides alike, whatever the type.
        {67, "=", 2, 16, 16, 16, NONE},
        {67, "=", 2, 64, 64, 64, NONE},
        {65, "=", 2, 32, 32, 32, NONE},
        {67, "=", 2, -1, -1, -1, NONE},
        {67, "=", 2, 32, 8, UNSET, 28},
        {67, "=", 2, -1, 8, UNSET, 28},
        {67, "=", 1, 8, NONE, UNSET, 0},
        // Comparisons: two numbers; "!=" like the others.
        {65, "<=", 2, 8, 8, 8, NONE},
        {67, "<", 2, 8, 8, 8, NONE},
        {65, "==", 2, 16, 16, UNSET, 16},
        {65, ">", 2, 8, 32, UNSET, 16},
        {67, "==", 0, NONE, NONE, UNSET, 0},
        {65, "!=", 2, 8, 8, 8, NONE},
        {65, "!=", 2, 16, 16, UNSET, 16},
        {67, "!=", 2, 8, -1, UNSET, 16},
        // Prefix "!": a number or a numeric list.
        {65, "!", 1, 8, NONE, 8, NONE},
        {65, "!", 1, 32, NONE, 32, NONE},
        {65, "!", 1, 16, NONE, UNSET, 20},
        {65, "!", 0, NONE, NONE, UNSET, 0},
        // Addition and subtraction never fail; note number + string is a
        // string but string + number a number.
        {66, "+", 2, 8, 16, 16, NONE},
        {66, "+", 2, 16, 8, 8, NONE},
        {66, "+", 2, 32, 16, 32, NONE},
        {66, "+", 2, 64, 8, 64, NONE},
        {66, "+", 2, 64, 32, 32, NONE},
        {66, "-", 2, 8, 8, 8, NONE},
        {66, "-", 2, 16, 16, 16, NONE},
        {66, "-", 2, -1, 8, 8, NONE},
        {66, "+", 2, -1, -1, -1, NONE},
        {66, "+", 3, 16, 16, UNSET, NONE},  // no rule: left as it is
        {66, "-", 0, NONE, NONE, UNSET, NONE},
        // Multiplication, division, remainder.
        {66, "*", 2, 8, 8, 8, NONE},
        {66, "*", 2, 8, 32, 32, NONE},
        {66, "/", 2, 32, 8, 32, NONE},
        {66, "%", 2, 32, 32, 32, NONE},
        {66, "*", 2, 16, 8, UNSET, 18},
        {66, "/", 2, 8, 64, UNSET, 18},
        {66, "%", 2, -1, 8, UNSET, 18},
        {66, "*", 1, 8, NONE, UNSET, 0},
        // Power.
        {66, "^", 2, 8, 8, 8, NONE},
        {66, "^", 2, 32, 8, 32, NONE},
        {66, "^", 2, 8, 32, UNSET, 19},
        {66, "^", 2, 16, 8, UNSET, 19},
        {66, "^", 1, 8, NONE, UNSET, 0},
        // Prefix "+" and "-".
        {66, "+", 1, 8, NONE, 8, NONE},
        {66, "+", 1, 32, NONE, 32, NONE},
        {66, "+", 1, 16, NONE, UNSET, 20},
        {66, "-", 1, 32, NONE, 32, NONE},
        {66, "-", 1, 64, NONE, UNSET, 20},
        // Grouping takes its first branch's type; an empty one is left alone.
        {67, "(", 1, 64, NONE, 64, NONE},
        {67, "(", 2, 16, 8, 16, NONE},
        {67, "(", 0, NONE, NONE, UNSET, NONE},
        // Keywords, calls and unknown operators are accepted as they are.
        {67, "print", 2, 16, 8, UNSET, NONE},
        {69, "f", 1, 16, NONE, UNSET, NONE},
        {68, "f", 0, NONE, NONE, UNSET, NONE},
        {66, "&", 2, 16, 16, UNSET, NONE},
        {65, "~", 2, 16, 16, UNSET, NONE},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.text << " " << c.branches << " ("
                                        << c.left << ", " << c.right << ")");
        SyntaxEngine engine;
        std::unique_ptr<TokenTree> node(Operator(c.kind, c.text, c.branches, c.left, c.right));
        EXPECT_EQ(engine.VerifyTree(node.get()), c.error == NONE ? 1 : 0);
        EXPECT_EQ(node->valueType, c.type);
        if (c.error == NONE) {
            EXPECT_TRUE(engine.reports.empty());
        } else {
            EXPECT_EQ(engine.Only().code, c.error);
            EXPECT_EQ(engine.Only().line, 5);  // the operator token's line
        }
    }
}

TEST(TypeChecker, LeavesTakeTheirTokensType) {
    for (int type : {8, 16, 32, 64, -1}) {
        SCOPED_TRACE(type);
        SyntaxEngine engine;
        std::unique_ptr<TokenTree> leaf(Leaf(type));
        EXPECT_EQ(engine.VerifyTree(leaf.get()), 1);
        EXPECT_EQ(leaf->valueType, type);
    }
}

// The first error ends the check: the second branch is not even visited.
TEST(TypeChecker, StopsAtTheFirstError) {
    SyntaxEngine engine;
    std::unique_ptr<TokenTree> root(Operator(65, "&&", 0, NONE, NONE));
    root->AddBranch(Operator(66, "*", 2, 16, 8));  // error 18
    root->AddBranch(Operator(66, "^", 2, 16, 8));  // would be error 19
    EXPECT_EQ(engine.VerifyTree(root.get()), 0);
    EXPECT_EQ(engine.Only().code, 18);
    auto* second = reinterpret_cast<TokenTree*>(root->branches->intArray[1]);
    auto* secondLeaf = reinterpret_cast<TokenTree*>(second->branches->intArray[0]);
    EXPECT_EQ(secondLeaf->valueType, UNSET);
    EXPECT_EQ(root->valueType, UNSET);
    // Later trees of the program are not checked either.
    std::unique_ptr<TokenTree> later(Operator(66, "*", 2, 16, 8));
    EXPECT_EQ(engine.VerifyTree(later.get()), 0);
    EXPECT_EQ(engine.reports.size(), 1u);
}

TEST(TypeChecker, NullTreeAndNullBranchesAreHarmless) {
    SyntaxEngine engine;
    EXPECT_EQ(engine.VerifyTree(nullptr), 1);
    std::unique_ptr<TokenTree> node(Operator(66, "*", 0, NONE, NONE));
    node->AddBranch(Leaf(8));
    node->AddBranch(nullptr);  // a missing operand has no type
    EXPECT_EQ(engine.VerifyTree(node.get()), 0);
    EXPECT_EQ(engine.Only().code, 18);
    TokenTree tokenless;
    tokenless.AddBranch(Leaf(16));
    EXPECT_EQ(engine.VerifyTree(&tokenless), 0);  // errorFlag is set by now
}

TEST(TypeChecker, ChecksParsedStatements) {
    struct Case {
        const char* source;
        int type;   // of the root
        int error;  // NONE when accepted
    };
    const Case CASES[] = {
        {"x = a + 1;", 8, NONE},
        {"1 && 2;", 8, NONE},
        {"s = t;", 16, NONE},
        {"s = 1 + s;", 16, NONE},
        {"s = s + 1;", 8, 28},  // string + number is a number
        {"nl = nl * 2 + a;", 32, NONE},
        {"nl = nl ^ 2;", 32, NONE},
        {"a = 2 ^ nl;", 8, 19},
        {"x = -a;", 8, NONE},
        {"x = -s;", 8, 20},
        {"x = !a;", 8, NONE},
        {"s != t;", 8, 16},
        {"x = s != t;", 8, 28},  // "=" and "!=" share a level: !=(=(x,s),t)
        {"x = 1 && s;", 8, 15},
        {"(s == t);", 8, 16},
        {"sl = sl + s;", 64, NONE},
        {"\n\nx = (s * 2);", 8, 18},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        QN_List* list = engine.Build(c.source);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 1);
        auto* tree = reinterpret_cast<TokenTree*>(list->intArray[0]);
        const int result = engine.VerifyTree(tree);
        if (c.error == NONE) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(tree->valueType, c.type);
            EXPECT_TRUE(engine.reports.empty());
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(engine.Only().code, c.error);
        }
    }
}

TEST(TypeChecker, ReportsTheOffendingTokensLine) {
    SyntaxEngine engine;
    QN_List* list = engine.Build("x = 1 +\n\n(s\n*\n2);");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(engine.VerifyTree(reinterpret_cast<TokenTree*>(list->intArray[0])), 0);
    EXPECT_EQ(engine.Only().code, 18);
    EXPECT_EQ(engine.Only().line, 4);  // the line of "*"
}

TEST(TypeChecker, DoesNothingOnceErrorFlagIsSet) {
    SyntaxEngine engine;
    std::unique_ptr<TokenTree> node(Operator(66, "+", 2, 8, 8));
    engine.errorFlag = 1;
    EXPECT_EQ(engine.VerifyTree(node.get()), 0);
    EXPECT_EQ(node->valueType, UNSET);
    EXPECT_TRUE(engine.reports.empty());
}

}  // namespace
}  // namespace qntest
