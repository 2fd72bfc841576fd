// The precedence ladder: tree shapes, the operator test (first character,
// literalFlag), its errors and the dispatch of operands to blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyntaxFixture.h"

namespace qntest {
namespace {

TEST(ExpressionParser, BuildsTreesByPrecedenceAndAssociativity) {
    struct Case {
        const char* source;
        const char* dump;
    };
    const Case CASES[] = {
        {"a+b*c;", "+(a,*(b,c))"},
        {"a*b+c;", "+(*(a,b),c)"},
        {"a-b-c;", "-(-(a,b),c)"},
        {"a/b%c*x;", "*(%(/(a,b),c),x)"},
        {"a^b^c;", "^(a,^(b,c))"},
        {"-a^2;", "^(-(a),2)"},
        {"a^-b;", "^(a,-(b))"},
        {"!a;", "!(a)"},
        {"+a*b;", "*(+(a),b)"},
        {"x=a && b;", "&&(=(x,a),b)"},
        {"a || b && c;", "&&(||(a,b),c)"},
        {"a<=b;", "<=(a,b)"},
        {"a!=b==c;", "==(!=(a,b),c)"},
        {"x = a + 1;", "=(x,+(a,1))"},
        {"(a);", "a"},
        {"((a));", "a"},
        {"(a+b)*c;", "*(+(a,b),c)"},
        {"a*(b+c);", "*(a,+(b,c))"},
        {"-(a+b);", "-(+(a,b))"},
        {"a < b + 1 * 2 ^ c;", "<(a,+(b,*(1,^(2,c))))"},
        {"s + \"x\";", "+(s,\"x\")"},
        {"1.50 + 12abc;", "+(1.50,12abc)"},
        {"f(a, b+1) * 2;", "*(f(a,+(b,1)),2)"},
        // The ")" test reads the first character only, literal or not.
        {"(a \")\";", "a"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        EXPECT_EQ(engine.DumpProgram(c.source), std::string(c.dump) + "\r\n");
        EXPECT_TRUE(engine.reports.empty());
    }
}

// A delimited literal whose text begins with an operator character ends the
// expression at every level and on every pass of a level's loop; it is never
// taken as an operator, a prefix or a parenthesis.
TEST(ExpressionParser, LiteralIsNeverAnOperator) {
    struct Case {
        const char* source;
        const char* dump;
        const char* left;  // the current token after the expression
    };
    const Case CASES[] = {
        {"a \"&x\"", "a", "&x"},
        {"a && b \"|x\"", "&&(a,b)", "|x"},
        {"a \"=x\"", "a", "=x"},
        {"a<b \"<x\"", "<(a,b)", "<x"},
        {"a \"+x\"", "a", "+x"},
        {"a+b \"-x\"", "+(a,b)", "-x"},
        {"a \"*x\"", "a", "*x"},
        {"a*b \"/x\"", "*(a,b)", "/x"},
        {"a \"^x\"", "a", "^x"},
        {"\"-x\"", "\"-x\"", "<end>"},
        {"\"(x\" + a", "+(\"(x\",a)", "<end>"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        engine.Start(c.source);
        TokenTree* tree = engine.BuildTree0(engine.line);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(DumpOf(engine, tree), c.dump);
        const std::string left =
            engine.currentToken->kind == TOKEN_END ? "<end>" : engine.CurrentText();
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(engine.reports.empty());
        delete tree;
    }
}

TEST(ExpressionParser, NodeTypesAreProvisional) {
    struct Case {
        const char* source;
        int rootType;
    };
    const Case CASES[] = {
        {"s && 1", TOKEN_NUMBER},   // level 0 nodes are numbers
        {"s + a", TOKEN_STRING},    // GetReturnType: the left operand's type
        {"a + nl", TOKEN_NUMLIST},  // a numeric list wins on either side
        {"nl < a", TOKEN_NUMLIST}, {"s * a", TOKEN_STRING},
        {"nl ^ s", TOKEN_NUMLIST},  // the left operand's type
        {"-s", TOKEN_STRING},       // the operand's type
        {"(sl)", TOKEN_STRLIST},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        engine.Start(c.source);
        TokenTree* tree = engine.BuildTree0(engine.line);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->valueType, c.rootType);
        delete tree;
    }
}

TEST(ExpressionParser, ReportsErrorsWithTheirLines) {
    struct Case {
        const char* source;
        std::vector<int> codes;
        int line;  // of the first report
        int trees;
    };
    const Case CASES[] = {
        {"(a;", {1}, 1, 0},
        {"x = (a + b\n\n;", {1}, 3, 0},  // the line of the ";" token
        {"a;\n((a);", {1}, 2, 1},
        {"a +;", {0}, 1, 0},  // ";" as an operand: the test block's error 0
        // Error 1 also follows a failed inner expression.
        {"\n(q);", {27, 1}, 2, 0},
        {"((a + q));", {27, 1, 1}, 1, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        QN_List* list = engine.Build(c.source);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.trees);
        EXPECT_EQ(engine.Codes(), c.codes);
        ASSERT_FALSE(engine.reports.empty());
        EXPECT_EQ(engine.reports.front().line, c.line);
        EXPECT_EQ(engine.errorFlag, 1);
    }
}

// With no block to hand a token to, Parse reports error 0 naming the token.
TEST(ExpressionParser, TokenWithoutBlockIsSyntaxError) {
    struct Case {
        const char* source;
        const char* text;
        int line;
    };
    const Case CASES[] = {
        {"a + @;", "@", 1},          // kind 32: no block claims it
        {"\nkw + a;", "kw", 2},      // a keyword of an unregistered block index
        {"a + ghost;", "ghost", 1},  // a keyword of a negative block index
        {"a +", "", 1},              // the end token
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        engine.tokenTable->Add(Text("@"), 1, TOKEN_NUMLIST, 0, Text(""), TOKEN_NUMLIST, 0, nullptr,
                               Text(""));
        engine.tokenTable->Add(Text("kw"), 1, TOKEN_KEYWORD, 7, Text(""), -1, 0, nullptr, Text(""));
        engine.tokenTable->Add(Text("ghost"), 1, TOKEN_KEYWORD, -3, Text(""), -1, 0, nullptr,
                               Text(""));
        QN_List* list = engine.Build(c.source);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(engine.Only().code, 0);
        EXPECT_EQ(engine.Only().text, c.text);
        EXPECT_EQ(engine.Only().line, c.line);
    }
}

TEST(ExpressionParser, EngineWithoutBlocksReportsTheOperand) {
    RecordingEngine engine;
    engine.varTable->Assign(1.0, Text("a"));
    QN_List* list = engine.Compile(QN_StrDup("a b"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(engine.Only().code, 0);
    EXPECT_EQ(engine.Only().text, "a");
    engine.DeleteTreeList(list);
}

TEST(ExpressionParser, EveryLevelStopsOnceErrorFlagIsSet) {
    using Level = TokenTree* (QN_Script::*)(int&);
    const Level LEVELS[] = {&QN_Script::BuildTree0, &QN_Script::BuildTree1, &QN_Script::BuildTree2,
                            &QN_Script::BuildTree3, &QN_Script::BuildTree4, &QN_Script::BuildTree5,
                            &QN_Script::BuildTree6, &QN_Script::BuildTree7};
    for (Level level : LEVELS) {
        SyntaxEngine engine;
        engine.Start("(a + b)");
        TokenInfo* before = engine.currentToken;
        engine.errorFlag = 1;
        EXPECT_EQ((engine.*level)(engine.line), nullptr);
        EXPECT_EQ(engine.currentToken, before);  // nothing was read
        EXPECT_TRUE(engine.reports.empty());
    }
}

// Any level may be called on its own; it parses only what it binds.
TEST(ExpressionParser, LevelsCanBeCalledDirectly) {
    struct Case {
        int level;
        const char* source;
        const char* dump;
        const char* left;
    };
    const Case CASES[] = {
        {1, "a < b && c", "<(a,b)", "&&"},
        {2, "a + b < c", "+(a,b)", "<"},
        {3, "a * b + c", "*(a,b)", "+"},
        {4, "a ^ b * c", "^(a,b)", "*"},
        {5, "-a ^ b", "-(a)", "^"},
        {6, "(a + b) * c", "+(a,b)", "*"},
        {7, "a + b", "a", "+"},
    };
    using Level = TokenTree* (QN_Script::*)(int&);
    const Level LEVELS[] = {&QN_Script::BuildTree0, &QN_Script::BuildTree1, &QN_Script::BuildTree2,
                            &QN_Script::BuildTree3, &QN_Script::BuildTree4, &QN_Script::BuildTree5,
                            &QN_Script::BuildTree6, &QN_Script::BuildTree7};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        engine.Start(c.source);
        TokenTree* tree = (engine.*LEVELS[c.level])(engine.line);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(DumpOf(engine, tree), c.dump);
        EXPECT_EQ(engine.CurrentText(), c.left);
        delete tree;
    }
}

TEST(ExpressionParser, GetReturnTypePrefersNumericList) {
    struct Case {
        int left;
        int right;
        int type;
    };
    const Case CASES[] = {{8, 8, 8},    {16, 8, 16}, {8, 16, 8},   {32, 16, 32},
                          {16, 32, 32}, {64, 8, 64}, {-1, 64, -1}, {64, 32, 32}};
    SyntaxEngine engine;
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.right);
        TokenTree left;
        TokenTree right;
        left.valueType = c.left;
        right.valueType = c.right;
        EXPECT_EQ(engine.GetReturnType(&left, &right), c.type);
    }
}

}  // namespace
}  // namespace qntest
