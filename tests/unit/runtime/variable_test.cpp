// Tests for QN_Variable: what each constructor makes, Clear, and Copy as a
// deep copy that keeps the target's name and aux fields, also when the source
// is the target itself or shares its pointers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "QN_Variable.h"
#include "QN_util.h"
#include "TestEngine.h"
#include "TokenInfo.h"

namespace {

// The value a variable holds under its type, as text: "number 2.5",
// "string hi", "numlist 1 2", "strlist "a" "b"", "empty".
std::string ValueOf(const QN_Variable& var) {
    // Gives the tests one string to compare, so a wrong type and a wrong value both show up in the
    // same failure message.
    std::ostringstream out;
    switch (var.type) {
        case VAR_NUMBER:
            out << "number " << var.numValue;
            break;
        case VAR_STRING:
            out << "string " << (var.strValue ? var.strValue : "(null)");
            break;
        case VAR_EMPTY:
            out << "empty";
            break;
        case VAR_NUMLIST:
            out << "numlist";
            // Returns a fixed text in place of what was gathered so far, so a list type without a
            // list reads differently from an empty list, which gives just "numlist".
            if (!var.numList) return "numlist (null)";
            for (int i = 0; i < var.numList->count; i++) out << ' ' << var.numList->dblArray[i];
            break;
        case VAR_STRLIST:
            out << "strlist";
            if (!var.strList) return "strlist (null)";
            for (int i = 0; i < var.strList->count; i++)
                out << " \"" << var.strList->strArray[i] << '"';
            break;
        default:
            // A code outside the five known types shows only its number; no pointer is read for
            // it.
            out << "type " << var.type;
            break;
    }
    return out.str();
}

// Only the pointer that belongs to the type may be set.
void ExpectOnlyOwnPointer(const QN_Variable& var) {
    // For VAR_NUMBER and VAR_EMPTY all three pointers must be null. A missing value of the
    // variable's own type is not caught here but by ValueOf, which prints "(null)". Variables from
    // the sized constructor can break this rule, since it gives a number list even to VAR_NUMBER.
    if (var.type != VAR_STRING) {
        EXPECT_EQ(var.strValue, nullptr);
    }
    if (var.type != VAR_STRLIST) {
        EXPECT_EQ(var.strList, nullptr);
    }
    if (var.type != VAR_NUMLIST) {
        EXPECT_EQ(var.numList, nullptr);
    }
}

const char* const WORDS[] = {"a", "b"};
const double NUMBERS[] = {1, 2};

// The caller owns the new list. Each call makes another one, so a test can change or free its list
// without touching the next.
QN_List* NewStringList() {
    return new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 2, nullptr, nullptr, WORDS, 100);
}
QN_ListMath* NewNumberList() { return new QN_ListMath(QN_STYLE_PLAIN, 2, NUMBERS, 100); }

// One variable of every type, named name.
std::unique_ptr<QN_Variable> MakeOfType(int type, const char* name) {
    // The name and both lists are freed on return while the variable lives on, so this helper
    // relies on the constructors copying what they are given.
    qntest::Text text(name);
    std::unique_ptr<QN_List> strings(NewStringList());
    std::unique_ptr<QN_ListMath> numbers(NewNumberList());
    switch (type) {
        case VAR_NUMBER:
            return std::make_unique<QN_Variable>(2.5, text.get());
        case VAR_STRING:
            return std::make_unique<QN_Variable>(qntest::Text("hi").get(), text.get());
        case VAR_NUMLIST:
            return std::make_unique<QN_Variable>(numbers.get(), text.get());
        case VAR_STRLIST:
            return std::make_unique<QN_Variable>(strings.get(), text.get());
        default:
            // Reached for VAR_EMPTY, but also for any type without a case above, so a new type
            // needs its own case or it is silently tested as empty.
            return std::make_unique<QN_Variable>(text.get());
    }
}

// The copy test pairs every entry with every other and with itself, which makes 25 combinations.
const int ALL_TYPES[] = {VAR_EMPTY, VAR_NUMBER, VAR_STRING, VAR_NUMLIST, VAR_STRLIST};

}  // namespace

TEST(VariableTest, ConstructorsSetTypeValueAndCopyTheName) {
    qntest::Text name("x");
    qntest::Text hi("hi");
    std::unique_ptr<QN_List> strings(NewStringList());
    std::unique_ptr<QN_ListMath> numbers(NewNumberList());
    // A plain QN_List of doubles, not a QN_ListMath: the constructor must go by the list's element
    // type and produce VAR_NUMLIST, although the same constructor turns a string list into
    // VAR_STRLIST.
    QN_List plainDoubles(QN_LIST_DOUBLE, QN_STYLE_PLAIN, 2, nullptr, NUMBERS, nullptr, 100);
    struct Case {
        const char* label;
        // A function and not a finished variable, so construction happens inside the row's trace.
        // The caller owns the result. The lambdas capture the locals above by reference, so those
        // must outlive the loop.
        std::function<QN_Variable*()> make;
        int type;
        const char* name;
        std::string value;
    };
    const Case CASES[] = {
        {"default", [] { return new QN_Variable(); }, VAR_EMPTY, nullptr, "empty"},
        {"name", [&] { return new QN_Variable(name.get()); }, VAR_EMPTY, "x", "empty"},
        {"number", [&] { return new QN_Variable(2.5, name.get()); }, VAR_NUMBER, "x", "number 2.5"},
        {"string", [&] { return new QN_Variable(hi.get(), name.get()); }, VAR_STRING, "x",
         "string hi"},
        {"string list", [&] { return new QN_Variable(strings.get(), name.get()); }, VAR_STRLIST,
         "x", "strlist \"a\" \"b\""},
        {"numeric list", [&] { return new QN_Variable(numbers.get(), name.get()); }, VAR_NUMLIST,
         "x", "numlist 1 2"},
        {"plain double list", [&] { return new QN_Variable(&plainDoubles, name.get()); },
         VAR_NUMLIST, "x", "numlist 1 2"},
        {"sized strings",
         [&] { return new QN_Variable(VAR_STRLIST, 2, name.get(), QN_STYLE_PLAIN); }, VAR_STRLIST,
         "x", "strlist \"\" \"\""},
        {"sized numbers",
         [&] { return new QN_Variable(VAR_NUMLIST, 3, name.get(), QN_STYLE_PLAIN); }, VAR_NUMLIST,
         "x", "numlist 0 0 0"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<QN_Variable> var(c.make());
        EXPECT_EQ(var->aux1, -1);
        EXPECT_EQ(var->aux2, -1);
        EXPECT_EQ(var->type, c.type);
        EXPECT_EQ(ValueOf(*var), c.value);
        ExpectOnlyOwnPointer(*var);
        if (c.name) {
            ASSERT_NE(var->name, nullptr);
            EXPECT_STREQ(var->name, c.name);
            // Equal text at a different address: the variable has its own copy and does not take
            // over the caller's buffer.
            EXPECT_NE(var->name, name.get());
        } else {
            EXPECT_EQ(var->name, nullptr);
        }
        // The number is checked only for empty variables, where no constructor argument supplies
        // it.
        if (c.type == VAR_EMPTY) {
            EXPECT_EQ(var->numValue, 0);
        }
        if (c.type == VAR_STRING) {
            EXPECT_NE(var->strValue, hi.get());
        }
    }
}

TEST(VariableTest, ListConstructorKeepsItsOwnCopyAndTheSourceStyle) {
    const char* const words[] = {"a", "c"};
    QN_List sorted(QN_LIST_STRING, QN_STYLE_SORTED, 2, nullptr, nullptr, words, 100);
    QN_ListMath numbers(QN_STYLE_PLAIN, 2, NUMBERS, 100);
    qntest::Text name("x");
    QN_Variable strings(&sorted, name);
    QN_Variable values(&numbers, name);

    // The sources change after construction, once by adding and once by overwriting an element in
    // place. A variable that shared the list, or only its array, would show "b", 99 or 3 below.
    sorted.Add("b");
    numbers.dblArray[0] = 99;
    numbers.Add(3.0);

    EXPECT_EQ(ValueOf(strings), "strlist \"a\" \"c\"");
    EXPECT_EQ(strings.strList->style, QN_STYLE_SORTED);
    EXPECT_EQ(ValueOf(values), "numlist 1 2");
    EXPECT_NE(strings.strList, &sorted);
    EXPECT_NE(values.numList, &numbers);
}

// Among the codes tried only VAR_STRLIST gets strings. Every other one, even VAR_EMPTY or 42,
// keeps its code as type and gets a list of zeros. A negative count gives an empty list, not a
// null one: -5 leads to 0 elements.
TEST(VariableTest, SizedConstructorMakesStringsOnlyForCodeThree) {
    struct Case {
        int type;
        int count;
        int elements;
    };
    const Case CASES[] = {{VAR_NUMLIST, 4, 4}, {VAR_NUMBER, 2, 2}, {VAR_STRING, 1, 1},
                          {VAR_EMPTY, 3, 3},   {42, 2, 2},         {VAR_NUMLIST, -5, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.type);
        QN_Variable var(c.type, c.count, qntest::Text("x"), QN_STYLE_SORTED);
        EXPECT_EQ(var.type, c.type);
        // Here type and value need not agree: a variable of type VAR_STRING holds a number list
        // and no string list.
        EXPECT_EQ(var.strList, nullptr);
        ASSERT_NE(var.numList, nullptr);
        EXPECT_EQ(var.numList->style, QN_STYLE_SORTED);
        ASSERT_EQ(var.numList->count, c.elements);
        for (int i = 0; i < c.elements; i++) EXPECT_EQ(var.numList->dblArray[i], 0);
    }
    // The negative count is clamped for string lists as well.
    QN_Variable strings(VAR_STRLIST, -1, qntest::Text("s"), QN_STYLE_PLAIN);
    ASSERT_NE(strings.strList, nullptr);
    EXPECT_EQ(strings.strList->count, 0);
    EXPECT_EQ(strings.numList, nullptr);
}

TEST(VariableTest, ClearReleasesTheValueAndKeepsTypeNameAndNumber) {
    for (int type : ALL_TYPES) {
        SCOPED_TRACE(type);
        std::unique_ptr<QN_Variable> var = MakeOfType(type, "v");
        var->aux1 = 3;
        var->Clear();
        // The type outlives the value, so a cleared string is still VAR_STRING but with a null
        // strValue. Code that reads a variable after Clear cannot take the type as proof that a
        // value is there.
        EXPECT_EQ(var->type, type);
        EXPECT_STREQ(var->name, "v");
        EXPECT_EQ(var->aux1, 3);
        EXPECT_EQ(var->strValue, nullptr);
        EXPECT_EQ(var->numList, nullptr);
        EXPECT_EQ(var->strList, nullptr);
        if (type == VAR_NUMBER) {
            // The number is stored in the variable itself, so there is nothing to release and it
            // stays readable.
            EXPECT_EQ(var->numValue, 2.5);
        }
    }
}

// Every source type onto every target type: the target ends with a deep copy
// of the source's type and value, and with its own name and aux fields.
TEST(VariableTest, CopyIsDeepAndKeepsTargetNameAndAux) {
    for (int sourceType : ALL_TYPES) {
        for (int targetType : ALL_TYPES) {
            SCOPED_TRACE(std::to_string(sourceType) + " onto " + std::to_string(targetType));
            std::unique_ptr<QN_Variable> source = MakeOfType(sourceType, "a");
            std::unique_ptr<QN_Variable> target = MakeOfType(targetType, "b");
            target->aux1 = 4;
            target->aux2 = 5;
            // Taken before the copy, so the comparison also holds once the source is gone.
            const std::string before = ValueOf(*source);

            target->Copy(source.get());

            EXPECT_EQ(target->type, sourceType);
            EXPECT_EQ(ValueOf(*target), before);
            // Catches a target that keeps its old value beside the new one, for example a number
            // list left behind when a string is copied over it.
            ExpectOnlyOwnPointer(*target);
            EXPECT_STREQ(target->name, "b");
            EXPECT_EQ(target->aux1, 4);
            EXPECT_EQ(target->aux2, 5);
            if (source->strValue) {
                // Equal content is not enough: with a shared pointer both variables would release
                // the same memory.
                EXPECT_NE(target->strValue, source->strValue);
            }
            if (source->numList) {
                EXPECT_NE(target->numList, source->numList);
            }
            if (source->strList) {
                EXPECT_NE(target->strList, source->strList);
            }
            source.reset();  // the copy must not depend on the source
            EXPECT_EQ(ValueOf(*target), before);
        }
    }
}

// Copy clears the target before storing, which must not release a value the
// source still needs: the source itself, or a memberwise copy sharing its
// pointers. A null source changes nothing.
TEST(VariableTest, CopyFromItselfOrASharingRecordKeepsTheValue) {
    for (int type : ALL_TYPES) {
        SCOPED_TRACE(type);
        std::unique_ptr<QN_Variable> var = MakeOfType(type, "v");
        const std::string before = ValueOf(*var);
        // Saved to show that copying from itself, or from null, leaves the very same memory in
        // place. Releasing and rebuilding the value would give the right text but could move it.
        const void* pointers[] = {var->strValue, var->numList, var->strList};

        var->Copy(var.get());
        var->Copy(nullptr);
        EXPECT_EQ(ValueOf(*var), before);
        EXPECT_EQ(var->strValue, pointers[0]);
        EXPECT_EQ(var->numList, pointers[1]);
        EXPECT_EQ(var->strList, pointers[2]);

        // The sharing record is dropped without being destroyed, as the
        // memberwise copy's contract asks; its pointers die with var's value.
        alignas(QN_Variable) unsigned char storage[sizeof(QN_Variable)];
        // Copy-constructed memberwise, so both records hold the same pointers. Building it in raw
        // storage means no destructor runs at the end of the scope, which would release var's name
        // and value a second time.
        QN_Variable* sharing = new (storage) QN_Variable(*var);
        var->Copy(sharing);
        // Only the content is compared now, not the address: Copy may build a new value before it
        // releases the shared one. From here on sharing must not be read.
        EXPECT_EQ(ValueOf(*var), before);
        EXPECT_STREQ(var->name, "v");
    }
}

TEST(VariableTest, EngineConvertsBetweenValueTypesAndVariableTypes) {
    qntest::RecordingEngine engine;
    struct Case {
        int valueType;
        int variableType;
    };
    const Case PAIRS[] = {{TOKEN_NUMBER, VAR_NUMBER},
                          {TOKEN_STRING, VAR_STRING},
                          {TOKEN_NUMLIST, VAR_NUMLIST},
                          {TOKEN_STRLIST, VAR_STRLIST}};
    // Each pair is checked in both directions, so the two mappings have to be inverses of each
    // other for these four types.
    for (const Case& c : PAIRS) {
        SCOPED_TRACE(c.valueType);
        EXPECT_EQ(engine.Token2VariableType(c.valueType), c.variableType);
        EXPECT_EQ(engine.Variable2TokenType(c.variableType), c.valueType);
    }
    // Neither direction accepts the other side's codes, nor anything else.
    for (int other : {-1, 0, 1, 4, 7, 9, 65, 128}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(engine.Token2VariableType(other), -1);
    }
    for (int other : {-1, 0, 1, 4, 7, 8, 16, 32, 64}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(engine.Variable2TokenType(other), -1);
    }
    // The answer -1 is the only sign of an unknown code; the engine reports no error, so callers
    // have to check for it.
    EXPECT_TRUE(engine.reports.empty());
}
