// Tests for QN_VarTable: name order and the pointer array's growth, the
// binary search over tables built in random order, every assignment form on
// new and existing variables (in place, without leaks), removal and aliases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "QN_util.h"
#include "TestEngine.h"

namespace {

using qntest::Text;

// The value a variable holds under its type, as text: "number 2.5",
// "string hi", "numlist 1 2", "strlist "a" "b"", "empty".
std::string ValueOf(const QN_Variable* var) {
    if (!var) return "(no variable)";
    std::ostringstream out;
    switch (var->type) {
        case VAR_NUMBER:
            out << "number " << var->numValue;
            break;
        case VAR_STRING:
            out << "string " << (var->strValue ? var->strValue : "(null)");
            break;
        case VAR_EMPTY:
            out << "empty";
            break;
        case VAR_NUMLIST:
            if (!var->numList) return "numlist (null)";
            out << "numlist";
            for (int i = 0; i < var->numList->count; i++) out << ' ' << var->numList->dblArray[i];
            break;
        case VAR_STRLIST:
            if (!var->strList) return "strlist (null)";
            out << "strlist";
            for (int i = 0; i < var->strList->count; i++) {
                out << " \"" << var->strList->strArray[i] << '"';
            }
            break;
        default:
            out << "type " << var->type;
            break;
    }
    return out.str();
}

// Only the pointer that belongs to the type may be set: anything else would
// be a value FreeVar never releases.
void ExpectOnlyOwnPointer(const QN_Variable* var) {
    EXPECT_EQ(var->strValue != nullptr, var->type == VAR_STRING) << ValueOf(var);
    EXPECT_EQ(var->strList != nullptr, var->type == VAR_STRLIST) << ValueOf(var);
    EXPECT_EQ(var->numList != nullptr, var->type == VAR_NUMLIST) << ValueOf(var);
}

std::vector<std::string> NamesOf(const QN_VarTable& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.count; i++) names.emplace_back(table.items[i]->name);
    return names;
}

const char* const WORDS[] = {"a", "b"};
const double NUMBERS[] = {1, 2};

std::unique_ptr<QN_List> StringList() {
    return std::make_unique<QN_List>(QN_LIST_STRING, QN_STYLE_PLAIN, 2, nullptr, nullptr, WORDS,
                                     100);
}
std::unique_ptr<QN_ListMath> NumberList() {
    return std::make_unique<QN_ListMath>(QN_STYLE_PLAIN, 2, NUMBERS, 100);
}
std::unique_ptr<QN_List> PlainDoubleList() {
    return std::make_unique<QN_List>(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 2, nullptr, NUMBERS, nullptr,
                                     100);
}

// One assignment form applied to name, and the value it leaves.
struct Form {
    const char* label;
    std::function<QN_Variable*(QN_VarTable&, char*)> assign;
    std::string value;
};

const Form FORMS[] = {
    {"number", [](QN_VarTable& t, char* n) { return t.Assign(2.5, n); }, "number 2.5"},
    {"string", [](QN_VarTable& t, char* n) { return t.Assign(Text("hi").get(), n); }, "string hi"},
    {"numeric list", [](QN_VarTable& t, char* n) { return t.Assign(NumberList().get(), n); },
     "numlist 1 2"},
    {"string list as QN_List",
     [](QN_VarTable& t, char* n) { return t.Assign(StringList().get(), n); },
     "strlist \"a\" \"b\""},
    {"double list as QN_List",
     [](QN_VarTable& t, char* n) { return t.Assign(PlainDoubleList().get(), n); }, "numlist 1 2"},
    {"sized string list", [](QN_VarTable& t, char* n) { return t.Assign(VAR_STRLIST, 2, n); },
     "strlist \"\" \"\""},
    {"sized numeric list", [](QN_VarTable& t, char* n) { return t.Assign(VAR_NUMLIST, 3, n); },
     "numlist 0 0 0"},
    {"variable",
     [](QN_VarTable& t, char* n) { return t.Assign(new QN_Variable(Text("hi").get(), n)); },
     "string hi"},
    {"variable by reference",
     [](QN_VarTable& t, char* n) {
         QN_Variable var(7.0, n);
         return t.AssignEx(var);
     },
     "number 7"},
};

}  // namespace

TEST(VarTableTest, NewTableIsEmptyAndLooksNothingUp) {
    QN_VarTable table;
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.capacity, 100);
    EXPECT_EQ(table.aliasEnabled, 1);
    EXPECT_EQ(table.aliasNames->type, QN_LIST_STRING);
    EXPECT_EQ(table.aliasNames->style, QN_STYLE_UNIQUE);
    EXPECT_EQ(table.aliasTargets->type, QN_LIST_STRING);
    EXPECT_EQ(table.aliasTargets->style, QN_STYLE_PLAIN);

    // An alias on an empty table is not followed anywhere.
    table.SetAlias(Text("p"), Text("x"));
    int index = 7;
    EXPECT_EQ(table.Find(Text("p")), nullptr);
    EXPECT_EQ(table.FindEx(Text("x"), index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST(VarTableTest, NamesSortAsUnsignedBytes) {
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> order;
    };
    const Case CASES[] = {
        {{"count", "Count"}, {"Count", "count"}},
        {{"a", "B"}, {"B", "a"}},
        {{"ab", "a", "abc", ""}, {"", "a", "ab", "abc"}},
        {{"\xC3\xA9t\xC3\xA9", "z", "_"}, {"_", "z", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.added.front());
        QN_VarTable table;
        for (const std::string& name : c.added) table.Assign(1.0, Text(name));
        EXPECT_EQ(NamesOf(table), c.order);
        for (const std::string& name : c.added) {
            QN_Variable* var = table.Find(Text(name));
            ASSERT_NE(var, nullptr) << name;
            EXPECT_EQ(var->name, name);
        }
    }
}

TEST(VarTableTest, AddPlacesByFlagAndGrowsWhileOneSlotIsLeft) {
    QN_VarTable table;
    EXPECT_EQ(table.Add(new QN_Variable(Text("m")), 1), 0);
    EXPECT_EQ(table.Add(new QN_Variable(Text("c")), 1), 0);
    QN_Variable* second = new QN_Variable(Text("m"));
    EXPECT_EQ(table.Add(second, 1), 2);  // after the name it equals
    EXPECT_EQ(table.items[2], second);
    EXPECT_EQ(table.Add(new QN_Variable(Text("a")), 0), 3);  // appended, order is the caller's
    EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"c", "m", "m", "a"}));

    table.Clear();
    for (int added = 1; added <= 201; added++) {
        char name[16];
        std::snprintf(name, sizeof name, "v%03d", added);
        table.Add(new QN_Variable(name), 1);
        const int expected = added < 100 ? 100 : added < 200 ? 200 : 300;
        ASSERT_EQ(table.capacity, expected) << added << " variables";
    }
    table.SetAlias(Text("p"), Text("v001"));
    table.aliasEnabled = 0;
    table.Clear();
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.capacity, 100);
    EXPECT_EQ(table.aliasNames->count, 0);
    EXPECT_EQ(table.aliasTargets->count, 0);
    EXPECT_EQ(table.aliasEnabled, 0);
    EXPECT_NE(table.Assign(1.0, Text("after")), nullptr);
    EXPECT_EQ(table.count, 1);
}

// Tables of every size up to 300, filled in random order: every name is
// found at its slot, and names before, between and after them are missed.
TEST(VarTableTest, BinarySearchFindsEveryNameAndMissesTheRest) {
    std::mt19937 random(20261222);
    for (int size = 1; size <= 300; size++) {
        SCOPED_TRACE(size);
        std::vector<int> keys(size);
        for (int i = 0; i < size; i++) keys[i] = 2 * i + 2;  // odd keys fall between
        std::shuffle(keys.begin(), keys.end(), random);
        QN_VarTable table;
        auto nameOf = [](int key) {
            char name[16];
            std::snprintf(name, sizeof name, "k%04d", key);
            return std::string(name);
        };
        for (int key : keys) table.Assign(static_cast<double>(key), Text(nameOf(key)));
        const std::vector<std::string> names = NamesOf(table);
        ASSERT_TRUE(std::is_sorted(names.begin(), names.end()));

        for (int key = 1; key <= 2 * size + 1; key++) {
            int index = -2;
            QN_Variable* var = table.FindEx(Text(nameOf(key)), index);
            if (key % 2 == 0) {
                ASSERT_NE(var, nullptr) << nameOf(key);
                EXPECT_EQ(var->numValue, key);
                EXPECT_EQ(table.items[index], var);
            } else {
                EXPECT_EQ(var, nullptr) << nameOf(key);
                EXPECT_EQ(index, -1);
            }
        }
        for (const char* miss : {"", "a", "k", "k0000", "k9999", "z"}) {
            EXPECT_EQ(table.Find(Text(miss)), nullptr) << miss;
        }
    }
}

TEST(VarTableTest, EveryAssignmentFormMakesANewVariable) {
    for (const Form& form : FORMS) {
        SCOPED_TRACE(form.label);
        QN_VarTable table;
        table.Assign(0.0, Text("a"));
        table.Assign(0.0, Text("z"));
        QN_Variable* var = form.assign(table, Text("m"));
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(table.Find(Text("m")), var);
        EXPECT_STREQ(var->name, "m");
        EXPECT_EQ(ValueOf(var), form.value);
        ExpectOnlyOwnPointer(var);
        EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"a", "m", "z"}));
    }
}

// Each form onto a variable that holds each kind of value: the variable keeps
// its address (tokens hold pointers to it) and ends with exactly the new
// value; the sanitizer build sees any old value that is not released.
TEST(VarTableTest, EveryAssignmentFormReplacesAValueInPlace) {
    for (const Form& before : FORMS) {
        for (const Form& after : FORMS) {
            SCOPED_TRACE(std::string(before.label) + ", then " + after.label);
            QN_VarTable table;
            QN_Variable* token = before.assign(table, Text("v"));
            ASSERT_NE(token, nullptr);
            EXPECT_EQ(after.assign(table, Text("v")), token);
            EXPECT_EQ(table.count, 1);
            EXPECT_EQ(ValueOf(token), after.value);
            ExpectOnlyOwnPointer(token);
            EXPECT_STREQ(token->name, "v");
        }
    }
}

// The sized form keeps any code in type; only code 3 gives a string list,
// and the next assignment releases whatever list the code was given.
TEST(VarTableTest, SizedAssignmentMakesStringsOnlyForCodeThree) {
    for (int code :
         std::vector<int>{VAR_NUMLIST, VAR_STRLIST, VAR_NUMBER, VAR_STRING, VAR_EMPTY, 42}) {
        SCOPED_TRACE(code);
        QN_VarTable table;
        QN_Variable* var = table.Assign(Text("old").get(), Text("v"));
        ASSERT_EQ(table.Assign(code, 2, Text("v")), var);
        EXPECT_EQ(var->type, code);
        EXPECT_EQ(var->strValue, nullptr);
        QN_List* list = code == VAR_STRLIST ? var->strList : var->numList;
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->type, code == VAR_STRLIST ? QN_LIST_STRING : QN_LIST_DOUBLE);
        EXPECT_EQ(list->count, 2);
        EXPECT_EQ(code == VAR_STRLIST ? var->numList : var->strList, nullptr);
        table.Assign(StringList().get(), Text("v"));
        EXPECT_EQ(ValueOf(var), "strlist \"a\" \"b\"");
        EXPECT_EQ(var->numList, nullptr);
    }
}

// The new value is made before the old one is released, so a variable can
// be given its own value, or one element of its list.
TEST(VarTableTest, AssigningAVariablesOwnValueKeepsIt) {
    QN_VarTable table;
    QN_Variable* text = table.Assign(Text("same").get(), Text("t"));
    EXPECT_EQ(ValueOf(table.Assign(text->strValue, Text("t"))), "string same");

    QN_Variable* numbers = table.Assign(NumberList().get(), Text("n"));
    EXPECT_EQ(ValueOf(table.Assign(numbers->numList, Text("n"))), "numlist 1 2");

    QN_Variable* words = table.Assign(StringList().get(), Text("w"));
    EXPECT_EQ(ValueOf(table.Assign(words->strList, Text("w"))), "strlist \"a\" \"b\"");
    EXPECT_EQ(ValueOf(table.Assign(words->strList->strArray[1], Text("w"), 0)),
              "strlist \"b\" \"b\"");
    EXPECT_EQ(ValueOf(table.Assign(words->strList->strArray[0], Text("w"), 0)),
              "strlist \"b\" \"b\"");
}

TEST(VarTableTest, ElementAssignmentsGrowTheListOrRefuse) {
    QN_VarTable table;
    table.Assign(NumberList().get(), Text("n"));
    table.Assign(VAR_STRLIST, 0, Text("s"));
    table.Assign(2.0, Text("x"));
    struct Case {
        const char* label;
        std::function<QN_Variable*()> assign;
        const char* name;  // variable expected back, or null for a refusal
        std::string value;
    };
    const Case CASES[] = {
        {"number past the end", [&] { return table.Assign(9.0, Text("n"), 5); }, "n",
         "numlist 1 2 0 0 0 9"},
        {"number inside", [&] { return table.Assign(4.0, Text("n"), 0); }, "n",
         "numlist 4 2 0 0 0 9"},
        {"string past the end", [&] { return table.Assign(Text("v").get(), Text("s"), 3); }, "s",
         "strlist \"\" \"\" \"\" \"v\""},
        {"string inside", [&] { return table.Assign(Text("w").get(), Text("s"), 1); }, "s",
         "strlist \"\" \"w\" \"\" \"v\""},
        {"null string", [&] { return table.Assign(static_cast<char*>(nullptr), Text("s"), 0); },
         "s", "strlist \"\" \"w\" \"\" \"v\""},
        {"number into strings", [&] { return table.Assign(1.0, Text("s"), 0); }, nullptr, ""},
        {"number into number", [&] { return table.Assign(1.0, Text("x"), 0); }, nullptr, ""},
        {"string into numbers", [&] { return table.Assign(Text("v").get(), Text("n"), 0); },
         nullptr, ""},
        {"number, missing variable", [&] { return table.Assign(1.0, Text("q"), 0); }, nullptr, ""},
        {"string, missing variable", [&] { return table.Assign(Text("v").get(), Text("q"), 0); },
         nullptr, ""},
        {"negative number index", [&] { return table.Assign(1.0, Text("n"), -1); }, nullptr, ""},
        {"negative string index", [&] { return table.Assign(Text("v").get(), Text("s"), -3); },
         nullptr, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.label);
        QN_Variable* var = c.assign();
        if (!c.name) {
            EXPECT_EQ(var, nullptr);
            continue;
        }
        ASSERT_EQ(var, table.Find(Text(c.name)));
        EXPECT_EQ(ValueOf(var), c.value);
    }
    EXPECT_EQ(table.count, 3);  // the refusals created nothing
    EXPECT_EQ(ValueOf(table.Find(Text("x"))), "number 2");

    // Far past the list's capacity: resized, then filled with zeros.
    QN_Variable* numbers = table.Assign(1.0, Text("n"), 250);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->numList->count, 251);
    EXPECT_EQ(numbers->numList->dblArray[249], 0);
    EXPECT_EQ(numbers->numList->dblArray[250], 1);
}

TEST(VarTableTest, AssignVariableTakesOwnershipOfItsArgument) {
    QN_VarTable table;
    QN_Variable* added = new QN_Variable(Text("x"));
    EXPECT_EQ(table.Assign(added), added);  // a new name: the argument itself
    EXPECT_EQ(table.Find(Text("x")), added);

    // An existing name: the value moves over and the argument is destroyed
    // (the sanitizer build reports it otherwise).
    QN_Variable* var = table.Assign(new QN_Variable(StringList().get(), Text("x")));
    EXPECT_EQ(var, added);
    EXPECT_EQ(ValueOf(var), "strlist \"a\" \"b\"");

    // Handing the table its own variable changes nothing and destroys nothing.
    EXPECT_EQ(table.Assign(var), var);
    EXPECT_EQ(ValueOf(table.Find(Text("x"))), "strlist \"a\" \"b\"");

    // Values outside the argument's type are released, not left behind.
    QN_Variable* mixed = new QN_Variable(3.0, Text("x"));
    mixed->strValue = QN_StrDup("stray");
    mixed->strList = StringList().release();
    EXPECT_EQ(ValueOf(table.Assign(mixed)), "number 3");
    ExpectOnlyOwnPointer(var);

    EXPECT_EQ(table.Assign(static_cast<QN_Variable*>(nullptr)), nullptr);
    EXPECT_EQ(table.count, 1);
}

TEST(VarTableTest, AssignExMovesIntoAnExistingVariableAndCopiesIntoANewOne) {
    QN_VarTable table;
    QN_Variable* existing = table.Assign(1.0, Text("x"));

    QN_Variable moved(StringList().get(), Text("x"));
    EXPECT_EQ(table.AssignEx(moved), existing);
    EXPECT_EQ(ValueOf(existing), "strlist \"a\" \"b\"");
    EXPECT_EQ(moved.strList, nullptr);
    EXPECT_EQ(moved.strValue, nullptr);
    EXPECT_EQ(moved.numList, nullptr);
    EXPECT_EQ(moved.type, VAR_STRLIST);
    EXPECT_STREQ(moved.name, "x");

    QN_Variable copied(Text("hi").get(), Text("y"));
    char* const text = copied.strValue;
    QN_Variable* made = table.AssignEx(copied);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(copied.strValue, text);  // untouched
    EXPECT_EQ(ValueOf(made), "string hi");
    EXPECT_NE(made->strValue, text);
    EXPECT_NE(made->name, copied.name);
    EXPECT_EQ(table.Find(Text("y")), made);

    // A memberwise copy of the table's variable shares its pointers: moving
    // it back in must keep the value alive, not release it first.
    QN_Variable sharing = *existing;
    EXPECT_EQ(table.AssignEx(sharing), existing);
    EXPECT_EQ(ValueOf(existing), "strlist \"a\" \"b\"");
    EXPECT_EQ(sharing.strList, nullptr);
    sharing.name = nullptr;  // the table's variable owns the name

    // The table's own variable changes nothing.
    EXPECT_EQ(table.AssignEx(*existing), existing);
    EXPECT_EQ(ValueOf(existing), "strlist \"a\" \"b\"");
}

TEST(VarTableTest, RemoveHandsBackTheExactNameAndDropsItsAlias) {
    QN_VarTable table;
    for (const char* name : {"a", "p", "x", "z"}) table.Assign(1.0, Text(name));
    table.SetAlias(Text("p"), Text("x"));  // an alias named like a variable
    table.SetAlias(Text("q"), Text("x"));  // an alias of the variable removed below

    std::unique_ptr<QN_Variable> removed(table.Remove(Text("x")));
    ASSERT_NE(removed, nullptr);
    EXPECT_STREQ(removed->name, "x");
    EXPECT_EQ(ValueOf(removed.get()), "number 1");  // handed back, not destroyed
    EXPECT_EQ(table.Remove(Text("x")), nullptr);
    EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"a", "p", "z"}));
    EXPECT_EQ(table.aliasNames->count, 2);  // "q" still points at the missing "x"
    EXPECT_EQ(table.Find(Text("q")), nullptr);

    // Remove ignores the alias "p" and takes the variable literally named "p",
    // with the alias of that name.
    std::unique_ptr<QN_Variable> p(table.Remove(Text("p")));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "p");
    EXPECT_EQ(table.aliasNames->count, 1);
    EXPECT_EQ(table.aliasTargets->count, 1);
    EXPECT_STREQ(table.aliasNames->strArray[0], "q");
    EXPECT_STREQ(table.aliasTargets->strArray[0], "x");
    EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"a", "z"}));
    EXPECT_NE(table.Find(Text("a")), nullptr);
    EXPECT_NE(table.Find(Text("z")), nullptr);
}

TEST(VarTableTest, AliasesRedirectLookupsOneLevel) {
    QN_VarTable table;
    QN_Variable* x = table.Assign(1.0, Text("x"));
    QN_Variable* y = table.Assign(2.0, Text("y"));
    table.SetAlias(Text("p"), Text("x"));
    EXPECT_EQ(table.Find(Text("p")), x);
    int index = -2;
    EXPECT_EQ(table.FindEx(Text("p"), index), x);
    EXPECT_EQ(table.items[index], x);
    EXPECT_EQ(table.Remove(Text("p")), nullptr);  // no variable is literally named "p"
    EXPECT_EQ(table.Assign(5.0, Text("p")), x);   // assignments resolve aliases too
    EXPECT_EQ(x->numValue, 5);

    table.SetAlias(Text("p"), Text("y"));  // replaces the target
    EXPECT_EQ(table.Find(Text("p")), y);
    EXPECT_EQ(table.aliasNames->count, 1);
    EXPECT_EQ(table.aliasTargets->count, 1);

    table.SetAlias(Text("y"), Text("x"));  // one level: "p" -> "y", not on to "x"
    EXPECT_EQ(table.Find(Text("p")), y);
    EXPECT_EQ(table.Find(Text("y")), x);
    EXPECT_EQ(table.aliasNames->count, table.aliasTargets->count);

    table.aliasEnabled = 0;
    EXPECT_EQ(table.Find(Text("p")), nullptr);
    EXPECT_EQ(table.Find(Text("y")), y);
}

// An alias whose target does not exist: the first assignment creates the
// variable under the alias name, and later ones change that same variable
// instead of adding another of the name. Once the target exists it wins.
TEST(VarTableTest, AssignThroughAliasOfAMissingTargetKeepsOneVariable) {
    QN_VarTable table;
    table.Assign(0.0, Text("a"));
    table.SetAlias(Text("p"), Text("x"));
    QN_Variable* p = table.Assign(1.0, Text("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "p");
    EXPECT_EQ(table.Assign(Text("two").get(), Text("p")), p);
    QN_Variable declared(Text("p"));
    EXPECT_EQ(table.AssignEx(declared), p);
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.Find(Text("p")), nullptr);  // lookups still go to the missing "x"

    QN_Variable* x = table.Assign(3.0, Text("x"));
    EXPECT_NE(x, p);
    EXPECT_EQ(table.Assign(4.0, Text("p")), x);
    EXPECT_EQ(ValueOf(p), "empty");
}

// A null name names no variable, whatever the operation; nothing crashes,
// nothing is added.
TEST(VarTableTest, NullNamesAreRefused) {
    QN_VarTable table;
    table.Assign(1.0, Text("a"));
    char* none = nullptr;
    int index = 5;
    EXPECT_EQ(table.Find(none), nullptr);
    EXPECT_EQ(table.FindEx(none, index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(table.Assign(1.0, none), nullptr);
    EXPECT_EQ(table.Assign(Text("v").get(), none), nullptr);
    EXPECT_EQ(table.Assign(NumberList().get(), none), nullptr);
    EXPECT_EQ(table.Assign(StringList().get(), none), nullptr);
    EXPECT_EQ(table.Assign(VAR_NUMLIST, 2, none), nullptr);
    EXPECT_EQ(table.Assign(1.0, none, 0), nullptr);
    EXPECT_EQ(table.Assign(Text("v").get(), none, 0), nullptr);
    EXPECT_EQ(table.Assign(new QN_Variable()), nullptr);  // destroyed, not added
    QN_Variable nameless;
    EXPECT_EQ(table.AssignEx(nameless), nullptr);
    EXPECT_EQ(table.Remove(none), nullptr);
    table.SetAlias(none, Text("a"));
    EXPECT_EQ(table.aliasNames->count, 0);
    EXPECT_EQ(table.Assign(static_cast<QN_List*>(nullptr), Text("a")), nullptr);
    EXPECT_EQ(ValueOf(table.Find(Text("a"))), "number 1");
    EXPECT_EQ(table.count, 1);
}
