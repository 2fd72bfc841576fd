// Function libraries: LoadDll's cache, the token-table rows Plugin makes,
// and how each broken library is refused, using real shared libraries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "loading_support.h"
#include "qnscript.h"

namespace {

using qntest::PluginPath;
using qntest::RecordingEngine;
using qntest::Text;

// List 0 of the library table holds each library's path and list 1 its handle as an integer. The
// two are parallel: the same index in both means the same library, so they have to grow and shrink
// together.
QN_List* LibraryNames(QN_Script& engine) { return engine.libraryTable->GetList(0); }
QN_List* LibraryHandles(QN_Script& engine) { return engine.libraryTable->GetList(1); }

// Rows of the token table whose text is name, in table order.
std::vector<int> RowsOf(QN_Script& engine, const std::string& name) {
    std::vector<int> rows;
    // A name entered twice yields two rows, so the size of the result tells how often a function
    // was entered.
    QN_List* texts = engine.tokenTable->GetList(TOKEN_COLUMN_TEXT);
    for (int i = 0; i < texts->count; i++)
        if (name == texts->strArray[i]) rows.push_back(i);
    return rows;
}

// Reads the integer view of a column, whose cells are wide enough for a pointer; text columns such
// as TOKEN_COLUMN_CLOSING are read through strArray instead. The row is not range-checked, so take
// it from RowsOf.
intptr_t Column(QN_Script& engine, int column, int row) {
    return engine.tokenTable->GetList(column)->intArray[row];
}

std::vector<intptr_t> MasksAt(QN_Script& engine, int row) {
    // The cell holds the address of a list, with 0 for no list. Both a missing and an empty list
    // come back as an empty vector, so this helper cannot tell them apart.
    auto* masks = reinterpret_cast<QN_List*>(Column(engine, TOKEN_COLUMN_ARGTYPES, row));
    if (!masks) return {};
    // Copied into a vector so that a comparison with Expected::masks checks length and values at
    // once.
    return std::vector<intptr_t>(masks->intArray, masks->intArray + masks->count);
}

struct Expected {
    const char* name;
    int valueType;
    // One mask per parameter, with the accepted kinds joined by OR: max2 has two masks of one kind
    // each, count a single mask that admits three kinds.
    std::vector<intptr_t> masks;
};

// What test_functions describes, in its order.
const Expected TEST_FUNCTIONS[] = {
    {"sqr", TOKEN_NUMBER, {TOKEN_NUMBER}},
    {"max2", TOKEN_NUMBER, {TOKEN_NUMBER, TOKEN_NUMBER}},
    {"hypot2", TOKEN_NUMBER, {TOKEN_NUMBER, TOKEN_NUMBER}},
    {"count", TOKEN_NUMBER, {TOKEN_STRING | TOKEN_NUMLIST | TOKEN_STRLIST}},
};

// Two blocks, so "the block registered last" is index 1, not the only one.
void AddTwoBlocks(QN_Script& engine) {
    qntest::AddTestBlocks(engine);
    engine.AddBlock(new QN_ScriptBlock(&engine), 0, Text("second"));
}

TEST(FunctionLibraryTest, EntersEachFunctionAsKeywordOfTheLastBlock) {
    RecordingEngine engine;
    AddTwoBlocks(engine);
    std::string library = PluginPath("test_functions");
    ASSERT_EQ(engine.Plugin(Text(library), 3), 1);
    EXPECT_TRUE(engine.reports.empty());

    for (int i = 0; i < 4; i++) {
        const Expected& f = TEST_FUNCTIONS[i];
        SCOPED_TRACE(f.name);
        std::vector<int> rows = RowsOf(engine, f.name);
        // Must hold before rows[0] is read; being an ASSERT, it ends the whole test and not just
        // this round of the loop.
        ASSERT_EQ(rows.size(), 1u);
        int row = rows[0];
        // The identifier is the function's position in the library, so the order of TEST_FUNCTIONS
        // matters: hypot2 stands third and must have 2.
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_ID, row), i);
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_KIND, row), TOKEN_KEYWORD);
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_BLOCK, row), 1);
        // EXPECT_STREQ tells a null pointer from an empty string, so the cell has to hold a real
        // empty string.
        EXPECT_STREQ(engine.tokenTable->GetList(TOKEN_COLUMN_CLOSING)->strArray[row], "");
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_VALUETYPE, row), f.valueType);
        EXPECT_EQ(MasksAt(engine, row), f.masks);
        EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_LIBRARY)->strArray[row], library);
    }
}

TEST(FunctionLibraryTest, SecondPluginLoadsOnceAndEntersFunctionsAgain) {
    RecordingEngine engine;
    AddTwoBlocks(engine);
    std::string library = PluginPath("test_functions");
    ASSERT_EQ(engine.Plugin(Text(library), 1), 1);
    // Taken between the two Plugin calls, so the comparison below shows that the second call did
    // not replace the handle.
    HINSTANCE first = engine.LoadDll(Text(library), 1);
    ASSERT_EQ(engine.Plugin(Text(library), 2), 1);

    EXPECT_EQ(LibraryNames(engine)->count, 1);
    EXPECT_EQ(LibraryHandles(engine)->count, 1);
    EXPECT_EQ(engine.LoadDll(Text(library), 3), first);
    std::vector<int> rows = RowsOf(engine, "max2");
    // Only the loading is shared: each Plugin call enters the functions anew, giving one library
    // row but two rows for max2.
    ASSERT_EQ(rows.size(), 2u);
    for (int row : rows) {
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_ID, row), 1);
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_BLOCK, row), 1);
    }
    EXPECT_TRUE(engine.reports.empty());
}

// The same library named by #plugin lines in two files of one program.
TEST(FunctionLibraryTest, PluginLinesInTwoFilesLoadOnce) {
    qntest::ScratchDir dir;
    std::string library = PluginPath("test_functions");
    std::string b = dir.Write("b", "#plugin \"" + library + "\"\n");
    // File b is written first because its path goes into this text. The library is therefore named
    // once in a itself and once more through the include.
    std::string a = dir.Write("a", "#plugin \"" + library + "\"\n#include \"" + b + "\"\n");
    RecordingEngine engine;
    AddTwoBlocks(engine);
    // Preprocessor needs a stream for its output; the text is not examined here, and the temporary
    // file vanishes when closed.
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    int line = 0;
    EXPECT_EQ(engine.Preprocessor(out, line, Text(a)), 1);
    std::fclose(out);
    EXPECT_TRUE(engine.reports.empty());
    EXPECT_EQ(LibraryNames(engine)->count, 1);
    for (const Expected& f : TEST_FUNCTIONS) {
        SCOPED_TRACE(f.name);
        std::vector<int> rows = RowsOf(engine, f.name);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(Column(engine, TOKEN_COLUMN_BLOCK, rows[0]),
                  Column(engine, TOKEN_COLUMN_BLOCK, rows[1]));
    }
}

// A block reaches a loaded library's own exports through LoadDll's handle.
TEST(FunctionLibraryTest, LoadDllHandsBlocksTheLoadedLibrary) {
    RecordingEngine engine;
    qntest::AddTestBlocks(engine);
    std::string library = PluginPath("test_functions");
    ASSERT_EQ(engine.Plugin(Text(library), 1), 1);
    HINSTANCE handle = engine.LoadDll(Text(library), 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(handle), LibraryHandles(engine)->intArray[0]);
    using Call = double (*)(int, const double*);
    // The cast is unchecked, so Call must match the signature the library exports.
    auto call = reinterpret_cast<Call>(QN_Platform::FindSymbol(handle, "CallNumeric"));
    ASSERT_NE(call, nullptr);
    const double args[] = {3.0, 4.0};
    // The first argument picks the function by its index: 0 is sqr, giving 3 * 3 = 9, and 2 is
    // hypot2, giving the root of 9 + 16, which is 5.
    EXPECT_EQ(call(0, args), 9.0);
    EXPECT_EQ(call(2, args), 5.0);
}

TEST(FunctionLibraryTest, EmptyLibraryLoadsAndStays) {
    RecordingEngine engine;
    qntest::AddTestBlocks(engine);
    // Counted after the blocks are added, so that rows they may bring along are not mistaken for
    // functions of the library.
    int rowsBefore = engine.tokenTable->GetList(TOKEN_COLUMN_TEXT)->count;
    std::string library = PluginPath("fn_zero_functions");
    EXPECT_EQ(engine.Plugin(Text(library), 4), 1);
    EXPECT_TRUE(engine.reports.empty());
    EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_TEXT)->count, rowsBefore);
    // Find gives the index of the name, so 0 means the library sits in the first row.
    EXPECT_EQ(LibraryNames(engine)->Find(library.c_str()), 0);
}

// Without a block the functions would belong to block -1, which names no
// block: nothing is entered, and the sound library stays loaded.
TEST(FunctionLibraryTest, PluginWithoutBlockIsRefused) {
    RecordingEngine engine;
    std::string library = PluginPath("test_functions");
    EXPECT_EQ(engine.Plugin(Text(library), 6), 0);
    const qntest::Report& report = engine.Only();
    EXPECT_EQ(report.code, 8);
    EXPECT_EQ(report.line, 6);
    EXPECT_EQ(report.text, library);
    EXPECT_EQ(engine.tokenTable->GetList(TOKEN_COLUMN_TEXT)->count, 0);
    EXPECT_EQ(LibraryNames(engine)->Find(library.c_str()), 0);
}

TEST(FunctionLibraryTest, BrokenLibrariesAreRefused) {
    // A marker is needed because the path is known only at run time. It cannot be the empty
    // string, which is itself an expected text in the silent case.
    const std::string PATH = "<path>";
    struct Case {
        const char* library;  // built into lib/, or a file that does not exist
        int code;
        std::string text;  // PATH stands for the library's path
        bool staysInTable;
        bool soundEntered;  // function 0, described before the fault
    };
    const Case CASES[] = {
        {"no_such_library", 7, PATH, false, false},
        {"fn_no_count", 8, "GetNumOfFunctions", false, false},
        {"fn_no_info", 8, "GetFunctionInfo", false, false},
        {"fn_info_fails", 8, "refused", false, true},
        // No name written: the text is the cleared buffer, not function 0's name.
        {"fn_info_fails_silently", 8, "", false, true},
        {"fn_too_many_args", 8, "wide", false, true},
        {"fn_negative_args", 8, "negative", false, true},
        {"fn_unterminated_name", 8, std::string(99, 'n'), false, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.library);
        // A new engine for each case, since a failure sets errorFlag and would carry over into the
        // next one.
        RecordingEngine engine;
        qntest::AddTestBlocks(engine);
        std::string library = PluginPath(c.library);
        EXPECT_EQ(engine.Plugin(Text(library), 12), 0);
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(report.offset, 0);
        EXPECT_EQ(report.line, 12);
        EXPECT_EQ(report.text, c.text == PATH ? library : c.text);
        EXPECT_EQ(engine.errorFlag, 1);
        EXPECT_EQ(LibraryNames(engine)->Find(library.c_str()) >= 0, c.staysInTable);
        // Catches a refusal that drops the name but keeps the handle, or the reverse, which would
        // shift the pairing of all later rows.
        EXPECT_EQ(LibraryNames(engine)->count, LibraryHandles(engine)->count);
        // Functions are entered one at a time as they are described, so function 0 keeps its row
        // even though a later one makes Plugin fail.
        EXPECT_EQ(RowsOf(engine, "sound").size(), c.soundEntered ? 1u : 0u);
    }
}

// A released library leaves no handle behind: LoadDll of the same name
// loads it afresh and hands out a handle that works.
TEST(FunctionLibraryTest, ReleasedLibraryIsLoadedAfresh) {
    RecordingEngine engine;
    qntest::AddTestBlocks(engine);
    std::string library = PluginPath("fn_info_fails");
    ASSERT_EQ(engine.Plugin(Text(library), 1), 0);
    EXPECT_EQ(LibraryNames(engine)->count, 0);
    // Succeeds although Plugin refused the same library, because loading alone does not ask for
    // the function descriptions.
    HINSTANCE again = engine.LoadDll(Text(library), 2);
    ASSERT_NE(again, nullptr);
    // Looking up a symbol puts the handle to use; a non-null value alone could also be a stale
    // one.
    EXPECT_NE(QN_Platform::FindSymbol(again, "GetFunctionInfo"), nullptr);
    EXPECT_EQ(LibraryNames(engine)->count, 1);
    EXPECT_EQ(LibraryHandles(engine)->count, 1);
}

}  // namespace
