// The token table: rows stay parallel across all eight columns whatever
// place the text column gives a new text, argument-type lists belong to the
// table, and texts it copies are kept exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

using qntest::Text;

// The cell comes back as intptr_t because integer columns can also carry pointers, as the
// argument-type column does. Nothing checks row, so callers must first rule out the -1 that Find
// gives for an unknown text.
intptr_t Column(QN_TokenList& table, int column, int row) {
    return table.GetList(column)->intArray[row];
}

std::string StringColumn(QN_TokenList& table, int column, int row) {
    return table.GetList(column)->strArray[row];
}

// Each cell of this column holds the address of a QN_List stored as an integer, so it is cast back
// before use. Copying the elements into a vector lets tests compare contents rather than
// addresses, with an empty list giving an empty vector.
std::vector<intptr_t> ArgTypes(QN_TokenList& table, int row) {
    const QN_List* list = reinterpret_cast<QN_List*>(Column(table, TOKEN_COLUMN_ARGTYPES, row));
    return std::vector<intptr_t>(list->intArray, list->intArray + list->count);
}

struct Entry {
    const char* text;
    int identifier, kind, block;
    const char* closing;
    int valueType;
    std::vector<int> args;
    const char* library;
};

// The local copy of args gives Add a writable int pointer, which the const entry could not supply.
// It ends with this call, so a table that kept the pointer instead of the values would fail the
// later checks in ExpectRow.
void AddEntry(QN_TokenList& table, const Entry& e) {
    std::vector<int> args = e.args;
    table.Add(Text(e.text), e.identifier, e.kind, e.block, Text(e.closing), e.valueType,
              static_cast<int>(args.size()), args.data(), Text(e.library));
}

// Looks the row up by text each time, since a later Add may shift rows and make a remembered index
// stale. One row index is then used for all eight columns, which is what exposes a column that has
// slipped against the others.
void ExpectRow(QN_TokenList& table, const Entry& e) {
    SCOPED_TRACE(e.text);
    const int row = table.Find(Text(e.text));
    // A failed assertion returns from this helper only, which prevents a read at index -1 while
    // the caller goes on to its next entry.
    ASSERT_GE(row, 0);
    EXPECT_EQ(StringColumn(table, TOKEN_COLUMN_TEXT, row), e.text);
    EXPECT_EQ(Column(table, TOKEN_COLUMN_ID, row), e.identifier);
    EXPECT_EQ(Column(table, TOKEN_COLUMN_KIND, row), e.kind);
    EXPECT_EQ(Column(table, TOKEN_COLUMN_BLOCK, row), e.block);
    EXPECT_EQ(StringColumn(table, TOKEN_COLUMN_CLOSING, row), e.closing);
    EXPECT_EQ(Column(table, TOKEN_COLUMN_VALUETYPE, row), e.valueType);
    // The expected ints are widened to intptr_t so both vectors have the same element type.
    EXPECT_EQ(ArgTypes(table, row), std::vector<intptr_t>(e.args.begin(), e.args.end()));
    EXPECT_EQ(StringColumn(table, TOKEN_COLUMN_LIBRARY, row), e.library);
}

TEST(TokenTable, NewTableHasEightEmptyColumns) {
    QN_TokenList table;
    // Asserted rather than expected, because the loop below reads columns 0 to 7.
    ASSERT_EQ(table.count, 8);
    // Listed in column order: strings sit at 0, 4 and 7, and integers fill the rest. Only column 0
    // is sorted.
    const QN_LIST_TYPE TYPES[] = {QN_LIST_STRING, QN_LIST_INTEGER, QN_LIST_INTEGER, QN_LIST_INTEGER,
                                  QN_LIST_STRING, QN_LIST_INTEGER, QN_LIST_INTEGER, QN_LIST_STRING};
    for (int column = 0; column < 8; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(table.GetList(column)->type, TYPES[column]);
        EXPECT_EQ(table.GetList(column)->style, column == 0 ? QN_STYLE_SORTED : QN_STYLE_PLAIN);
        EXPECT_EQ(table.GetList(column)->count, 0);
    }
    EXPECT_EQ(table.Find(Text("while")), -1);
    EXPECT_EQ(table.Find(Text("")), -1);
}

TEST(TokenTable, EachRowKeepsTheColumnsGivenWithItsText) {
    // The rows are not in alphabetical order and differ in their closing texts, libraries and
    // argument counts of zero, one and two, so a value stored in the wrong row is likely to show
    // up as a mismatch.
    const Entry ENTRIES[] = {
        {"while", 20, TOKEN_KEYWORD, 1, "", -1, {}, ""},
        {"\"", 13, TOKEN_STRING, 0, "\"", TOKEN_STRING, {}, "strings"},
        {"//", 14, TOKEN_STRING, 0, "\r\n", -1, {}, ""},
        {"sqrt", 4, TOKEN_KEYWORD, 2, "", TOKEN_NUMBER, {8}, "mathlib"},
        {"+", 12, TOKEN_ARITH, 0, "", -1, {}, ""},
        {"join", 0, TOKEN_KEYWORD, 2, "", TOKEN_STRING, {16, 40}, "strlib"},
    };
    QN_TokenList table;
    for (const Entry& e : ENTRIES) AddEntry(table, e);
    // Each Add must lengthen every column by exactly one, even where the value given is an empty
    // text or an empty argument list.
    for (int column = 0; column < 8; ++column) EXPECT_EQ(table.GetList(column)->count, 6);
    for (const Entry& e : ENTRIES) ExpectRow(table, e);
    // A shorter prefix, a longer text and a different case must all miss, so Find has to match the
    // whole text exactly.
    EXPECT_EQ(table.Find(Text("whil")), -1);
    EXPECT_EQ(table.Find(Text("whilee")), -1);
    EXPECT_EQ(table.Find(Text("While")), -1);
}

// Many texts in shuffled order force the text column to put rows in front
// of, between and behind earlier ones.
TEST(TokenTable, ColumnsStayParallelOverManyShuffledTexts) {
    std::vector<std::string> texts;
    // 7919 shares no factor with 1000, so the 300 remainders are all different: i = 1 gives kw919
    // and i = 2 gives kw838. Duplicates would make the lookup by text in ExpectRow ambiguous.
    for (int i = 0; i < 300; ++i) texts.push_back("kw" + std::to_string(i * 7919 % 1000));
    // The fixed seed makes the generator produce the same sequence on each run, so a failure can
    // be repeated.
    std::mt19937 random(12345);
    std::shuffle(texts.begin(), texts.end(), random);
    QN_TokenList table;
    for (size_t i = 0; i < texts.size(); ++i) {
        // All numeric columns derive from id, so the second loop can rebuild them without storing
        // anything: id 7 gives kind 67, block 2, value type 14 and mask 21.
        const int id = static_cast<int>(i);
        int mask = id * 3;
        table.Add(Text(texts[i]), id, 60 + id % 10, id % 5, Text("close" + texts[i]), id * 2, 1,
                  &mask, Text("lib" + texts[i]));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        const int id = static_cast<int>(i);
        // The temporary strings behind the c_str pointers live until the end of this full
        // expression, so they stay valid throughout ExpectRow.
        ExpectRow(table, {texts[i].c_str(),
                          id,
                          60 + id % 10,
                          id % 5,
                          ("close" + texts[i]).c_str(),
                          id * 2,
                          {id * 3},
                          ("lib" + texts[i]).c_str()});
    }
}

TEST(TokenTable, ArgumentListExistsForEveryRow) {
    // Three values are available but "two" passes a count of 2, so 99 must not appear in its list.
    int masks[] = {8, 40, 99};
    QN_TokenList table;
    table.Add(Text("two"), 1, TOKEN_KEYWORD, 0, Text(""), TOKEN_NUMBER, 2, masks, Text("lib"));
    table.Add(Text("none"), 2, TOKEN_KEYWORD, 0, Text(""), TOKEN_NUMBER, 0, masks, Text("lib"));
    table.Add(Text("nulls"), 3, TOKEN_KEYWORD, 0, nullptr, TOKEN_NUMBER, 0, nullptr, nullptr);
    // A negative count with a valid pointer, and below it a positive count with a null pointer,
    // must both end as an empty list rather than a null cell.
    table.Add(Text("negative"), 4, TOKEN_KEYWORD, 0, Text(""), -1, -5, masks, Text(""));
    table.Add(Text("missing"), 5, TOKEN_KEYWORD, 0, Text(""), -1, 3, nullptr, Text(""));
    EXPECT_EQ(ArgTypes(table, table.Find(Text("two"))), std::vector<intptr_t>({8, 40}));
    for (const char* text : {"none", "nulls", "negative", "missing"}) {
        SCOPED_TRACE(text);
        const int row = table.Find(Text(text));
        ASSERT_GE(row, 0);
        const auto* list = reinterpret_cast<QN_List*>(Column(table, TOKEN_COLUMN_ARGTYPES, row));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->type, QN_LIST_INTEGER);
        EXPECT_EQ(list->count, 0);
    }
    const int row = table.Find(Text("nulls"));
    EXPECT_EQ(StringColumn(table, TOKEN_COLUMN_CLOSING, row), "");
    EXPECT_EQ(StringColumn(table, TOKEN_COLUMN_LIBRARY, row), "");
}

// Adding a text again neither replaces nor rejects the earlier row. Which of the two Find returns
// is left open, so either id is accepted.
TEST(TokenTable, SameTextTwiceGivesTwoRows) {
    QN_TokenList table;
    table.Add(Text("="), 11, TOKEN_KEYWORD, 0, Text(""), -1, 0, nullptr, Text(""));
    table.Add(Text("="), 21, TOKEN_OPERATOR, 1, Text(""), -1, 0, nullptr, Text(""));
    EXPECT_EQ(table.GetList(TOKEN_COLUMN_TEXT)->count, 2);
    const int row = table.Find(Text("="));
    ASSERT_GE(row, 0);
    EXPECT_EQ(StringColumn(table, TOKEN_COLUMN_TEXT, row), "=");
    const intptr_t id = Column(table, TOKEN_COLUMN_ID, row);
    EXPECT_TRUE(id == 11 || id == 21);
}

// The table's own argument lists go with it; the log shows the one list
// swapped in for a row was destroyed by the table.
TEST(TokenTable, DestructionReleasesEveryArgumentList) {
    class LoggingList : public QN_List {
    public:
        explicit LoggingList(int& destroyedCount)
            : QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100),
              destroyed(destroyedCount) {}
        ~LoggingList() override { ++destroyed; }

    private:
        int& destroyed;
    };
    // Declared outside the inner block because the lists hold a reference to it and are destroyed
    // when the table leaves that block.
    int destroyed = 0;
    {
        QN_TokenList table;
        for (const char* text : {"b", "a", "c"})
            table.Add(Text(text), 0, TOKEN_KEYWORD, 0, Text(""), -1, 0, nullptr, Text(""));
        QN_List* args = table.GetList(TOKEN_COLUMN_ARGTYPES);
        for (int row = 0; row < args->count; ++row) {
            // The old list is deleted before its cell is overwritten, as the table would no longer
            // reach it and it would leak.
            delete reinterpret_cast<QN_List*>(args->intArray[row]);
            args->intArray[row] = reinterpret_cast<intptr_t>(new LoggingList(destroyed));
        }
    }
    // Read after the table is gone. A count below 3 would mean that a row's list was leaked.
    EXPECT_EQ(destroyed, 3);
}

}  // namespace
