// Tests for QN_List: construction, the three styles, removal, resizing and
// copying, and the unique style's hash index staying right under host edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QN_util.h"

namespace {

// Copies the texts, so the result stays valid when the list later frees or moves them. It needs
// non-null elements, which holds because the list stores "" for a null text.
std::vector<std::string> Texts(const QN_List& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.count; ++i) texts.emplace_back(list.strArray[i]);
    return texts;
}

std::vector<intptr_t> Ints(const QN_List& list) {
    return std::vector<intptr_t>(list.intArray, list.intArray + list.count);
}

std::vector<double> Dbls(const QN_List& list) {
    return std::vector<double>(list.dblArray, list.dblArray + list.count);
}

// Replaces element i the way a host does: free the old text, store a new one.
void Overwrite(QN_List& list, int i, const char* text) {
    // The list isn't told of the change, so whatever it remembers about row i is stale until it
    // notices. text must not point into the old element, which is freed before the copy is made.
    std::free(list.strArray[i]);
    list.strArray[i] = QN_StrDup(text);
}

// Every element of a unique list must be found at its own index.
void ExpectAllFound(const QN_List& list) {
    // This holds only while no text occurs twice, because Find gives the first equal row: with "a"
    // at 0 and 2 the check of row 2 would fail.
    for (int i = 0; i < list.count; ++i) {
        SCOPED_TRACE(list.strArray[i]);
        EXPECT_EQ(list.Find(list.strArray[i]), i);
    }
}

}  // namespace

TEST(ListTest, ConstructorCopiesOrDefaultsElements) {
    const intptr_t ints[] = {7, -3, 9};
    const double dbls[] = {1.5, -2.25};
    const char* strs[] = {"one", nullptr, "three"};

    QN_List copiedInts(QN_LIST_INTEGER, QN_STYLE_PLAIN, 3, ints, nullptr, nullptr, 100);
    EXPECT_EQ(Ints(copiedInts), (std::vector<intptr_t>{7, -3, 9}));
    EXPECT_EQ(copiedInts.dblArray, nullptr);
    EXPECT_EQ(copiedInts.strArray, nullptr);

    QN_List copiedDbls(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 2, nullptr, dbls, nullptr, 100);
    EXPECT_EQ(Dbls(copiedDbls), (std::vector<double>{1.5, -2.25}));
    EXPECT_EQ(copiedDbls.intArray, nullptr);

    QN_List copiedStrs(QN_LIST_STRING, QN_STYLE_PLAIN, 3, nullptr, nullptr, strs, 100);
    // The null in the middle becomes an element of its own, the empty text, so the later rows keep
    // their indices.
    EXPECT_EQ(Texts(copiedStrs), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_NE(copiedStrs.strArray[0], strs[0]);  // an owned copy
    EXPECT_EQ(copiedStrs.intArray, nullptr);
    EXPECT_EQ(copiedStrs.dblArray, nullptr);

    QN_List defaultInts(QN_LIST_INTEGER, QN_STYLE_PLAIN, 2, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(Ints(defaultInts), (std::vector<intptr_t>{0, 0}));
    QN_List defaultDbls(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 2, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(Dbls(defaultDbls), (std::vector<double>{0.0, 0.0}));
    QN_List defaultStrs(QN_LIST_STRING, QN_STYLE_PLAIN, 2, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(Texts(defaultStrs), (std::vector<std::string>{"", ""}));
}

TEST(ListTest, CapacityAndGrowthStep) {
    struct Case {
        int count;
        int growth;
        int wantGrowth;
        int wantCapacity;
    };
    // An empty list allocates nothing; the first element brings at most
    // four slots (fewer with a smaller growth step).
    const Case CASES[] = {{0, 100, 100, 0}, {250, 100, 100, 250}, {0, 0, 100, 0},
                          {0, -5, 100, 0},  {3, 2, 2, 3},         {0, 1, 1, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.count) + " / " + std::to_string(c.growth));
        QN_List list(QN_LIST_INTEGER, QN_STYLE_PLAIN, c.count, nullptr, nullptr, nullptr, c.growth);
        EXPECT_EQ(list.count, c.count);
        // A growth step of 0 or less is replaced by 100; a positive one is kept, even one smaller
        // than the count, as in {3, 2}.
        EXPECT_EQ(list.growth, c.wantGrowth);
        EXPECT_EQ(list.capacity, c.wantCapacity);
        EXPECT_EQ(list.intArray == nullptr, c.wantCapacity == 0);
        EXPECT_EQ(list.Add(static_cast<intptr_t>(7)), c.count);
        // Every case is full: the first slots come, or the capacity doubles.
        const int first = std::min(c.wantGrowth, 4);
        // Worked: growth 1 from empty gives min(1, 4) = 1 slot; 250 full slots become 250 +
        // max(250, 4) = 500; 3 slots with growth 2 become 3 + max(3, 2) = 6.
        EXPECT_EQ(list.capacity,
                  c.count == 0 ? first : c.wantCapacity + std::max(c.wantCapacity, first));
        EXPECT_EQ(list.intArray[c.count], 7);
    }
}

TEST(ListTest, AddDoublesCapacityFromTheFirstAllocation) {
    QN_List ints(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 3);
    QN_List strs(QN_LIST_STRING, QN_STYLE_UNIQUE, 0, nullptr, nullptr, nullptr, 3);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ints.Add(static_cast<intptr_t>(i * 10)), i);
        EXPECT_EQ(strs.Add(std::to_string(i).c_str()), i);
    }
    // Growth 3 gives min(3, 4) = 3 slots first, and doubling gives 6 and then 12, enough for ten
    // elements.
    EXPECT_EQ(ints.capacity, 12);
    EXPECT_EQ(strs.capacity, 12);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ints.intArray[i], i * 10);
        EXPECT_EQ(strs.Find(std::to_string(i).c_str()), i);
    }
}

TEST(ListTest, WrongElementTypeIsRefused) {
    QN_List ints(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
    QN_List dbls(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
    QN_List strs(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(ints.Add(1.5), -1);
    EXPECT_EQ(ints.Add("x"), -1);
    EXPECT_EQ(dbls.Add(static_cast<intptr_t>(1)), -1);
    EXPECT_EQ(dbls.Add("x"), -1);
    EXPECT_EQ(strs.Add(static_cast<intptr_t>(1)), -1);
    EXPECT_EQ(strs.Add(2.0), -1);
    EXPECT_EQ(ints.Insert("x", 0), -1);
    EXPECT_EQ(strs.Insert(3, 0), -1);
    EXPECT_EQ(ints.count + dbls.count + strs.count, 0);
    EXPECT_EQ(ints.Find("x"), -1);  // Find is for string lists only
    EXPECT_EQ(ints.RemoveStr(0), nullptr);
}

TEST(ListTest, SortedAddKeepsByteOrderAndPutsEqualsAfter) {
    QN_List list(QN_LIST_STRING, QN_STYLE_SORTED, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(list.Add("m"), 0);
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("z"), 2);
    EXPECT_EQ(list.Add("m"), 2);      // a second registration gives a second row after the first
    EXPECT_EQ(list.Add("\xe9"), 4);   // bytes above 127 sort after ASCII
    EXPECT_EQ(list.Add("B"), 0);      // case-sensitive: capitals first
    EXPECT_EQ(list.Add(nullptr), 0);  // null counts as ""
    // An index returned by a sorted Add is good only until a smaller text arrives: "z" was put at
    // 2 and ends at 5.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"", "B", "b", "m", "m", "z", "\xe9"}));
}

TEST(ListTest, SortedFindGivesFirstEqualAtOrAfterFrom) {
    QN_List list(QN_LIST_STRING, QN_STYLE_SORTED, 0, nullptr, nullptr, nullptr, 100);
    for (const char* text : {"if", "else", "if", "while", "i", "iff", "if"}) list.Add(text);
    ASSERT_EQ(Texts(list),
              (std::vector<std::string>{"else", "i", "if", "if", "if", "iff", "while"}));
    struct Case {
        const char* text;
        int from;
        int want;
    };
    // The rows of "if" are 2 to 4, so a start at 5 finds nothing. A negative start counts as 0,
    // and a start at 7, the count, or beyond gives -1. The absent texts would sort before the
    // first row, after the last, or, like "ig", between "iff" and "while".
    const Case CASES[] = {{"if", 0, 2},   {"if", 3, 3},     {"if", 4, 4},     {"if", 5, -1},
                          {"else", 0, 0}, {"while", 0, 6},  {"i", 0, 1},      {"iff", 0, 5},
                          {"a", 0, -1},   {"zz", 0, -1},    {"ig", 0, -1},    {"", 0, -1},
                          {"if", -4, 2},  {"while", 7, -1}, {"while", 99, -1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
        EXPECT_EQ(list.Find(c.text, c.from), c.want);
    }
}

TEST(ListTest, SortedNumbersKeepAscendingOrder) {
    QN_List ints(QN_LIST_INTEGER, QN_STYLE_SORTED, 0, nullptr, nullptr, nullptr, 100);
    for (intptr_t v : {5, -2, 9, 5, 0}) ints.Add(v);
    EXPECT_EQ(Ints(ints), (std::vector<intptr_t>{-2, 0, 5, 5, 9}));
    QN_List dbls(QN_LIST_DOUBLE, QN_STYLE_SORTED, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(dbls.Add(2.5), 0);
    EXPECT_EQ(dbls.Add(-1.0), 0);
    EXPECT_EQ(dbls.Add(2.5), 2);
    EXPECT_EQ(Dbls(dbls), (std::vector<double>{-1.0, 2.5, 2.5}));
}

TEST(ListTest, PlainListAppendsAndScans) {
    QN_List list(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("a"), 1);
    EXPECT_EQ(list.Add("b"), 2);
    EXPECT_EQ(list.Find("b"), 0);
    EXPECT_EQ(list.Find("b", 1), 2);
    EXPECT_EQ(list.Find("B"), -1);
    // A plain list keeps no look-up table, yet one whose style a host sets
    // afterwards looks up and refuses like a list made with that style.
    list.style = QN_STYLE_UNIQUE;
    EXPECT_EQ(list.Add("a"), -1);
    EXPECT_EQ(list.Add("c"), 3);
    EXPECT_EQ(list.Find("c"), 3);
    // The two "b" rows from the plain time are both kept, as "c" landing at 3 shows: the unique
    // rule refuses new texts but does not clear out old ones, and Find gives the first.
    EXPECT_EQ(list.Find("b"), 0);
}

TEST(ListTest, UniqueListAppendsNewTextsAndRefusesHeldOnes) {
    QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(list.Add("zeta"), 0);
    EXPECT_EQ(list.Add("alpha"), 1);  // appended, not sorted
    EXPECT_EQ(list.Add("zeta"), -1);
    EXPECT_EQ(list.Add("Zeta"), 2);  // case-sensitive
    EXPECT_EQ(list.Insert("alpha", 0), -1);
    // Moves "alpha" from 1 to 2 and "Zeta" from 2 to 3, so the rows remembered for both have to
    // shift.
    EXPECT_EQ(list.Insert("mid", 1), 1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"zeta", "mid", "alpha", "Zeta"}));
    ExpectAllFound(list);
    EXPECT_EQ(list.Find("alpha", 3), -1);
    EXPECT_EQ(list.Find("nope"), -1);

    // Numbers have no uniqueness rule: they are appended.
    QN_List ints(QN_LIST_INTEGER, QN_STYLE_UNIQUE, 0, nullptr, nullptr, nullptr, 100);
    EXPECT_EQ(ints.Add(static_cast<intptr_t>(4)), 0);
    EXPECT_EQ(ints.Add(static_cast<intptr_t>(4)), 1);
}

TEST(ListTest, InsertOutsideTheListIsRefused) {
    struct Case {
        int index;
        int want;
    };
    // Valid positions run from 0 to the count itself: in a list of three, 3 appends and 4 is
    // refused.
    const Case CASES[] = {{-1, -1}, {0, 0}, {2, 2}, {3, 3}, {4, -1}, {1000, -1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.index);
        const intptr_t start[] = {1, 2, 3};
        QN_List ints(QN_LIST_INTEGER, QN_STYLE_PLAIN, 3, start, nullptr, nullptr, 100);
        QN_List strs(QN_LIST_STRING, QN_STYLE_PLAIN, 3, nullptr, nullptr, nullptr, 100);
        QN_List dbls(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 3, nullptr, nullptr, nullptr, 100);
        EXPECT_EQ(ints.Insert(static_cast<intptr_t>(9), c.index), c.want);
        EXPECT_EQ(strs.Insert("x", c.index), c.want);
        EXPECT_EQ(dbls.Insert(9.0, c.index), c.want);
        const int wantCount = c.want < 0 ? 3 : 4;
        EXPECT_EQ(ints.count, wantCount);
        EXPECT_EQ(strs.count, wantCount);
        EXPECT_EQ(dbls.count, wantCount);
        if (c.want >= 0) {
            EXPECT_EQ(ints.intArray[c.want], 9);
            EXPECT_STREQ(strs.strArray[c.want], "x");
            EXPECT_EQ(dbls.dblArray[c.want], 9.0);
        }
    }
}

TEST(ListTest, RemoveHandsBackTheElement) {
    const char* strs[] = {"a", "b", "c"};
    QN_List list(QN_LIST_STRING, QN_STYLE_PLAIN, 3, nullptr, nullptr, strs, 100);
    // The removed string now belongs to the caller, who must release it with std::free; the list
    // will not.
    char* removed = list.RemoveStr(1);
    ASSERT_NE(removed, nullptr);
    EXPECT_STREQ(removed, "b");
    std::free(removed);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "c"}));

    const intptr_t ints[] = {10, 20, 30};
    QN_List numbers(QN_LIST_INTEGER, QN_STYLE_PLAIN, 3, ints, nullptr, nullptr, 100);
    EXPECT_EQ(numbers.RemoveInt(0), 10);
    // Index 1 means a row of the list as it is now, 20 and 30, so the result is 30 and not 20.
    EXPECT_EQ(numbers.RemoveInt(1), 30);
    EXPECT_EQ(Ints(numbers), (std::vector<intptr_t>{20}));

    const double dbls[] = {1.5, 2.5};
    QN_List reals(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 2, nullptr, dbls, nullptr, 100);
    EXPECT_EQ(reals.RemoveDbl(1), 2.5);
    EXPECT_EQ(Dbls(reals), (std::vector<double>{1.5}));
}

TEST(ListTest, RemoveWithBadIndexLeavesListUnchanged) {
    const char* strs[] = {"a", "b"};
    QN_List strList(QN_LIST_STRING, QN_STYLE_UNIQUE, 2, nullptr, nullptr, strs, 100);
    const intptr_t ints[] = {1, 2};
    QN_List intList(QN_LIST_INTEGER, QN_STYLE_PLAIN, 2, ints, nullptr, nullptr, 100);
    const double dbls[] = {1.0, 2.0};
    QN_List dblList(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 2, nullptr, dbls, nullptr, 100);
    // 2 is the count, one past the last row: Insert takes such an index, the remove methods do
    // not.
    for (int index : {-1, 2, 100}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(strList.RemoveStr(index), nullptr);
        // 0 is also a possible element, so a caller can't tell a refusal from the result alone;
        // the contents are compared after the loop.
        EXPECT_EQ(intList.RemoveInt(index), 0);
        EXPECT_EQ(dblList.RemoveDbl(index), 0.0);
    }
    EXPECT_EQ(Texts(strList), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Ints(intList), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(Dbls(dblList), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(dblList.RemoveInt(0), 0);  // wrong element type
    EXPECT_EQ(dblList.count, 2);
}

TEST(ListTest, ResizeSetsCapacityAndDropsTheTail) {
    struct Case {
        int n;
        int wantCapacity;
        int wantCount;
    };
    // The capacity is held at 1 or more, even for 0 or a negative n, while the count falls to
    // min(4, n) but not below 0. With n = 2 the rows "c" and "d" go.
    const Case CASES[] = {{10, 10, 4}, {4, 4, 4}, {2, 2, 2}, {0, 1, 0}, {-3, 1, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.n);
        const char* strs[] = {"a", "b", "c", "d"};
        QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 4, nullptr, nullptr, strs, 100);
        list.Resize(c.n);  // dropped strings are freed: LeakSanitizer checks that
        EXPECT_EQ(list.capacity, c.wantCapacity);
        EXPECT_EQ(list.count, c.wantCount);
        ExpectAllFound(list);
        // "d" is the last row, so anything below 4 drops it, and a unique list must then forget it
        // too.
        EXPECT_EQ(list.Find("d"), c.wantCount == 4 ? 3 : -1);
        EXPECT_GE(list.Add("e"), 0);  // still usable: grows again
        EXPECT_EQ(list.Find("e"), c.wantCount);
    }
}

TEST(ListTest, CleanListDropsElementsKeepsCapacity) {
    const char* strs[] = {"a", "b", "c"};
    QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 3, nullptr, nullptr, strs, 2);
    const int capacity = list.capacity;
    list.CleanList();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, capacity);
    // The look-up has to be emptied along with the elements; a leftover entry would also make the
    // Add below refuse "b".
    EXPECT_EQ(list.Find("a"), -1);
    EXPECT_EQ(list.Add("b"), 0);  // no longer held
    EXPECT_EQ(list.Find("b"), 0);
}

TEST(ListTest, UniqueIndexFollowsInsertAndRemove) {
    QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 0, nullptr, nullptr, nullptr, 4);
    for (int i = 0; i < 20; ++i) list.Add(("t" + std::to_string(i)).c_str());
    EXPECT_EQ(list.Insert("front", 0), 0);
    // Row 10 held "t9" after the insert at 0, so "t9" and all later texts move up by one, while
    // "t0" to "t8" stay.
    EXPECT_EQ(list.Insert("middle", 10), 10);
    const int end = list.count;
    EXPECT_EQ(list.Insert("back", end), end);
    ExpectAllFound(list);
    std::free(list.RemoveStr(0));
    // With "front" gone "t0" is back at row 0, so row 5 is "t5"; "middle" has moved down to 9 and
    // now goes to 8.
    std::free(list.RemoveStr(5));
    std::free(list.RemoveStr(list.count - 1));
    ExpectAllFound(list);
    EXPECT_EQ(list.Find("front"), -1);
    EXPECT_EQ(list.Find("back"), -1);
    EXPECT_EQ(list.Find("t5"), -1);
    const int next = list.count;
    // Twenty texts are left, "middle" and all of the first twenty but "t5", so it comes back at
    // row 20 and not at its old place.
    EXPECT_EQ(list.Add("t5"), next);  // a removed text may come back
    ExpectAllFound(list);
}

TEST(ListTest, UniqueFindSurvivesInPlaceOverwrite) {
    const char* strs[] = {"alpha", "beta", "gamma", "delta"};
    QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 4, nullptr, nullptr, strs, 100);
    ASSERT_EQ(list.Find("beta"), 1);  // the index is built
    Overwrite(list, 1, "omega");
    // The order of these two look-ups matters: the row remembered for the old text now holds other
    // bytes, and meeting that mismatch is what makes the list rebuild its index.
    EXPECT_EQ(list.Find("beta"), -1);  // the stale hit is noticed
    EXPECT_EQ(list.Find("omega"), 1);  // and the index rebuilt
    EXPECT_EQ(list.Add("beta"), 4);
    EXPECT_EQ(list.Add("omega"), -1);

    // Overwritten with a text the list holds elsewhere: Find gives the first.
    Overwrite(list, 3, "alpha");
    EXPECT_EQ(list.Find("delta"), -1);
    EXPECT_EQ(list.Find("alpha"), 0);
    // The rows are now alpha, omega, gamma, alpha, beta: a unique list can hold a text twice after
    // a host's edit, and a start at 1 reaches the second.
    EXPECT_EQ(list.Find("alpha", 1), 3);

    // Overwritten in the very buffer (same pointer, new bytes).
    list.strArray[2][0] = 'G';
    // The pointer in the row has not changed, so a check by pointer would miss this edit; only the
    // bytes show that "gamma" is gone.
    EXPECT_EQ(list.Find("gamma"), -1);
    EXPECT_EQ(list.Find("Gamma"), 2);

    // Removing an overwritten element keeps the rest findable.
    Overwrite(list, 0, "first");
    // No look-up comes between the overwrite and the removal, so the list must cope with dropping
    // a row whose text is not the one it knew. "alpha", once at 0 and 3, is left at 2.
    std::free(list.RemoveStr(0));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"omega", "Gamma", "alpha", "beta"}));
    ExpectAllFound(list);
}

TEST(ListTest, SortedIndexKeepsTheFirstOfEqualRows) {
    QN_List list(QN_LIST_STRING, QN_STYLE_SORTED, 0, nullptr, nullptr, nullptr, 100);
    for (const char* text : {"b", "m", "z"}) list.Add(text);
    ASSERT_EQ(list.Find("m"), 1);  // the index is built from here on
    EXPECT_EQ(list.Add("m"), 2);
    EXPECT_EQ(list.Find("m"), 1);
    EXPECT_EQ(list.Insert("m", 1), 1);  // a new first row of "m"
    EXPECT_EQ(list.Find("m"), 1);
    EXPECT_EQ(list.Find("m", 3), 3);
    EXPECT_EQ(list.Find("z"), 4);
    std::free(list.RemoveStr(1));  // the first row leaves: the next one takes over
    EXPECT_EQ(list.Find("m"), 1);
    // Both calls take row 1, because each removal moves the next "m" down into it.
    std::free(list.RemoveStr(1));
    std::free(list.RemoveStr(1));
    EXPECT_EQ(list.Find("m"), -1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"b", "z"}));
    EXPECT_EQ(list.Find("z"), 1);
}

// Random operations on sorted and unique lists, checked against a vector of
// the expected texts after every step: the index must answer as a scan would.
TEST(ListTest, IndexedFindAgreesWithAScanUnderRandomEdits) {
    std::vector<std::string> words;
    // 7919 % 1000 is 919, which shares no factor with 1000, so the forty numbers all differ and
    // come in mixed order: 0, 919, 838, 757 and so on.
    for (int i = 0; i < 40; ++i) words.push_back("w" + std::to_string(i * 7919 % 1000));
    words.push_back("");
    // A first byte above 127 has to sort last. std::string compares bytes as unsigned too, so the
    // model can serve as the yardstick.
    words.push_back("\xff\x01");
    for (QN_LIST_STYLE style : {QN_STYLE_SORTED, QN_STYLE_UNIQUE}) {
        SCOPED_TRACE(style);
        // The fixed seed, set anew for each style, makes every run repeat the same steps, so a
        // reported step number can be reached again.
        std::mt19937 random(12345);
        QN_List list(QN_LIST_STRING, style, 0, nullptr, nullptr, nullptr, 8);
        std::vector<std::string> model;
        const auto firstFrom = [&model](const std::string& text, int from) {
            for (int i = std::max(from, 0); i < static_cast<int>(model.size()); ++i)
                if (model[i] == text) return i;
            return -1;
        };
        for (int step = 0; step < 3000; ++step) {
            const std::string& word = words[random() % words.size()];
            const int count = static_cast<int>(model.size());
            // Two of the six outcomes add, so a sorted list tends to grow. A unique one can't pass
            // 42 rows, the number of words, so its adds often meet held texts.
            switch (random() % 6) {
                case 0:
                case 1: {  // Add
                    int want = count;
                    if (style == QN_STYLE_SORTED) {
                        // upper_bound gives the row after all equals: in b, m, m, z a new "m" goes
                        // to 3.
                        want = static_cast<int>(std::upper_bound(model.begin(), model.end(), word) -
                                                model.begin());
                    } else if (firstFrom(word, 0) >= 0) {
                        want = -1;
                    }
                    ASSERT_EQ(list.Add(word.c_str()), want) << "step " << step;
                    if (want >= 0) model.insert(model.begin() + want, word);
                    break;
                }
                case 2: {  // Insert: before equal rows (sorted) or anywhere (unique)
                    // The extra 1 allows a position equal to the count, an append, and keeps the
                    // divisor above 0 for an empty list.
                    int at = static_cast<int>(random() % (count + 1));
                    if (style == QN_STYLE_SORTED) {
                        // lower_bound gives the first equal row, so the new one becomes the row
                        // Find must now answer with.
                        at = static_cast<int>(std::lower_bound(model.begin(), model.end(), word) -
                                              model.begin());
                    }
                    const int want = style == QN_STYLE_UNIQUE && firstFrom(word, 0) >= 0 ? -1 : at;
                    ASSERT_EQ(list.Insert(word.c_str(), at), want) << "step " << step;
                    if (want >= 0) model.insert(model.begin() + want, word);
                    break;
                }
                case 3: {  // RemoveStr
                    if (count == 0) break;
                    const int at = static_cast<int>(random() % count);
                    // Frees the string even when an ASSERT leaves the test early.
                    std::unique_ptr<char, decltype(&std::free)> removed(list.RemoveStr(at),
                                                                        std::free);
                    ASSERT_NE(removed, nullptr);
                    EXPECT_EQ(removed.get(), model[at]);
                    model.erase(model.begin() + at);
                    break;
                }
                case 4: {  // the host replaces an element's string
                    if (count == 0) break;
                    const int at = static_cast<int>(random() % count);
                    // A copy, not a reference, because model[at] may take the new word before the
                    // old text is looked up.
                    const std::string old = model[at];
                    // A sorted list keeps its text (and order); a unique one takes a new
                    // text. The old text's look-up hits the replaced row, which makes
                    // the index rebuild: the new text is found only after that.
                    const bool rename = style == QN_STYLE_UNIQUE && firstFrom(word, 0) < 0;
                    model[at] = rename ? word : old;
                    Overwrite(list, at, model[at].c_str());
                    // After a rename the old text is gone, so -1 is wanted; a sorted list may hold
                    // equal rows before this one, and then the first of them is wanted, not at.
                    ASSERT_EQ(list.Find(old.c_str()), firstFrom(old, 0)) << "step " << step;
                    break;
                }
                default: {  // Find from a later row
                    const int from = count ? static_cast<int>(random() % count) : 0;
                    ASSERT_EQ(list.Find(word.c_str(), from), firstFrom(word, from))
                        << "step " << step;
                }
            }
            ASSERT_EQ(list.count, static_cast<int>(model.size()));
            // Each step ends with a look-up of all 42 words, held or not, so a wrong row is caught
            // at the step that caused it.
            for (const std::string& text : words) {
                ASSERT_EQ(list.Find(text.c_str()), firstFrom(text, 0))
                    << "step " << step << " " << text;
            }
        }
    }
}

TEST(ListTest, UniqueFindNoticesDirectCountChange) {
    const char* strs[] = {"a", "b", "c"};
    QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 3, nullptr, nullptr, strs, 100);
    ASSERT_EQ(list.Find("c"), 2);
    // The host has to free the string itself: a row past the count is no longer the list's to
    // release.
    std::free(list.strArray[2]);
    list.count = 2;  // a host trimming the list through the public field
    // The row remembered for "c" is 2, which now lies past the end, so it must be checked against
    // the count before the text is read.
    EXPECT_EQ(list.Find("c"), -1);
    EXPECT_EQ(list.Add("c"), 2);
    ExpectAllFound(list);
}

TEST(ListTest, CopyMakesAnIndependentDeepCopy) {
    const char* strs[] = {"x", "y"};
    QN_List source(QN_LIST_STRING, QN_STYLE_UNIQUE, 2, nullptr, nullptr, strs, 100);
    const intptr_t ints[] = {1, 2, 3};
    QN_List target(QN_LIST_INTEGER, QN_STYLE_SORTED, 3, ints, nullptr, nullptr, 7);
    // Copy replaces the type, the style and the elements; the three integers go and a string array
    // takes their place.
    target.Copy(&source);
    EXPECT_EQ(target.type, QN_LIST_STRING);
    EXPECT_EQ(target.style, QN_STYLE_UNIQUE);
    EXPECT_EQ(target.growth, 7);  // its own growth step is kept
    EXPECT_EQ(target.intArray, nullptr);
    EXPECT_EQ(Texts(target), (std::vector<std::string>{"x", "y"}));
    // Each list frees its own strings, so a shared buffer would be freed twice.
    EXPECT_NE(target.strArray[0], source.strArray[0]);
    EXPECT_EQ(target.Add("x"), -1);  // the copy keeps the unique rule and its index
    EXPECT_EQ(target.Add("z"), 2);
    Overwrite(source, 0, "changed");
    EXPECT_STREQ(target.strArray[0], "x");
    EXPECT_EQ(source.count, 2);
    ExpectAllFound(target);

    // Back to an integer list: the string elements are released.
    const intptr_t more[] = {4, 5};
    QN_List numbers(QN_LIST_INTEGER, QN_STYLE_PLAIN, 2, more, nullptr, nullptr, 100);
    target.Copy(&numbers);
    EXPECT_EQ(target.strArray, nullptr);
    EXPECT_EQ(Ints(target), (std::vector<intptr_t>{4, 5}));
    EXPECT_EQ(target.Find("x"), -1);
    numbers.intArray[0] = 99;
    EXPECT_EQ(target.intArray[0], 4);
}

TEST(ListTest, CopyFromItselfOrNullChangesNothing) {
    const char* strs[] = {"x", "y"};
    QN_List list(QN_LIST_STRING, QN_STYLE_SORTED, 2, nullptr, nullptr, strs, 100);
    // Copy drops what the target held, so a list copied onto itself would lose its source if that
    // case were not caught first.
    list.Copy(&list);
    list.Copy(nullptr);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(list.Find("y"), 1);
}

TEST(ListTest, CloneIsIndependent) {
    const char* strs[] = {"b", "a"};
    QN_List list(QN_LIST_STRING, QN_STYLE_UNIQUE, 2, nullptr, nullptr, strs, 100);
    std::unique_ptr<QN_List> clone(list.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->type, QN_LIST_STRING);
    EXPECT_EQ(clone->style, QN_STYLE_UNIQUE);
    EXPECT_EQ(Texts(*clone), (std::vector<std::string>{"b", "a"}));
    EXPECT_NE(clone->strArray[0], list.strArray[0]);
    EXPECT_EQ(clone->Add("a"), -1);
    EXPECT_EQ(clone->Add("c"), 2);
    EXPECT_EQ(list.count, 2);

    const double dbls[] = {3.0, 4.0};
    QN_ListMath math(QN_STYLE_PLAIN, 2, dbls, 100);
    // Clone of a QN_ListMath returns that type, so no cast is needed here, while the call through
    // the base pointer returns a QN_List pointer to the same kind of object.
    std::unique_ptr<QN_ListMath> mathClone(math.Clone());
    QN_List* asList = &math;
    std::unique_ptr<QN_List> viaBase(asList->Clone());  // the override keeps the derived type
    EXPECT_NE(dynamic_cast<QN_ListMath*>(viaBase.get()), nullptr);
    EXPECT_EQ(Dbls(*mathClone), (std::vector<double>{3.0, 4.0}));
    mathClone->dblArray[0] = -1.0;
    EXPECT_EQ(math.dblArray[0], 3.0);
}

TEST(ListMathTest, ConstructorGivesDoubleList) {
    // A null source gives zeros, and the growth step 0 is replaced by 100; the caller passes no
    // element type, because the class fixes it to double.
    QN_ListMath zeros(QN_STYLE_PLAIN, 3, nullptr, 0);
    EXPECT_EQ(zeros.type, QN_LIST_DOUBLE);
    EXPECT_EQ(zeros.growth, 100);
    EXPECT_EQ(Dbls(zeros), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(zeros.intArray, nullptr);
    EXPECT_EQ(zeros.strArray, nullptr);
    EXPECT_EQ(zeros.Add(1.25), 3);
}
