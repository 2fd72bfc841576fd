// Block registry: the base block's answers, the QN_BlockList table, host and
// library blocks, the library loader's three failures and the order in which
// a dying engine releases its blocks and their libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

using qntest::MessageCapture;
using qntest::PluginPath;
using qntest::RecordingEngine;
using qntest::Text;

// What the blocks and the test plug-in tell about their end, in order.
std::vector<std::string> events;

// The plug-in's log hook is a plain function pointer with no context argument, so the events have
// to go to a global list. Host blocks log through the same function, which puts both kinds into
// one sequence.
void RecordEvent(const char* event) { events.emplace_back(event); }

// These types have to match the functions the test plug-in exports, because a symbol's address
// carries no type that could be checked.
typedef void (*TestLogHook)(const char*);
typedef void (*SetTestLogProc)(TestLogHook);
typedef int (*CreatedBlocksProc)();

// A host block that claims a chosen set of kinds, remembers the registry
// size it saw in Register and logs its destruction.
class HostBlock : public QN_ScriptBlock {
public:
    HostBlock(QN_Script* owner, std::vector<int> claimedKinds)
        : QN_ScriptBlock(owner), claimed(std::move(claimedKinds)) {}
    ~HostBlock() override { RecordEvent("host block destroyed"); }
    // Records the list's size at the moment of the call. If the block is not yet listed, that size
    // is the index it is about to get.
    void Register(QN_Script* owner) override {
        ++registrations;
        indexAtRegister = owner->blockList->GetList(BLOCK_COLUMN_BLOCK)->count;
    }
    int CanProcess(int kind) override {
        for (int k : claimed)
            if (k == kind) return 1;
        return 0;
    }
    std::vector<int> claimed;
    int registrations = 0;
    // Stays -1 if Register is never called, which no real list size can be.
    int indexAtRegister = -1;
};

int BlockCount(QN_Script& engine) { return engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->count; }

// The handle column holds the library handle as an integer; 0 marks a block that came from the
// host and not from a library.
intptr_t HandleOf(QN_Script& engine, int index) {
    return engine.blockList->GetList(BLOCK_COLUMN_HANDLE)->intArray[index];
}

// Whether the loader holds the library now, without loading it.
bool IsLoaded(const std::string& path) { return qntest::IsLibraryLoaded(path); }

// Turns the stored integer back into a handle and looks the symbol up in that very library. A
// missing symbol gives a null Proc, so callers check it before the call unless an earlier test has
// shown that it is there.
template <typename Proc>
Proc SymbolOf(QN_Script& engine, int index, const char* name) {
    void* address =
        QN_Platform::FindSymbol(reinterpret_cast<HINSTANCE>(HandleOf(engine, index)), name);
    return reinterpret_cast<Proc>(address);
}

TEST(ScriptBlockTest, BaseAnswersLetEveryStepGoOn) {
    RecordingEngine engine;
    QN_ScriptBlock block(&engine);
    EXPECT_EQ(block.engine, &engine);
    EXPECT_EQ(block.userData1, 0);
    EXPECT_EQ(block.userData2, 0);
    // Index and line start at values other than zero, so that a base method that reset or advanced
    // them would be noticed.
    int index = 3;
    int line = 9;
    QN_Variable result;
    // The base block returns 1 for "go on" and must leave the index and the result alone; a 0 here
    // would stop a script as soon as a block did not override the step.
    EXPECT_EQ(block.ProcessFunction(nullptr, index, result), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(result.type, VAR_EMPTY);
    EXPECT_EQ(block.Preprocess(engine.program), 1);
    EXPECT_EQ(block.VerifyTree(engine.program), 1);
    for (int kind : {TOKEN_VARIABLE, TOKEN_NUMBER, TOKEN_STRING, TOKEN_KEYWORD, TOKEN_FUNCCALL}) {
        EXPECT_EQ(block.CanProcess(kind), 0) << kind;
    }
    EXPECT_EQ(block.Parse(line), nullptr);
    EXPECT_EQ(line, 9);
    // The base Register adds no keywords, so the token table is still empty afterwards.
    block.Register(&engine);
    EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_TEXT)->count, 0);
    EXPECT_TRUE(engine.reports.empty());
}

TEST(BlockListTest, ThreeParallelColumnsAndFindByName) {
    QN_BlockList list;
    ASSERT_EQ(list.count, 3);
    const QN_LIST_TYPE types[] = {QN_LIST_INTEGER, QN_LIST_INTEGER, QN_LIST_STRING};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetList(i)->type, types[i]) << i;
        EXPECT_EQ(list.GetList(i)->style, QN_STYLE_PLAIN) << i;
        EXPECT_EQ(list.GetList(i)->growth, 100) << i;
        EXPECT_EQ(list.GetList(i)->count, 0) << i;
    }
    // "alpha" is added twice on purpose: the list accepts duplicate names, and Find returns the
    // first, row 0. The search is case-sensitive, and both an empty and a null name give -1.
    list.Add(11, 0, Text("alpha"));
    list.Add(22, 5, Text("beta"));
    list.Add(33, 0, Text("alpha"));
    EXPECT_EQ(list.GetList(BLOCK_COLUMN_BLOCK)->intArray[1], 22);
    EXPECT_EQ(list.GetList(BLOCK_COLUMN_HANDLE)->intArray[1], 5);
    EXPECT_STREQ(list.GetList(BLOCK_COLUMN_NAME)->strArray[1], "beta");
    EXPECT_EQ(list.Find(Text("alpha")), 0);
    EXPECT_EQ(list.Find(Text("beta")), 1);
    EXPECT_EQ(list.Find(Text("Alpha")), -1);
    EXPECT_EQ(list.Find(Text("")), -1);
    EXPECT_EQ(list.Find(nullptr), -1);
}

TEST(BlockRegistryTest, HostBlocksRegisterBeforeTheyAreListed) {
    RecordingEngine engine;
    // The blocks are made with new because the engine takes them over and destroys them with
    // itself.
    auto* first = new HostBlock(&engine, {});
    auto* second = new HostBlock(&engine, {});
    engine.AddBlock(first, 0, Text("first"));
    engine.AddBlock(second, 0, Text("second"));
    ASSERT_EQ(BlockCount(engine), 2);
    // Register runs before the row is added, so the first block sees 0 entries and the second 1,
    // each its own future index. Adding the row first would shift these to 1 and 2, and keywords
    // registered with that number would point to the wrong block.
    EXPECT_EQ(first->indexAtRegister, 0);
    EXPECT_EQ(second->indexAtRegister, 1);
    EXPECT_EQ(first->registrations, 1);
    EXPECT_EQ(second->registrations, 1);
    EXPECT_EQ(engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->intArray[1],
              reinterpret_cast<intptr_t>(second));
    EXPECT_EQ(engine.blockList->Find(Text("second")), 1);
    EXPECT_EQ(engine.errorFlag, 0);
}

TEST(BlockRegistryTest, NullHostBlockIsReportedAndNotListed) {
    RecordingEngine engine;
    engine.AddBlock(nullptr, 0, Text("nothing"));
    EXPECT_EQ(BlockCount(engine), 0);
    // Code 24 is "Wrong argument type", and line -1 says that no script line is to blame. Unlike a
    // failed library load, this goes through ErrorReport and sets errorFlag.
    EXPECT_EQ(engine.Only().code, 24);
    EXPECT_EQ(engine.Only().line, -1);
    EXPECT_FALSE(engine.Only().text.empty());
    EXPECT_EQ(engine.errorFlag, 1);
}

TEST(BlockRegistryTest, CanProcessAsksBlocksInIndexOrder) {
    RecordingEngine engine;
    for (int kind :
         {int(TOKEN_VARIABLE), int(TOKEN_NUMBER), int(TOKEN_KEYWORD), int(TOKEN_FUNCCALL), -1}) {
        EXPECT_EQ(engine.CanProcess(kind), -1) << "no blocks, kind " << kind;
    }
    // The blocks get the indexes 0, 1 and 2. Both "low" and "high" claim TOKEN_NUMBER, so the
    // answer 1 shows that the first claimant wins, while TOKEN_VARIABLE passes over two refusals
    // to reach 2. A kind that nobody claims gives -1.
    engine.AddBlock(new HostBlock(&engine, {}), 0, Text("silent"));
    engine.AddBlock(new HostBlock(&engine, {TOKEN_NUMBER, TOKEN_STRING}), 0, Text("low"));
    engine.AddBlock(new HostBlock(&engine, {TOKEN_NUMBER, TOKEN_VARIABLE}), 0, Text("high"));
    struct Case {
        int kind;
        int block;
    };
    const Case CASES[] = {
        {TOKEN_NUMBER, 1}, {TOKEN_STRING, 1}, {TOKEN_VARIABLE, 2}, {TOKEN_FUNCCALL, -1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(engine.CanProcess(c.kind), c.block);
    }
}

TEST(BlockRegistryTest, LibraryBlockIsLoadedOnceAndRegistersItsKeywords) {
    const std::string path = PluginPath("test_block");
    MessageCapture boxes;
    RecordingEngine engine;
    // The host block takes index 0, so the library block's index 1 cannot be mistaken for a
    // default of zero in the checks below.
    engine.AddBlock(new HostBlock(&engine, {}), 0, Text("host"));
    QN_ScriptBlock* block = engine.AddBlock(Text(path));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->engine, &engine);
    // The second call finds the file name in the list and returns the same block. The plug-in's
    // own counter, read below, confirms that CreateBlock did not run again.
    EXPECT_EQ(engine.AddBlock(Text(path)), block);
    ASSERT_EQ(BlockCount(engine), 2);
    EXPECT_STREQ(engine.blockList->GetList(BLOCK_COLUMN_NAME)->strArray[1], path.c_str());
    EXPECT_NE(HandleOf(engine, 1), 0);
    auto created = SymbolOf<CreatedBlocksProc>(engine, 1, "CreatedBlocks");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created(), 1);
    // Registered once, with the index the block has in the list.
    EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_TEXT)->count, 2);
    for (const char* keyword : {"probe", "probe_end"}) {
        const int row = engine.tokenTable->Find(Text(keyword));
        ASSERT_GE(row, 0) << keyword;
        // The keyword's row stores the index of its block, which is how the engine gets from a
        // token to the block that handles it.
        EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_BLOCK)->intArray[row], 1) << keyword;
        EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_KIND)->intArray[row], TOKEN_KEYWORD);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(engine.errorFlag, 0);
}

// The name is the file name as passed: another spelling of the same file is
// another block, on a second reference to the same library.
TEST(BlockRegistryTest, OtherSpellingOfTheFileLoadsItAgain) {
    const std::string path = PluginPath("test_block");
    // The extra "/./" leads to the same file but differs as text, and Find compares only the text.
    const std::string other = std::string(QN_TEST_PLUGIN_DIR) + "/./libtest_block.so";
    RecordingEngine engine;
    QN_ScriptBlock* first = engine.AddBlock(Text(path));
    QN_ScriptBlock* second = engine.AddBlock(Text(other));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(BlockCount(engine), 2);
    // The count of 2 shows that both blocks came from one loaded library sharing its counter; a
    // separate copy would have counted 1.
    EXPECT_EQ(SymbolOf<CreatedBlocksProc>(engine, 1, "CreatedBlocks")(), 2);
}

TEST(BlockRegistryTest, HostBlockNamedLikeTheFileWins) {
    const std::string path = PluginPath("test_block");
    // Checks the starting point: if the library were already loaded here, the last check could not
    // tell whether AddBlock had opened it.
    ASSERT_FALSE(IsLoaded(path));
    RecordingEngine engine;
    auto* host = new HostBlock(&engine, {});
    engine.AddBlock(host, 0, Text(path));
    // The name is looked up in the list before any library is opened, so the host's block is
    // returned and the file is never touched.
    EXPECT_EQ(engine.AddBlock(Text(path)), host);
    EXPECT_EQ(BlockCount(engine), 1);
    EXPECT_EQ(host->registrations, 1);
    EXPECT_FALSE(IsLoaded(path));
}

TEST(BlockRegistryTest, LibraryFailuresShowTheirBoxAndLeaveTheEngineClean) {
    struct Case {
        std::string fileName;
        const char* box;
        bool exists;  // a real library, which must be released again
    };
    const Case CASES[] = {
        {PluginPath("no_such_plugin"), "Unable to load DLL", false},
        {"", "Unable to load DLL", false},
        {PluginPath("no_create_block"), "Unable to load function 'CreateBlock'", true},
        {PluginPath("null_create_block"), "Function 'CreateBlock' returned no block", true},
    };
    // Every failure gives null and one box with the file name as its caption. Its style is 0 and
    // not the 16 of an error report, because these failures bypass ErrorReport: errorFlag stays 0
    // and the engine can go on.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.fileName);
        MessageCapture boxes;
        RecordingEngine engine;
        EXPECT_EQ(engine.AddBlock(Text(c.fileName)), nullptr);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.box);
        EXPECT_EQ(boxes.boxes[0].caption, c.fileName);
        EXPECT_EQ(boxes.boxes[0].style, 0u);
        EXPECT_EQ(BlockCount(engine), 0);
        EXPECT_EQ(engine.errorFlag, 0);
        EXPECT_TRUE(engine.reports.empty());
        if (c.exists) {
            // The last two files do load before they fail, so the loader has to close them again
            // itself, as no list entry keeps their handle.
            EXPECT_FALSE(IsLoaded(c.fileName)) << "the library must be released";
        }
    }
}

// CreateBlock registered a helper block from the library's code, then gave
// up: the library must stay until the engine has destroyed the helper.
TEST(BlockRegistryTest, LibraryOutlastsTheBlocksAFailedCreateBlockLeftBehind) {
    // The inner scope ends the engine's life before the last check, which can then tell whether
    // the library was released along with it.
    const std::string path = PluginPath("partial_create_block");
    {
        MessageCapture boxes;
        RecordingEngine engine;
        EXPECT_EQ(engine.AddBlock(Text(path)), nullptr);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Function 'CreateBlock' returned no block");
        ASSERT_EQ(BlockCount(engine), 1);
        // The one listed block is the helper, under a name of its own, so a later AddBlock with
        // this path would not find it. Its row carries the library's handle, which is what lets
        // the engine release the library later.
        EXPECT_EQ(engine.blockList->Find(Text(path)), -1);
        EXPECT_NE(HandleOf(engine, 0), 0);
        EXPECT_TRUE(IsLoaded(path));
        // The helper at index 0 answers with code from the library, so this call works only while
        // the library is still loaded.
        EXPECT_EQ(engine.CanProcess(TOKEN_NUMBER), 0);
        EXPECT_EQ(engine.errorFlag, 0);
    }
    EXPECT_FALSE(IsLoaded(path));
}

TEST(BlockRegistryTest, NullFileNameIsALoadFailure) {
    MessageCapture boxes;
    RecordingEngine engine;
    // A null name has to end like a file that cannot be loaded, with one box and no error state,
    // whereas a null host block is reported as an error.
    EXPECT_EQ(engine.AddBlock(static_cast<char*>(nullptr)), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to load DLL");
    EXPECT_EQ(engine.errorFlag, 0);
}

TEST(BlockRegistryTest, EngineDestroysEachBlockBeforeUnloadingItsLibrary) {
    const std::string path = PluginPath("test_block");
    // Blocks destroyed in earlier tests log to the same list, so it has to be emptied before the
    // sequence is compared.
    events.clear();
    {
        RecordingEngine engine;
        engine.AddBlock(new HostBlock(&engine, {}), 0, Text("host"));
        ASSERT_NE(engine.AddBlock(Text(path)), nullptr);
        auto setLog = SymbolOf<SetTestLogProc>(engine, 1, "SetTestLog");
        ASSERT_NE(setLog, nullptr);
        // The hook has to be set while the engine lives, since the events of interest happen when
        // the scope closes.
        setLog(&RecordEvent);
        EXPECT_TRUE(IsLoaded(path));
    }
    // The library block's destructor is code inside the library, so unloading first would leave
    // the engine calling into unmapped memory. Comparing the whole list also rules out a block
    // destroyed twice or a missing unload.
    const std::vector<std::string> expected = {"host block destroyed", "library block destroyed",
                                               "library unloaded"};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(IsLoaded(path));
    events.clear();
}

}  // namespace
