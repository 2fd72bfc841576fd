// The argument operations blocks call: GetFunctionArguments (driven through
// plug-in-like keywords, which the test block parses with it), GetArgument
// and CheckArrayParam (called directly).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyntaxFixture.h"

namespace qntest {
namespace {

// Registers the plug-in-like functions fn2 (number; number or numeric list)
// and fn0 (no arguments) for the test block, as a function library would.
void AddFunctions(QN_Script& engine) {
    int masks[] = {TOKEN_NUMBER, TOKEN_NUMBER | TOKEN_NUMLIST};
    engine.tokenTable->Add(Text("fn2"), 2, TOKEN_KEYWORD, 0, Text(""), TOKEN_NUMBER, 2, masks,
                           Text("libfunctions.so"));
    engine.tokenTable->Add(Text("fn0"), 3, TOKEN_KEYWORD, 0, Text(""), TOKEN_STRING, 0, nullptr,
                           Text("libfunctions.so"));
}

TEST(FunctionArguments, AcceptsArgumentsMatchingTheirMasks) {
    struct Case {
        const char* source;
        const char* dump;
    };
    const Case CASES[] = {
        {"fn2(1, 2);", "fn2(1,2)"},
        {"fn2(a + 1, nl);", "fn2(+(a,1),nl)"},
        {"fn2((1), fn2(2, 3) * 2);", "fn2(1,*(fn2(2,3),2))"},
        {"fn0();", "fn0"},
        {"x = fn0() + 1;", "=(x,+(fn0,1))"},
        // Punctuation tests read the first character only, literal or not.
        {"fn2(1 \",\" 2 \")\";", "fn2(1,2)"},
        // A variable without a type yet (-1) shares a bit with every mask.
        {"fn2(u, u);", "fn2(u,u)"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        AddFunctions(engine);
        engine.varTable->Assign(new QN_Variable(Text("u")));
        EXPECT_EQ(engine.DumpProgram(c.source), std::string(c.dump) + "\r\n");
        EXPECT_TRUE(engine.reports.empty());
    }
}

TEST(FunctionArguments, NodeTakesTheFunctionsValueType) {
    SyntaxEngine engine;
    AddFunctions(engine);
    engine.Start("fn0()");
    TokenTree* tree = engine.BuildTree0(engine.line);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->valueType, TOKEN_STRING);
    EXPECT_EQ(tree->token->kind, TOKEN_KEYWORD);
    delete tree;
}

TEST(FunctionArguments, ReportsMalformedCalls) {
    struct Case {
        const char* source;
        int code;
        int line;
    };
    const Case CASES[] = {
        {"fn2(1);", 9, 1},      // the "," is missing
        {"fn2(1,2,3);", 3, 1},  // one argument too many
        {"fn2(1 2);", 9, 1},
        {"fn2 1;", 0, 1},
        {"fn2(s, 1);", 24, 1},      // a string for a number
        {"fn2(1,\n\nsl);", 24, 3},  // the line counter where it is found
        {"fn2(1, q);", 27, 1},      // a failed argument is not reported again
        {"fn2;", 0, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        AddFunctions(engine);
        QN_List* list = engine.Build(c.source);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0);
        EXPECT_EQ(engine.Only().code, c.code);
        EXPECT_EQ(engine.Only().line, c.line);
    }
}

// With no arguments (a count of 0 or less) the token after "(" is read past
// without a look.
TEST(FunctionArguments, NoArgumentsSkipsOneToken) {
    for (int count : {0, -3}) {
        SCOPED_TRACE(count);
        SyntaxEngine engine;
        engine.Start("g(x) + 1");
        TokenTree* tree = engine.GetFunctionArguments(count, nullptr, engine.line);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(DumpOf(engine, tree), "g");
        EXPECT_EQ(engine.CurrentText(), ")");
        EXPECT_TRUE(engine.reports.empty());
        delete tree;
    }
}

// A null mask array accepts nothing: the first argument is refused.
TEST(FunctionArguments, NullMasksAcceptNoArgument) {
    SyntaxEngine engine;
    engine.Start("g(1, 2)");
    EXPECT_EQ(engine.GetFunctionArguments(2, nullptr, engine.line), nullptr);
    EXPECT_EQ(engine.Only().code, 24);
}

TEST(GetArgument, ChecksTypeAndTerminator) {
    struct Case {
        const char* source;  // starts with the token before the argument
        int type;
        char closing;
        int code;  // -1: accepted
        const char* dump;
    };
    const Case CASES[] = {
        {"(a + 1)", TOKEN_NUMBER, ')', -1, "+(a,1)"},
        {", s,", TOKEN_STRING, ',', -1, "s"},
        {"(nl)", TOKEN_NUMLIST, ')', -1, "nl"},
        {"()", TOKEN_NUMBER, ')', 3, ""},
        {"(s)", TOKEN_NUMBER, ')', 22, ""},
        {"(1)", TOKEN_STRING, ')', 23, ""},
        {"(1)", TOKEN_NUMLIST, ')', 21, ""},
        {"(s)", TOKEN_STRLIST, ')', 21, ""},
        {"(nl)", TOKEN_NUMBER | TOKEN_NUMLIST, ')', 24, ""},  // exact types only
        {"(1)", -1, ')', 24, ""},
        {"(1;", TOKEN_NUMBER, ')', 9, ""},
        {"(1)", TOKEN_NUMBER, ',', 9, ""},
        {"(q)", TOKEN_NUMBER, ')', 27, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        engine.Start(c.source);
        TokenTree* tree = engine.GetArgument(engine.line, c.type, c.closing);
        if (c.code < 0) {
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(DumpOf(engine, tree), c.dump);
            EXPECT_EQ(engine.CurrentText(), std::string(1, c.closing));
            EXPECT_TRUE(engine.reports.empty());
        } else {
            EXPECT_EQ(tree, nullptr);
            EXPECT_EQ(engine.Only().code, c.code);
        }
        delete tree;
    }
}

TEST(GetArgument, ReportsTheLineCounter) {
    SyntaxEngine engine;
    engine.Start("(\n1\n\n)");
    EXPECT_EQ(engine.GetArgument(engine.line, TOKEN_STRING, ')'), nullptr);
    EXPECT_EQ(engine.Only().line, 4);  // the ")" after the argument was read
}

TEST(CheckArrayParam, AcceptsVariablesForListTypes) {
    struct Case {
        const char* source;
        int type;
        int result;
        int code;
    };
    const Case CASES[] = {
        {"nl", TOKEN_NUMLIST, 1, -1},
        {"a", TOKEN_STRLIST, 1, -1},  // the given type decides, not the variable's
        {"sl", TOKEN_NUMLIST | TOKEN_STRLIST, 1, -1},
        {"nl", TOKEN_NUMBER, 0, 21},
        {"\n\n7", TOKEN_NUMLIST, 0, 2},
        {"s + a", TOKEN_NUMLIST, 0, 2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        engine.Start(c.source);
        TokenTree* tree = engine.BuildTree0(engine.line);
        ASSERT_NE(tree, nullptr);
        const int line = tree->token->line;
        EXPECT_EQ(engine.CheckArrayParam(tree, c.type), c.result);
        if (c.result) {
            EXPECT_TRUE(engine.reports.empty());
            delete tree;  // accepted trees stay the caller's
        } else {
            // The rejected tree was released (the sanitizers see a leak or a
            // double release otherwise), and the report names its line.
            EXPECT_EQ(engine.Only().code, c.code);
            EXPECT_EQ(engine.Only().line, line);
        }
    }
}

}  // namespace
}  // namespace qntest
