// Tests for QN_ListWrapper: ownership of member lists, index checks and Find
// through a member list (engine tables are wrappers of parallel columns).
#include <gtest/gtest.h>

#include <string>

#include "QN_util.h"

namespace {

// The caller owns the new list; the tests here pass it on to a wrapper, which destroys it together
// with itself.
QN_List* NewStrings(QN_LIST_STYLE style) {
    return new QN_List(QN_LIST_STRING, style, 0, nullptr, nullptr, nullptr, 100);
}

// Counts destructions, to show that the wrapper destroys its members.
class CountedList : public QN_List {
public:
    // counter must outlive the list, because the destructor still writes through it.
    explicit CountedList(int* counter)
        : QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100),
          destroyed(counter) {}
    // Runs on deletion through a QN_List pointer only because the base destructor is virtual.
    ~CountedList() override { ++*destroyed; }

private:
    int* destroyed;
};

}  // namespace

TEST(ListWrapperTest, AddListGivesIndicesAndGetListChecksThem) {
    QN_ListWrapper wrapper;
    EXPECT_EQ(wrapper.count, 0);
    EXPECT_EQ(wrapper.GetList(0), nullptr);
    QN_List* lists[10];
    for (int i = 0; i < 10; ++i) {  // past the first block of slots
        lists[i] = NewStrings(QN_STYLE_PLAIN);
        EXPECT_EQ(wrapper.AddList(lists[i]), i);
    }
    EXPECT_EQ(wrapper.count, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(wrapper.GetList(i), lists[i]);
    EXPECT_EQ(wrapper.GetList(-1), nullptr);
    EXPECT_EQ(wrapper.GetList(10), nullptr);
    // Null is refused and takes no index, so the count stays at 10.
    EXPECT_EQ(wrapper.AddList(nullptr), -1);
    EXPECT_EQ(wrapper.count, 10);
}

TEST(ListWrapperTest, DestructorDestroysEveryMemberList) {
    int destroyed = 0;
    {
        // The inner block ends the wrapper's life before the last check reads the counter, which
        // is declared outside and so still exists.
        QN_ListWrapper wrapper;
        for (int i = 0; i < 5; ++i) wrapper.AddList(new CountedList(&destroyed));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 5);
}

TEST(ListWrapperTest, FindLooksInTheNamedMemberList) {
    QN_ListWrapper table;
    QN_List* names = NewStrings(QN_STYLE_SORTED);
    QN_List* others = NewStrings(QN_STYLE_UNIQUE);
    table.AddList(names);
    table.AddList(others);
    table.AddList(new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100));
    for (const char* text : {"print", "if", "print", "else"}) names->Add(text);
    others->Add("lib.so");
    struct Case {
        int listIndex;
        const char* text;
        int want;
    };
    // The sorted names stand as else, if, print, print, so "print" is found at 2, the first of its
    // two rows. List 2 holds integers and lists -1 and 3 don't exist; each gives -1.
    const Case CASES[] = {{0, "print", 2},  {0, "if", 1},     {0, "lib.so", -1}, {1, "lib.so", 0},
                          {1, "print", -1}, {2, "print", -1}, {-1, "if", -1},    {3, "if", -1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.listIndex) + " " + c.text);
        EXPECT_EQ(table.Find(c.listIndex, c.text), c.want);
    }
}
