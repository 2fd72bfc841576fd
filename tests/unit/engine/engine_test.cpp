// The engine object: what a fresh engine holds, the character tests, the
// program text it owns, and what its destruction releases in which order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

using Log = std::vector<std::string>;

// A host block that notes its destruction.
class LoggingBlock : public QN_ScriptBlock {
public:
    // The log is held by reference and written during destruction, so it must outlive the engine
    // that destroys the block.
    LoggingBlock(QN_Script* owner, Log& sink, const char* blockName)
        : QN_ScriptBlock(owner), log(sink), name(blockName) {}
    ~LoggingBlock() override { log.push_back(name); }

private:
    Log& log;
    std::string name;
};

// Writes to the same log as the blocks and lists, so that one sequence shows the order across all
// three kinds.
class LoggingTerminator : public QN_Terminator {
public:
    explicit LoggingTerminator(Log& sink) : log(sink) {}
    ~LoggingTerminator() override { log.push_back("terminator"); }

private:
    Log& log;
};

// A branch list that notes its destruction, to see when a tree goes.
class LoggingList : public QN_List {
public:
    // Integer type, plain style and a growth of 100, the same shape the tests below expect of the
    // engine's program list.
    LoggingList(Log& sink, const char* listName)
        : QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100),
          log(sink),
          name(listName) {}
    ~LoggingList() override { log.push_back(name); }

private:
    Log& log;
    std::string name;
};

// Builds a tree that reports its own end: its branch list is swapped for a logging one, which the
// tree releases when it is destroyed. The original list has to be deleted first, as nothing would
// point to it after the swap.
TokenTree* LoggingTree(Log& log, const char* name) {
    TokenTree* tree = new TokenTree(new TokenInfo(nullptr), nullptr, nullptr);
    delete tree->branches;
    tree->branches = new LoggingList(log, name);
    return tree;
}

// Writes the row straight into the block list instead of calling AddBlock. This also lets a test
// store a null block, which makes an empty slot.
void AddHostBlock(QN_Script& engine, QN_ScriptBlock* block, const char* name) {
    engine.blockList->Add(reinterpret_cast<intptr_t>(block), 0, qntest::Text(name));
}

TEST(EngineObject, FreshEngineIsEmptyAndReady) {
    QN_Script engine(nullptr);
    EXPECT_EQ(engine.errorFlag, 0);
    EXPECT_EQ(engine.literalFlag, 0);
    EXPECT_EQ(engine.declaring, 0);
    EXPECT_EQ(engine.GetProgram(), nullptr);
    EXPECT_EQ(engine.ownerWindow, nullptr);
    EXPECT_EQ(engine.reporter, nullptr);
    EXPECT_EQ(engine.drawer, nullptr);
    EXPECT_EQ(engine.terminator, nullptr);
    EXPECT_EQ(engine.currentToken, nullptr);
    EXPECT_EQ(engine.lineStart, nullptr);
    EXPECT_EQ(engine.scanPosition, nullptr);
    // Pointers are checked with ASSERT before they are followed, because a failed ASSERT ends the
    // test where EXPECT would run on into a null pointer.
    ASSERT_NE(engine.tokenBuffer, nullptr);

    ASSERT_NE(engine.program, nullptr);
    EXPECT_EQ(engine.program->type, QN_LIST_INTEGER);
    EXPECT_EQ(engine.program->count, 0);
    ASSERT_NE(engine.errorMessages, nullptr);
    // 31 messages give the indexes 0 to 30; stopping here on a smaller count keeps the read of
    // strArray[30] inside the array.
    ASSERT_EQ(engine.errorMessages->count, 31);
    EXPECT_STREQ(engine.errorMessages->strArray[0], "Syntax error");
    EXPECT_STREQ(engine.errorMessages->strArray[30], "Expecting quote");

    ASSERT_NE(engine.tokenTable, nullptr);
    // A fresh engine does not know even "="; in these tests such tokens come from a block's
    // Register.
    EXPECT_EQ(engine.tokenTable->Find(qntest::Text("=")), -1);
    ASSERT_NE(engine.varTable, nullptr);
    EXPECT_EQ(engine.varTable->count, 0);
    ASSERT_NE(engine.blockList, nullptr);
    EXPECT_EQ(engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->count, 0);
    ASSERT_NE(engine.heldVariable, nullptr);
    EXPECT_EQ(engine.heldVariable->type, VAR_EMPTY);
    ASSERT_NE(engine.sourceMap, nullptr);
    EXPECT_EQ(engine.sourceMap->GetList(0)->count, 0);
}

TEST(EngineObject, TablesHaveTheirDocumentedShape) {
    QN_Script engine(nullptr);
    // The table's count is its number of columns, here library names and handles; the number of
    // rows is the count of a column.
    ASSERT_EQ(engine.libraryTable->count, 2);
    EXPECT_EQ(engine.libraryTable->GetList(0)->type, QN_LIST_STRING);
    EXPECT_EQ(engine.libraryTable->GetList(0)->style, QN_STYLE_UNIQUE);
    EXPECT_EQ(engine.libraryTable->GetList(1)->type, QN_LIST_INTEGER);
    EXPECT_EQ(engine.functionNames->type, QN_LIST_STRING);
    EXPECT_EQ(engine.functionNames->style, QN_STYLE_UNIQUE);
    for (QN_List* list : {engine.heldVariables, engine.functionIntA, engine.functionIntB,
                          engine.heldIntList, engine.program}) {
        EXPECT_EQ(list->type, QN_LIST_INTEGER);
        EXPECT_EQ(list->style, QN_STYLE_PLAIN);
        EXPECT_EQ(list->growth, 100);
        EXPECT_EQ(list->count, 0);
    }
    EXPECT_EQ(engine.functionIntLists->count, 0);
    EXPECT_EQ(engine.heldLists->count, 0);
    EXPECT_STREQ(engine.delimiters, "@ !,;+-<>/*%^=()[]{}\t\r\n#\"");
    // The escapes for tab, carriage return, line feed and quote are one character each, which
    // gives 20 + 5 = 25 with the "#".
    EXPECT_EQ(std::strlen(engine.delimiters), 25u);
    EXPECT_STREQ(engine.multiDelimiters, "!<>/*=&|");
}

TEST(EngineObject, CharacterTests) {
    struct Case {
        char c;
        int white, delim, multi;
    };
    // The less obvious rows: carriage return and line feed are delimiters but not white space, "&"
    // and "|" are in the second set without being delimiters, and the null character counts as a
    // member of both sets. The last two values are negative where char is signed.
    const Case CASES[] = {
        {' ', 1, 1, 0}, {'\t', 1, 1, 0}, {'\r', 0, 1, 0},   {'\n', 0, 1, 0},   {'a', 0, 0, 0},
        {'Z', 0, 0, 0}, {'7', 0, 0, 0},  {'_', 0, 0, 0},    {'.', 0, 0, 0},    {'@', 0, 1, 0},
        {'#', 0, 1, 0}, {'"', 0, 1, 0},  {'(', 0, 1, 0},    {'&', 0, 0, 1},    {'|', 0, 0, 1},
        {'=', 0, 1, 1}, {'/', 0, 1, 1},  {'!', 0, 1, 1},    {'+', 0, 1, 0},    {'-', 0, 1, 0},
        {';', 0, 1, 0}, {'\0', 0, 1, 1}, {'\x80', 0, 0, 0}, {'\xff', 0, 0, 0},
    };
    QN_Script engine(nullptr);
    for (const Case& c : CASES) {
        // The cast through unsigned char makes a failure at '\xff' show 255 rather than -1.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(engine.IsWhite(c.c), c.white);
        EXPECT_EQ(engine.IsDelim(c.c), c.delim);
        EXPECT_EQ(engine.IsMultiDelim(c.c), c.multi);
    }
}

// Every byte value against the two documented sets, so a set that lost or
// gained a character shows up whichever it is.
TEST(EngineObject, DelimiterSetsCoverExactlyTheirCharacters) {
    const std::string delims("@ !,;+-<>/*%^=()[]{}\t\r\n#\"");
    const std::string multi("!<>/*=&|");
    QN_Script engine(nullptr);
    // Starts at 1 because the engine counts the null character in both sets, as CharacterTests
    // expects, while find on these strings would not find it.
    for (int value = 1; value < 256; ++value) {
        const char c = static_cast<char>(value);
        SCOPED_TRACE(value);
        EXPECT_EQ(engine.IsDelim(c), delims.find(c) != std::string::npos ? 1 : 0);
        EXPECT_EQ(engine.IsMultiDelim(c), multi.find(c) != std::string::npos ? 1 : 0);
    }
}

// The engine owns the text from SetProgram on and frees it with itself
// (the leak checker sees it otherwise).
TEST(EngineObject, SetProgramHandsTheTextOver) {
    QN_Script engine(nullptr);
    // The engine will free this text, so it has to be a heap copy and not the literal itself.
    char* text = QN_StrDup("x = 1;");
    engine.SetProgram(text);
    // Compares addresses, not contents: the engine must keep the very buffer it was given.
    EXPECT_EQ(engine.GetProgram(), text);
    EXPECT_EQ(engine.programText, text);
}

TEST(EngineObject, DestructionReleasesProgramTerminatorThenBlocksInIndexOrder) {
    // Declared outside the inner scope, whose end destroys the engine, so the entries can still be
    // read afterwards.
    Log log;
    {
        QN_Script engine(nullptr);
        AddHostBlock(engine, new LoggingBlock(&engine, log, "block 0"), "first");
        // A null block at index 1 has to be passed over without disturbing the blocks on either
        // side.
        AddHostBlock(engine, nullptr, "empty slot");
        AddHostBlock(engine, new LoggingBlock(&engine, log, "block 2"), "third");
        engine.program->Add(reinterpret_cast<intptr_t>(LoggingTree(log, "statement 0")));
        // The cast picks the integer overload of Add; a bare 0 could equally convert to the const
        // char* one and would not compile.
        engine.program->Add(static_cast<intptr_t>(0));
        engine.program->Add(reinterpret_cast<intptr_t>(LoggingTree(log, "statement 2")));
        engine.SetTerminator(new LoggingTerminator(log));
        // Filling the engine must not release anything, so every later entry stems from its
        // destruction.
        EXPECT_TRUE(log.empty());
    }
    // Five entries for seven items: the null statement and the null block leave no trace.
    const Log expected = {"statement 0", "statement 2", "terminator", "block 0", "block 2"};
    EXPECT_EQ(log, expected);
}

// A block's destructor may still use the engine's block list and tables:
// they are released after it (the block list last of all).
TEST(EngineObject, BlocksSeeTheBlockListWhileTheyAreDestroyed) {
    class CheckingBlock : public QN_ScriptBlock {
    public:
        CheckingBlock(QN_Script* owner, int& seen) : QN_ScriptBlock(owner), rows(seen) {}
        // The result goes out through a reference because the block no longer exists when the test
        // looks at it.
        ~CheckingBlock() override { rows = engine->blockList->GetList(BLOCK_COLUMN_NAME)->count; }

    private:
        int& rows;
    };
    // -1 tells a destructor that did not run from one that found an empty list.
    int rows = -1;
    {
        QN_Script engine(nullptr);
        AddHostBlock(engine, new CheckingBlock(&engine, rows), "checking");
    }
    // The block still sees its own row, so rows are not removed before the blocks are destroyed.
    EXPECT_EQ(rows, 1);
}

// A block destructor that reports still reaches the host's reporter with
// the right message, though the engine's tables are already released.
TEST(EngineObject, BlockMayReportWhileTheEngineIsDestroyed) {
    class ReportingBlock : public QN_ScriptBlock {
    public:
        explicit ReportingBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
        ~ReportingBlock() override { engine->ErrorReport(27, 0, 3, qntest::Text("late")); }
    };
    // Outlives the engine, since the report arrives while the engine is being destroyed.
    qntest::RecordingReporter reporter;
    {
        QN_Script engine(nullptr);
        engine.reporter = &reporter;
        // Gives the engine a file name it would have to lose: the expected report has nothing
        // after "file: " because the source map is already released by then.
        engine.sourceMap->Push(qntest::Text("/p/main.qn"), 0);
        AddHostBlock(engine, new ReportingBlock(&engine), "reporting");
    }
    ASSERT_EQ(reporter.texts.size(), 1u);
    // Code 27 still yields its message text, so the messages must remain usable until the blocks
    // are gone.
    EXPECT_EQ(reporter.texts[0], "file: \r\nline: 3, Undefined variable\r\nlate\r\n======\r\n");
}

// Script code may still call into a function library after its engine is
// gone, so the engine forgets its libraries without unloading them.
TEST(EngineObject, FunctionLibrariesStayLoaded) {
    const std::string path = qntest::PluginPath("no_create_block");
    // Without this, a library left loaded by something else would let the final check pass
    // whatever the engine did.
    ASSERT_FALSE(qntest::IsLibraryLoaded(path)) << "loaded before the test";
    {
        QN_Script engine(nullptr);
        HINSTANCE library = QN_Platform::OpenLibrary(path.c_str());
        ASSERT_NE(library, nullptr);
        // Name and handle go into the two columns at the same index, so together they form one
        // row.
        engine.libraryTable->GetList(0)->Add(path.c_str());
        engine.libraryTable->GetList(1)->Add(reinterpret_cast<intptr_t>(library));
    }
    EXPECT_TRUE(qntest::IsLibraryLoaded(path));
    // Puts the loader back as it was, so that the check at the start also holds if the test is
    // repeated in this process.
    qntest::ReleaseLibrary(path);  // the one the engine left
}

}  // namespace
