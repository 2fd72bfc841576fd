// The standard language's library and short statements, one small program
// per case: what each built-in gives on its main paths and edges, and the
// one report each misuse ends in (code, line and text).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QN_StdBlocks.h"
#include "TestEngine.h"

namespace {

namespace fs = std::filesystem;

// Writes short script programs to a scratch file, runs them through an engine with the standard
// blocks, and compares what comes out with fixed text, numbers or reports. A test makes its own
// RecordingEngine and hands it to LoadAndRun, then reads the printed texts, the reports, the exit
// status or the global variables from that same engine. The fixture holds the file's path and the
// text eprint wrote; googletest builds a new fixture for each test, so neither carries over.
// Anything a program needs, such as a host function, must be registered before LoadAndRun, which
// compiles and runs in one call.
class StdLibrary : public ::testing::Test {
protected:
    // The process number keeps test processes that run at the same time from overwriting each
    // other's program. Within one process the tests run one after another, so one name is enough.
    void SetUp() override {
        file = fs::temp_directory_path() /
               ("qn_std_library_" + std::to_string(qntest::ProcessId()) + ".qn");
    }
    // fs::remove returns false for a file that does not exist, so a test that ended before writing
    // one still tears down without an error.
    void TearDown() override { fs::remove(file); }

    // Loads text and, when that works, runs main, whose number is an exit
    // status as under qn. Returns 1 when both worked.
    int LoadAndRun(qntest::RecordingEngine& engine, const std::string& text, bool status = true) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the engine opens the file. Opening it truncates what the case before left there.
        // Binary mode keeps "\n" as one byte on every platform.
        std::ofstream(file, std::ios::binary) << text;
        // The blocks go in before the load, because compiling the text needs the built-in names. A
        // test may have added them already, as the one with the host function does.
        QN_AddStdBlocks(engine);
        // With 1, a number from main that is not whole or not within 0 to 255 ends in a report;
        // with 0, main may return 256.5.
        QN_StdCheckExitStatus(engine, status ? 1 : 0);
        // The engine keeps a plain pointer to errors. That holds because the engines are locals of
        // the test bodies and so are gone before the fixture is.
        QN_StdSetErrorSink(engine, &StdLibrary::KeepError, &errors);
        qntest::Text name(file.string()), entry("main");
        // A failed load and a failed run both come back as 0, so a caller that must tell them
        // apart looks at the report's code.
        if (!engine.LoadProgramCompiled(name)) return 0;
        const int start = engine.FindEntryPoint(entry);
        // A negative index means there is no main to run; the && stops there, so RunCompiled is
        // never given it.
        return start >= 0 && engine.RunCompiled(start) != 0;
    }

    // Static, because the sink is a plain function pointer; the string to fill arrives through
    // user. It appends by length and does not look for a terminator, and a line handed over in
    // several pieces still ends up whole.
    static void KeepError(void* user, const char* text, size_t length) {
        static_cast<std::string*>(user)->append(text, length);
    }

    fs::path file;
    std::string errors;  // what eprint wrote
};

// Joins the recorded pieces with nothing between them, so a test does not depend on how print
// splits its output. The line ends in the expected texts must therefore come from the script's own
// print.
std::string Printed(const qntest::RecordingEngine& engine) {
    std::string all;
    for (const std::string& text : engine.printed.texts) all += text;
    return all;
}

// Takes the line from the words of the message, not from the report's line field. The 6 is the
// length of "line: ", and atoi stops at the first character after the digits, so "line: 12)" would
// give 12.
int MappedLine(const qntest::Report& report) {
    const size_t at = report.message.find("line: ");
    // No case expects -100, so a message without a line fails the comparison instead of passing by
    // chance.
    return at == std::string::npos ? -100 : std::atoi(report.message.c_str() + at + 6);
}

// Each expression printed alone, in a main with a few variables at hand.
TEST_F(StdLibrary, BuiltinsGiveTheirValues) {
    struct Case {
        // Script source inside a C++ literal, so escapes are resolved twice: "a\\n" in the table
        // reaches the script as a\n, whose own escape makes one byte, and ord at position 1 gives
        // 10.
        const char* expression;
        // The value as print shows it, without quotes even for strings inside a list, and without
        // the line end, which the comparison adds.
        const char* printed;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Adding 0.5 and taking the floor
    // would fail two cases: 0.49999999999999994 would become 1, and 4503599627370497, where
    // doubles are 1 apart, would become 4503599627370498. idiv rounds down, so -7 by 2 is -3.5 and
    // gives -4. format works on the stored double: 1.005 is held slightly below that value and
    // gives 1.00, and the exact tie 2.5 goes to the even 2. Strings are bytes: the two-byte
    // \xc3\xa9 has ord 195 at 0 and sorts after the ASCII words.
    const Case CASES[] = {
        {"round(2.5)", "3"},
        {"round(-2.5)", "-3"},
        {"round(0.49999999999999994)", "0"},
        {"round(-0.4)", "-0"},
        {"round(-0.49999999999999994)", "-0"},
        {"round(4503599627370497)", "4503599627370497"},
        {"round(0.5)", "1"},
        {"round(1 / 0)", "inf"},
        {"round(1e300)", "1e+300"},
        {"trunc(-2.7)", "-2"},
        {"trunc(2.7)", "2"},
        {"ceil(1.2)", "2"},
        {"ceil(-1.5)", "-1"},
        {"idiv(7, 2)", "3"},
        {"idiv(-7, 2)", "-4"},
        {"idiv(7, -2)", "-4"},
        {"idiv(6, 3)", "2"},
        {"min(2, 1)", "1"},
        {"min(3, 1, 2)", "1"},
        {"max(3, 9, 2, 4)", "9"},
        {"max(1, 2, x)", "7"},
        {"min([4, 2, 8])", "2"},
        {"max(v)", "3"},
        {"max([5])", "5"},
        {"format(3.14159, 2)", "3.14"},
        {"format(2.5, 0)", "2"},
        {"format(1.005, 2)", "1.00"},
        {"format(-0.001, 2)", "-0.00"},
        {"format(7, 3)", "7.000"},
        {"format(0.1, 17)", "0.10000000000000001"},
        {"format(1e21, 1)", "1000000000000000000000.0"},
        {"format(1 / 0, 2)", "inf"},
        {"format(-1 / 0, 2)", "-inf"},
        {"\"[\" + lpad(\"ab\", 5) + \"]\"", "[   ab]"},
        {"\"[\" + rpad(\"ab\", 5) + \"]\"", "[ab   ]"},
        {"lpad(\"abcdef\", 3)", "abcdef"},
        {"\"[\" + rpad(\"\", 0) + \"]\"", "[]"},
        {"ord(\"A\", 0)", "65"},
        {"ord(\"a\\n\", 1)", "10"},
        {"ord(\"\xc3\xa9\", 0)", "195"},
        {"chr(66) + chr(97)", "Ba"},
        {"len(chr(0))", "1"},
        {"ord(chr(255), 0)", "255"},
        {"find(\"abcabc\", \"b\", 2)", "4"},
        {"find(\"abcabc\", \"b\", 0)", "1"},
        {"find(\"abc\", \"b\", 5)", "-1"},
        {"find(\"abc\", \"\", 3)", "3"},
        {"find(\"abc\", \"b\")", "1"},
        {"\"[\" + trim(\"  x y \\t\\r\\n\") + \"]\"", "[x y]"},
        {"\"[\" + trim(\" \\n \") + \"]\"", "[]"},
        {"replace(\"a.b.c\", \".\", \"::\")", "a::b::c"},
        {"replace(\"aaa\", \"aa\", \"b\")", "ba"},
        {"replace(\"abc\", \"x\", \"y\")", "abc"},
        {"\"[\" + replace(\"abab\", \"ab\", \"\") + \"]\"", "[]"},
        {"startswith(\"hello\", \"he\")", "1"},
        {"startswith(\"he\", \"hello\")", "0"},
        {"endswith(\"hello\", \"lo\")", "1"},
        {"endswith(\"hello\", \"\")", "1"},
        {"endswith(\"lo\", \"hello\")", "0"},
        {"repeat(\"ab\", 3)", "ababab"},
        {"\"[\" + repeat(\"ab\", 0) + repeat(\"\", 9) + \"]\"", "[]"},
        {"sort([3, 1, 2])", "[1, 2, 3]"},
        {"sort([2, 0 / 0, 1, -1 / 0])", "[-inf, 1, 2, nan]"},
        {"sort([\"pear\", \"Apple\", \"fig\", \"\xc3\xa9\", \"apple\"])",
         "[Apple, apple, fig, pear, \xc3\xa9]"},
        {"sort(v) + 0", "[1, 2, 3]"},
        {"len(sort([]))", "0"},
        {"reverse([1, 2, 3])", "[3, 2, 1]"},
        {"reverse(\"abc\")", "cba"},
        {"reverse(names)", "[c, b, a]"},
        {"slice([1, 2, 3, 4], 1, 2)", "[2, 3]"},
        {"slice([1, 2, 3], 2, 10)", "[3]"},
        {"slice([1, 2], 5, 1)", "[]"},
        {"slice(names, 0, 2)", "[a, b]"},
        {"indexof([5, 6, 5], 5)", "0"},
        {"indexof(names, \"c\")", "2"},
        {"indexof([1], 2)", "-1"},
        {"indexof([0 / 0], 0 / 0)", "-1"},
        {"-0.0", "-0"},
        {"0 * -1", "-0"},
        {"str(-0.0)", "-0"},
        {"num(\"-0\")", "-0"},
        {"num(\"inf\")", "inf"},
        {"num(\"-inf\")", "-inf"},
        {"num(\"+inf\")", "inf"},
        {"num(\"nan\")", "nan"},
        {"num(str(0 / 0))", "nan"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.expression);
        // A new engine for each case, so no variable, printed text or report of one expression can
        // reach the next.
        qntest::RecordingEngine engine;
        // The variables some expressions rely on: max(1, 2, x) is 7 through x, max(v) is 3, and
        // indexof(names, "c") is 2. Changing a value here changes those expected results.
        const std::string program = std::string(
                                        "void main() {\n  num x = 7;\n  num[] v = [3, 1, 2];\n"
                                        "  str[] names = [\"a\", \"b\", \"c\"];\n  print(") +
                                    c.expression + ");\n}\n";
        EXPECT_EQ(LoadAndRun(engine, program), 1);
        // The streamed message is evaluated only when the check fails, and then there is at least
        // one report, so reports[0] exists.
        EXPECT_TRUE(engine.reports.empty()) << engine.reports[0].message;
        EXPECT_EQ(Printed(engine), std::string(c.printed) + "\n");
    }
}

// Statements: the list changers, the short assignments, eprint. Each body
// runs in main; its output is every line printed.
TEST_F(StdLibrary, StatementsChangeTheirVariables) {
    struct Case {
        // Placed after a two-space indent inside a void main, so later lines in a body carry their
        // own indentation and a body may hold several statements.
        const char* body;
        const char* printed;
    };
    // insert gives the new count, remove and pop give the item taken out, and arguments are
    // evaluated from left to right: pop(v), pop(v), len(v) on [4, 5] prints 5, 4, 0. The right
    // side of a short assignment is worked out whole, so x *= x + 1 from 2 is 2 * 3 = 6, not 5.
    // The long list case goes [1, 2, 3], [6, 7, 8], then 17 in the middle, 7 at the front, 7 at
    // the end, and doubled [14, 34, 14]. Assigning a list copies it: popping w leaves v at [1, 2].
    const Case CASES[] = {
        {"num[] v = [1, 2];\n  print(insert(v, 0, 9), v);", "3[9, 1, 2]\n"},
        {"num[] v = [1, 2];\n  insert(v, 2, 9);\n  print(v);", "[1, 2, 9]\n"},
        {"str[] t;\n  insert(t, 0, \"a\");\n  insert(t, 0, \"b\");\n  print(t);", "[b, a]\n"},
        {"num[] v = [4, 5, 6];\n  print(remove(v, 1), v);", "5[4, 6]\n"},
        {"str[] t = [\"a\", \"b\"];\n  str s = remove(t, 0);\n  print(s, t);", "a[b]\n"},
        {"num[] v = [4, 5];\n  print(pop(v), pop(v), len(v));", "540\n"},
        {"str[] t = [\"a\", \"b\"];\n  print(pop(t) + pop(t));", "ba\n"},
        {"num[] v = [1];\n  num[] w = v;\n  push(v, 2);\n  pop(w);\n  print(v, w);", "[1, 2][]\n"},
        {"num[] v = [3, 1, 2];\n  num[] s = sort(v);\n  print(v, s);", "[3, 1, 2][1, 2, 3]\n"},
        {"num x = 10;\n  x += 2;\n  x -= 1;\n  x *= 3;\n  x /= 3;\n  x %= 4;\n  print(x);", "3\n"},
        {"num x = 1;\n  x++;\n  x++;\n  x--;\n  print(x);", "2\n"},
        {"num x = 2;\n  x *= x + 1;\n  print(x);", "6\n"},
        {"num x = 8;\n  x /=-2;\n  print(x);", "-4\n"},
        {"str s = \"ab\";\n  s += \"cd\";\n  s += 5 + \"!\";\n  print(s);", "abcd5!\n"},
        {"str[] t = [\"a\"];\n  t += \"b\";\n  t += [\"c\"];\n  print(t);", "[a, b, c]\n"},
        {"num[] v = [1, 2, 3];\n  v += 5;\n  v[1] += 10;\n  v[0]++;\n  v[2]--;\n  v *= 2;\n"
         "  print(v);",
         "[14, 34, 14]\n"},
        {"num[] v = [1, 2];\n  v += [10, 20];\n  print(v);", "[11, 22]\n"},
        {"str[] t = [\"a\"];\n  t[0] += \"z\";\n  print(t);", "[az]\n"},
        {"for (num i = 0; i < 7; i += 3) {\n    print(i);\n  }", "0\n3\n6\n"},
        {"for (num i = 2; i > 0; i--) {\n    print(i);\n  }", "2\n1\n"},
        {"num n = 0;\n  for (num i = 0; i < 3; i++) {\n    n += i;\n  }\n  print(n);", "3\n"},
        {"print(5--3, \" \", 2 - -1, \" \", 1+-1);", "8 3 0\n"},
        {"eprint(\"e\", 1);\n  print(\"p\");", "p\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.body);
        qntest::RecordingEngine engine;
        EXPECT_EQ(LoadAndRun(engine, std::string("void main() {\n  ") + c.body + "\n}\n"), 1);
        EXPECT_TRUE(engine.reports.empty()) << engine.reports[0].message;
        // Compared as it stands, since these expected texts hold their own line ends. In the
        // eprint case this also shows that "e1" stays out of the printed output.
        EXPECT_EQ(Printed(engine), c.printed);
    }
}

// The arguments are joined without separators and closed by one line end, as print does, but the
// text goes to the sink alone: each of the two outputs is checked for exactly its own part.
TEST_F(StdLibrary, EprintWritesToTheErrorSink) {
    qntest::RecordingEngine engine;
    EXPECT_EQ(LoadAndRun(engine, "void main() {\n  eprint(\"e\", 1, [2]);\n  print(\"p\");\n}\n"),
              1);
    EXPECT_EQ(errors, "e1[2]\n");
    EXPECT_EQ(Printed(engine), "p\n");
}

// A main that returns nothing counts as status 0. The two programs run in separate scopes with
// separate engines, so the 42 of the first cannot be what the second reads.
TEST_F(StdLibrary, MainGivesTheExitStatus) {
    {
        qntest::RecordingEngine engine;
        EXPECT_EQ(LoadAndRun(engine, "num main() {\n  return 42;\n}\n"), 1);
        EXPECT_EQ(QN_StdExitStatus(engine), 42);
    }
    {
        qntest::RecordingEngine engine;
        EXPECT_EQ(LoadAndRun(engine, "void main() {\n}\n"), 1);
        EXPECT_EQ(QN_StdExitStatus(engine), 0);
    }
}

// A global string or list that a changer writes is the engine's variable
// afterwards, as an assignment's would be.
TEST_F(StdLibrary, ChangersWriteGlobalsBack) {
    // By hand: pop takes 3 from g and remove takes the 1 at the front, which leaves [2]; inserting
    // at 0 makes t [b, a]; s becomes "xy". The checks read the engine's table after the run, not
    // what the script printed.
    qntest::RecordingEngine engine;
    EXPECT_EQ(LoadAndRun(engine,
                         "num[] g = [1, 2, 3];\nstr[] t = [\"a\"];\nstr s = \"x\";\n"
                         "void main() {\n  pop(g);\n  insert(t, 0, \"b\");\n"
                         "  s += \"y\";\n  remove(g, 0);\n}\n"),
              1);
    qntest::Text g("g"), t("t"), s("s");
    QN_Variable* list = engine.varTable->Find(g);
    // An assertion and not an expectation: the lines below follow pointers that are only there
    // when the variable exists and has this type.
    ASSERT_TRUE(list && list->type == VAR_NUMLIST);
    ASSERT_EQ(list->numList->count, 1);
    EXPECT_EQ(list->numList->dblArray[0], 2);
    QN_Variable* texts = engine.varTable->Find(t);
    ASSERT_TRUE(texts && texts->type == VAR_STRLIST);
    ASSERT_EQ(texts->strList->count, 2);
    EXPECT_STREQ(texts->strList->strArray[0], "b");
    QN_Variable* text = engine.varTable->Find(s);
    ASSERT_TRUE(text && text->type == VAR_STRING);
    EXPECT_STREQ(text->strValue, "xy");
}

// Globals declared below a function are entered early, for the report of
// a use above them; names in comments and strings are not, and the
// globals end up with their declared types.
TEST_F(StdLibrary, LaterGlobalsAreTheOnlyNamesEnteredEarly) {
    qntest::RecordingEngine engine;
    EXPECT_EQ(LoadAndRun(engine,
                         "void main() {\n}\nstr[] later;\n/* num commented; */\n"
                         "str s = \"num quoted;\";\n"),
              1);
    // Both names follow the word num and end in a semicolon, just as a declaration would, so a
    // scan that did not skip comments and strings would enter them.
    for (const char* name : {"commented", "quoted"}) {
        qntest::Text text(name);
        EXPECT_EQ(engine.varTable->Find(text), nullptr) << name;
    }
    qntest::Text later("later"), s("s");
    ASSERT_NE(engine.varTable->Find(later), nullptr);
    EXPECT_EQ(engine.varTable->Find(later)->type, VAR_STRLIST);
    ASSERT_NE(engine.varTable->Find(s), nullptr);
    EXPECT_EQ(engine.varTable->Find(s)->type, VAR_STRING);
}

// A host function that gives a string global a new value twice: the second
// block may come back at the address of the value the run wrote out, with
// the same first bytes. The run must see the host's value all the same.
int AppendTwice(void* user, const QN_Variable*, int, QN_Variable* result, char*, int) {
    auto* engine = static_cast<QN_Script*>(user);
    qntest::Text name("hs");
    // The program must declare hs as a string global, since its text is read below without a
    // check.
    QN_Variable* v = engine->varTable->Find(name);
    // The old value goes first (Clear), so the new one may well come back
    // at its address: the machine must not take it for the value it saw.
    for (int i = 0; i < 2; ++i) {
        // The old text is copied out before Clear, which gives up the block it stands in. Adding
        // only at the end keeps the first bytes the same, so a comparison of those alone could not
        // see the change.
        const std::string now = std::string(v->strValue) + "!";
        v->Clear();
        // One byte more than the text, for the terminator. The block then belongs to the variable,
        // so nothing here frees it.
        char* made = static_cast<char*>(std::malloc(now.size() + 1));
        std::memcpy(made, now.c_str(), now.size() + 1);
        v->type = VAR_STRING;
        v->strValue = made;
    }
    // A number, to match the TOKEN_NUMBER that "twice" is registered with.
    result->type = VAR_NUMBER;
    result->numValue = 0;
    return 1;
}

TEST_F(StdLibrary, AGlobalTheHostReplacedTwiceIsReadAgain) {
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    // Registered before the load so that the script can call twice() by name. It takes no
    // arguments, and the engine itself is passed as the user pointer, through which AppendTwice
    // finds hs.
    ASSERT_EQ(QN_StdAddFunction(engine, "twice", TOKEN_NUMBER, nullptr, 0, AppendTwice, &engine),
              1);
    // The length makes the sums easy to follow: 100 letters and the "b" are 101, and the first
    // twice() adds two marks for 103. substr from 99 takes the last a, the b and the marks,
    // "ab!!", and stops at the end although 9 were asked for. The second call gives 105 and
    // "ab!!!!". A run still using its old value would print 101 first.
    const std::string text(100, 'a');
    EXPECT_EQ(LoadAndRun(engine, "str hs = \"" + text +
                                     "\";\nvoid main() {\n  hs += \"b\";\n"
                                     "  twice();\n  print(len(hs), substr(hs, 99, 9));\n"
                                     "  twice();\n  print(len(hs), substr(hs, 99, 9));\n}\n"),
              1);
    EXPECT_EQ(Printed(engine), "103ab!!\n105ab!!!!\n");
}

// Without the exit-status rule (any host but qn) main is a function like
// any other: its number may be anything.
TEST_F(StdLibrary, OtherHostsLetMainReturnAnyNumber) {
    qntest::RecordingEngine engine;
    // 256.5 breaks both halves of the exit-status rule, being neither whole nor within range, so
    // passing false is what lets this program end without a report.
    EXPECT_EQ(LoadAndRun(engine, "num main() {\n  return 256.5;\n}\n", false), 1);
    EXPECT_TRUE(engine.reports.empty());
}

TEST_F(StdLibrary, MisusesGiveOneReport) {
    struct Case {
        // A whole program, unlike the fragments in the tables above, because the place of a
        // declaration or the head of a function is often the misuse itself.
        const char* program;
        int code;
        int line;
        const char* text;  // the report's extra text, or null when not checked
    };
    // Many cases sit just past a limit that the tables above show as allowed: insert at index 1 of
    // an empty list fails, while index 2 of a list of 2 appends; ord at 3 of 3 bytes fails, while
    // find starting beyond the end gives -1. The hint "is declared below" is for globals alone: a
    // g local to main, or a parameter p of a later function, gets just the name.
    const Case CASES[] = {
        // Run time.
        {"void main() {\n  print(idiv(1, 0));\n}\n", 4, 2, "idiv(1, 0): division by 0"},
        {"void main() {\n  num[] v;\n  print(min(v));\n}\n", 4, 3, "min of an empty list"},
        {"void main() {\n  num[] v;\n  print(max(v));\n}\n", 4, 3, "max of an empty list"},
        {"void main() {\n  print(format(1, 18));\n}\n", 4, 2,
         "format: 18 is not a count of decimals (a whole number from 0 to 17)"},
        {"void main() {\n  print(format(1, -1));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(format(1, 1.5));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(lpad(\"a\", -1));\n}\n", 4, 2, "-1 is not a width"},
        {"void main() {\n  print(rpad(\"a\", 0.5));\n}\n", 4, 2, "0.5 is not a width"},
        {"void main() {\n  print(ord(\"abc\", 3));\n}\n", 4, 2,
         "ord: position 3 of a string of 3 bytes"},
        {"void main() {\n  print(ord(\"abc\", -1));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(chr(256));\n}\n", 4, 2, "chr: 256 is not a byte (0 to 255)"},
        {"void main() {\n  print(chr(-1));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(chr(1.5));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(find(\"a\", \"a\", -1));\n}\n", 4, 2,
         "find: -1 is not a position"},
        {"void main() {\n  print(find(\"a\", \"a\", 0.5));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(replace(\"a\", \"\", \"b\"));\n}\n", 4, 2,
         "replace: the text to replace is empty"},
        {"void main() {\n  print(repeat(\"a\", -1));\n}\n", 4, 2, "repeat: -1 is not a count"},
        {"void main() {\n  print(repeat(\"a\", 1.5));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(repeat(\"ab\", 1e15));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(lpad(\"ab\", 1e15));\n}\n", 4, 2, nullptr},
        {"void main() {\n  print(slice([1], -1, 1));\n}\n", 4, 2,
         "-1 is not a position or a count"},
        {"void main() {\n  print(slice([1], 0, 0.5));\n}\n", 4, 2, nullptr},
        {"void main() {\n  num[] v;\n  insert(v, 1, 5);\n}\n", 4, 3,
         "insert at index 1 of a list of 0"},
        {"void main() {\n  str[] v;\n  insert(v, -1, \"a\");\n}\n", 4, 3, nullptr},
        {"void main() {\n  num[] v;\n  remove(v, 0);\n}\n", 4, 3,
         "remove at index 0 of a list of 0"},
        {"void main() {\n  num[] v = [1, 2];\n  remove(v, 1.5);\n}\n", 4, 3, nullptr},
        {"void main() {\n  str[] v;\n  print(pop(v));\n}\n", 4, 3, "pop of an empty list"},
        {"num main() {\n  num x = 1;\n  return 256;\n}\n", 4, 3,
         "main returns 256: an exit status is a whole number from 0 to 255"},
        {"num main() {\n  return -1;\n}\n", 4, 2, nullptr},
        {"num main() {\n  return 0.5;\n}\n", 4, 2, nullptr},
        // Load time: arity and types.
        {"void main() {\n  print(min());\n}\n", 3, 2, "'min' takes 1 or more argument(s)"},
        {"void main() {\n  print(min(1));\n}\n", 24, 2,
         "'min' takes two or more numbers or one num[], not a num"},
        {"void main() {\n  print(max([1], 2));\n}\n", 24, 2, nullptr},
        {"void main() {\n  print(find(\"a\", \"b\", 1, 2));\n}\n", 3, 2,
         "'find' takes 2 to 3 argument(s)"},
        {"void main() {\n  print(sort(\"abc\"));\n}\n", 24, 2,
         "argument 1 of 'sort' cannot be a str"},
        {"void main() {\n  print(format(\"1\", 2));\n}\n", 24, 2, nullptr},
        {"void main() {\n  print(insert([1], 0, 1));\n}\n", 2, 2,
         "'insert' changes a list variable: insert(v, ...)"},
        {"void main() {\n  num[] v;\n  print(pop(v + 1));\n}\n", 2, 3, nullptr},
        {"void main() {\n  num[] v;\n  insert(v, 0, \"s\");\n}\n", 24, 3,
         "argument 3 of 'insert' on a num[] must be num, got str"},
        {"void main() {\n  str[] t;\n  print(indexof(t, 1));\n}\n", 24, 3,
         "argument 2 of 'indexof' on a str[] must be str, got num"},
        {"void main() {\n  str[] t;\n  remove(t, \"x\");\n}\n", 24, 3, nullptr},
        // Short statements.
        {"void main() {\n  str s;\n  s++;\n}\n", 20, 3,
         "'++' takes a number variable or element, not a str"},
        {"void main() {\n  num[] v;\n  v--;\n}\n", 20, 3, nullptr},
        {"void main() {\n  str s;\n  s -= \"a\";\n}\n", 17, 3, nullptr},
        {"void main() {\n  str s;\n  s *= 2;\n}\n", 18, 3, nullptr},
        {"void main() {\n  num x;\n  x += \"a\";\n}\n", 28, 3, nullptr},
        {"void main() {\n  num x;\n  num y = x++;\n}\n", 0, 3,
         "an assignment cannot stand inside an expression"},
        {"void main() {\n  num x;\n  x += 1 x = 2;\n}\n", 11, 3, nullptr},
        // Messages.
        {"void main() {\n  str s = \"a\";\n  if (s == \"b\") {\n  }\n}\n", 16, 3,
         "compare strings with eq(a, b) (1 when equal) or cmp(a, b) (-1, 0 or 1)"},
        {"void main() {\n  num max = 0;\n}\n", 0, 2,
         "'max' is a reserved name (a built-in function): choose another name"},
        {"void main() {\n  num a, while;\n}\n", 0, 2,
         "'while' is a reserved name (a keyword): choose another name"},
        {"void sort(num[] v) {\n}\n", 0, 1,
         "'sort' is a reserved name (a built-in function): choose another name"},
        {"void f(str print) {\n}\n", 0, 1,
         "'print' is a reserved name (a built-in statement): choose another name"},
        {"void main() {\n  num a = 1;\n  print(a&&a);\n}\n", 27, 3,
         "'a&&a': write operators with spaces around them, as in a && b"},
        {"void main() {\n  print(undeclared);\n}\n", 27, 2, "'undeclared'"},
        {"void f() {\n  print(g);\n}\n/* num h; */\nnum a, g = 1;\nvoid main() {\n}\n", 27, 2,
         "'g' is declared below, at line 5: declare a global above the functions that use it"},
        {"void f() {\n  g[0] = 1;\n}\nnum[] g;\nvoid main() {\n}\n", 27, 2,
         "'g' is declared below, at line 4: declare a global above the functions that use it"},
        {"void f() {\n  print(g);\n}\nvoid main() {\n  num g = 1;\n}\n", 27, 2, "'g'"},
        {"void f() {\n  print(p);\n}\nnum g(num p, str q) {\n  return p;\n}\n", 27, 2, "'p'"},
        {"void main() {\n  print(\"a\\qb\");\n}\n", 0, 2,
         "unknown escape '\\q' in a string literal (write \\\\ for a backslash)"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        qntest::RecordingEngine engine;
        // The result is 0 for load-time and run-time misuses alike; the code and line checked
        // below show which one it was.
        EXPECT_EQ(LoadAndRun(engine, c.program), 0);
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, c.code) << report.message;
        // The message is streamed along with the numbers because a wrong code or line says little
        // without the report it came from.
        EXPECT_EQ(MappedLine(report), c.line) << report.message;
        if (c.text) {
            EXPECT_EQ(report.text, c.text);
        }
    }
}

}  // namespace
