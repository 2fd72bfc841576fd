// The statement loop (Compile), the tree dump (PrintTree) and DeleteTreeList.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SyntaxFixture.h"

namespace qntest {
namespace {

// Counts its polls and answers 1 from poll number breakAt (1-based) on.
class CountingTerminator : public QN_Terminator {
public:
    CountingTerminator(int* counter, int breakAt) : polls(counter), breakPoll(breakAt) {}
    int Terminate() override { return ++*polls >= breakPoll ? 1 : 0; }

private:
    int* polls;
    int breakPoll;
};

std::string Statements(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "a;\n";
    return text;
}

TEST(Compile, SplitsTheTextIntoStatements) {
    struct Case {
        const char* source;
        const char* dump;
    };
    const Case CASES[] = {
        {"", ""},
        {"  \n\n\t \r\n", ""},
        {"a", ""},  // the last token reaches the end of the text: read, not parsed
        {"a;", "a\r\n"},
        {"x = a;\ny = b + 2", "=(x,a)\r\n=(y,+(b,2))\r\n"},
        {"a; b", "a\r\n"},
        {"a;b;c;", "a\r\nb\r\nc\r\n"},
        {"s = \"a,b\";", "=(s,\"a,b\")\r\n"},
        // A comment is a statement of its own; its text is what it holds.
        {"x = 1; // note\ny = 2;", "=(x,1)\r\n note\r\n=(y,2)\r\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        EXPECT_EQ(engine.DumpProgram(c.source), c.dump);
        EXPECT_TRUE(engine.reports.empty());
    }
}

TEST(Compile, KeepsTheStatementsBeforeAFailure) {
    SyntaxEngine engine;
    QN_List* list = engine.Build("a;\nb;\nq + 1;\nc;");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DumpOf(engine, list), "a\r\nb\r\n");
    EXPECT_EQ(engine.Only().code, 27);
    EXPECT_EQ(engine.Only().line, 3);
    EXPECT_EQ(engine.errorFlag, 1);
}

TEST(Compile, TextBecomesTheProgramText) {
    SyntaxEngine engine;
    char* text = QN_StrDup("a;");
    QN_List* list = engine.Compile(text);
    EXPECT_EQ(engine.GetProgram(), text);
    ASSERT_NE(list, nullptr);
    auto* tree = reinterpret_cast<TokenTree*>(list->intArray[0]);
    EXPECT_EQ(tree->token->lineStart, text);
    engine.DeleteTreeList(list);
}

TEST(Compile, PollsTheTerminatorEveryHundredStatements) {
    struct Case {
        int statements;
        int breakAt;  // poll that answers 1; 0 for never
        int polls;
        int errorLine;  // of error 5; 0 for none
    };
    const Case CASES[] = {
        // The read that finds the end of the text counts as a statement start.
        {0, 0, 1, 0},   {1, 0, 1, 0},   {99, 0, 1, 0},    {100, 0, 2, 0},
        {250, 0, 3, 0}, {250, 1, 1, 1}, {250, 2, 2, 100}, {250, 3, 3, 200},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.statements << " statements, break at " << c.breakAt);
        SyntaxEngine engine;
        int polls = 0;
        engine.SetTerminator(new CountingTerminator(&polls, c.breakAt ? c.breakAt : 1 << 30));
        QN_List* list = engine.Build(Statements(c.statements));
        EXPECT_EQ(polls, c.polls);
        if (c.errorLine) {
            EXPECT_EQ(list, nullptr);  // the trees built so far were released
            EXPECT_EQ(engine.Only().code, 5);
            EXPECT_EQ(engine.Only().line, c.errorLine);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->count, c.statements);
            EXPECT_TRUE(engine.reports.empty());
        }
    }
}

TEST(Compile, WithErrorFlagSetReturnsAnEmptyListAtOnce) {
    SyntaxEngine engine;
    int polls = 0;
    engine.SetTerminator(new CountingTerminator(&polls, 1));
    engine.errorFlag = 1;
    QN_List* list = engine.Build("a; b;");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(polls, 0);
    EXPECT_TRUE(engine.reports.empty());
}

// A block that gives up without a report: "silent" parses to null.
class SilentBlock : public QN_ScriptBlock {
public:
    explicit SilentBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    void Register(QN_Script* owner) override {
        const int index = owner->blockList->GetList(BLOCK_COLUMN_BLOCK)->count;
        owner->tokenTable->Add(Text("silent"), 20, TOKEN_KEYWORD, index, Text(""), -1, 0, nullptr,
                               Text(""));
    }
    TokenTree* Parse(int&) override { return nullptr; }
};

TEST(Compile, BlockFailingSilentlyIsReported) {
    SyntaxEngine engine;
    engine.AddBlock(new SilentBlock(&engine), 0, Text("silent"));
    QN_List* list = engine.Build("a;\n\nb + silent;\nc;");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DumpOf(engine, list), "a\r\n");
    EXPECT_EQ(engine.Only().code, 0);
    EXPECT_EQ(engine.Only().line, 3);
    EXPECT_EQ(engine.errorFlag, 1);
}

TEST(Compile, NullTextGivesAnEmptyList) {
    SyntaxEngine engine;
    QN_List* list = engine.Compile(nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    EXPECT_TRUE(engine.reports.empty());
    engine.DeleteTreeList(list);
}

TEST(PrintTree, WritesPrefixNotation) {
    struct Case {
        const char* source;
        const char* dump;
    };
    const Case CASES[] = {
        {"x = y + 2;", "=(x,+(y,2))\r\n"},
        {"-a;", "-(a)\r\n"},
        {"\"ab\";", "\"ab\"\r\n"},
        {"\"a\\\"b\\nc\";", "\"a\"b\nc\"\r\n"},  // contents written as stored
        {"f(\"\", 3.0e1, g());", "f(\"\",3.0e1,g)\r\n"},
        {"a; b; c;", "a\r\nb\r\nc\r\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.source);
        SyntaxEngine engine;
        EXPECT_EQ(engine.DumpProgram(c.source), c.dump);
    }
}

TEST(PrintTree, NullsWriteNothing) {
    SyntaxEngine engine;
    QN_List empty(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(DumpOf(engine, &empty), "");
    EXPECT_EQ(DumpOf<QN_List>(engine, nullptr), "");
    EXPECT_EQ(DumpOf<TokenTree>(engine, nullptr), "");
    engine.PrintTree(static_cast<TokenTree*>(nullptr), nullptr);
    engine.PrintTree(&empty, nullptr);

    // A node a block made with a null branch and a node without a token.
    TokenInfo op(nullptr);
    op.text = QN_StrDup("op");
    TokenTree node(op.Clone(), nullptr, nullptr);
    node.AddBranch(nullptr);
    node.AddBranch(new TokenTree());
    EXPECT_EQ(DumpOf(engine, &node), "op(,)");
}

TEST(DeleteTreeList, ReleasesTreesAndSkipsNulls) {
    SyntaxEngine engine;
    QN_List* list = engine.Compile(QN_StrDup("a + b; c * (x - y);"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    list->Add(static_cast<intptr_t>(0));
    engine.DeleteTreeList(list);  // the sanitizers report what is left or freed twice
    engine.DeleteTreeList(nullptr);
    EXPECT_TRUE(engine.reports.empty());
}

}  // namespace
}  // namespace qntest
