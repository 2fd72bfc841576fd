// The standard blocks' host interface: host functions, calls into scripts,
// the interrupt and the budgets, and deep programs on a small stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "QN_StdBlocks.h"
#include "TestEngine.h"
#include "TestPlatform.h"

namespace fs = std::filesystem;

namespace {

// Drives one standard-blocks engine through the calls a host makes: register functions or set
// limits, load a program, run it or call into it, then compare output and reports. Load puts the
// program text in a file because the engine loads by name, RunMain starts main, and Output joins
// what was printed. Hypot, Refuse and Glue are the native side of the host function tests and get
// their state through the user pointer. Tests that need a second engine, or a small stack, build
// their own and leave the fixture's alone.
class StdControls : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's files.
        dir =
            fs::temp_directory_path() / ("qn_std_controls_" + std::to_string(qntest::ProcessId()));
        fs::create_directories(dir);
        QN_AddStdBlocks(engine);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A second Load in one test overwrites the same file, so the engine sees new text under an
    // unchanged name.
    bool Load(const std::string& text) {
        const fs::path path = dir / "program.qn";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the load opens the file.
        std::ofstream(path, std::ios::binary) << text;
        qntest::Text name(path.string());
        return engine.LoadProgramCompiled(name) != 0;
    }
    // Needs a successful Load of a program with a main, since the entry point found is passed on
    // unchecked.
    int RunMain() {
        qntest::Text entry("main");
        return engine.RunCompiled(engine.FindEntryPoint(entry));
    }
    std::string Output() const {
        std::string out;
        for (const std::string& text : engine.printed.texts) {
            // A text equal to the first report's message is left out, so the result is what the
            // program itself printed, even after a failed run.
            if (engine.reports.empty() || text != engine.reports.front().message) out += text;
        }
        return out;
    }

    fs::path dir;
    // googletest builds a new fixture for each test, so budgets and registered functions do not
    // carry over from one test to the next.
    qntest::RecordingEngine engine;
};

// hypot(a, b), and a function that fails with its own message.
int Hypot(void*, const QN_Variable* args, int count, QN_Variable* result, char*, int) {
    // 0 tells the engine that the call failed, 1 that result is filled in.
    if (count != 2) return 0;
    result->type = VAR_NUMBER;
    result->numValue =
        std::sqrt(args[0].numValue * args[0].numValue + args[1].numValue * args[1].numValue);
    return 1;
}

// user is the message to fail with. snprintf cuts it to size, terminator included, and the report
// later shows it behind the function's name.
int Refuse(void* user, const QN_Variable*, int, QN_Variable*, char* error, int size) {
    std::snprintf(error, static_cast<size_t>(size), "%s", static_cast<const char*>(user));
    return 0;
}

// Joins a str[] with "+" and counts its calls through user.
int Glue(void* user, const QN_Variable* args, int, QN_Variable* result, char*, int) {
    ++*static_cast<int*>(user);
    std::string text;
    // A null list counts as empty. The "+" goes before each element but the first, so ["a", "b"]
    // gives "a+b".
    for (int i = 0; args[0].strList && i < args[0].strList->count; ++i)
        text += std::string(i ? "+" : "") + args[0].strList->strArray[i];
    result->type = VAR_STRING;
    // text is destroyed on return, so the result gets a copy of its own.
    result->strValue = QN_StrDup(text.c_str());
    return 1;
}

// The functions are registered before Load because calls to them are checked against the declared
// types while the program compiles.
TEST_F(StdControls, HostFunctionsAreCheckedAtLoadAndCalledLikeBuiltIns) {
    const int nums[] = {TOKEN_NUMBER, TOKEN_NUMBER};
    const int list[] = {TOKEN_STRLIST};
    int calls = 0;
    ASSERT_EQ(QN_StdAddFunction(engine, "hypot", TOKEN_NUMBER, nums, 2, Hypot, nullptr), 1);
    ASSERT_EQ(QN_StdAddFunction(engine, "glue", TOKEN_STRING, list, 1, Glue, &calls), 1);
    // Names already taken, and malformed declarations, are refused.
    EXPECT_EQ(QN_StdAddFunction(engine, "hypot", TOKEN_NUMBER, nums, 2, Hypot, nullptr), 0);
    EXPECT_EQ(QN_StdAddFunction(engine, "len", TOKEN_NUMBER, nums, 1, Hypot, nullptr), 0);
    EXPECT_EQ(QN_StdAddFunction(engine, "bad name", TOKEN_NUMBER, nums, 1, Hypot, nullptr), 0);
    // The name is free and well formed here, which leaves the result type 7 as the thing refused.
    EXPECT_EQ(QN_StdAddFunction(engine, "odd", 7, nums, 1, Hypot, nullptr), 0);
    // Covers a host call as a print argument and inside arithmetic: hypot(3, 4) is 5, and hypot(6,
    // 8) + 1 is 10 + 1 = 11.
    ASSERT_TRUE(
        Load("void main() {\n"
             "  print(hypot(3, 4), \" \", glue([\"a\", \"b\"]));\n"
             "  num x = hypot(6, 8) + 1;\n"
             "  print(x);\n"
             "}\n"));
    ASSERT_EQ(RunMain(), 1);
    EXPECT_EQ(Output(), "5 a+b\n11\n");
    // One call in the program text means one call of Glue: neither the check at load nor the run
    // adds another.
    EXPECT_EQ(calls, 1);
}

TEST_F(StdControls, HostFunctionErrors) {
    struct Case {
        const char* call;
        int code;
        bool atLoad;
    };
    // One argument where two are declared, and a string where a number is declared, already fail
    // the load. refuse(1) fits its declaration, so it loads and fails when Refuse returns 0.
    const Case CASES[] = {
        {"hypot(1)", 3, true}, {"hypot(1, \"a\")", 24, true}, {"refuse(1)", 4, false}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.call);
        // A new engine per case, so that Only() finds just this case's report.
        qntest::RecordingEngine fresh;
        QN_AddStdBlocks(fresh);
        const int nums[] = {TOKEN_NUMBER, TOKEN_NUMBER};
        char message[] = "no network here";
        QN_StdAddFunction(fresh, "hypot", TOKEN_NUMBER, nums, 2, Hypot, nullptr);
        QN_StdAddFunction(fresh, "refuse", TOKEN_NUMBER, nums, 1, Refuse, message);
        const fs::path path = dir / "errors.qn";
        std::ofstream(path, std::ios::binary) << "void main() {\n  num x = " << c.call << ";\n}\n";
        qntest::Text name(path.string()), entry("main");
        const int loaded = fresh.LoadProgramCompiled(name);
        EXPECT_EQ(loaded == 0, c.atLoad);
        if (loaded) {
            EXPECT_EQ(fresh.RunCompiled(fresh.FindEntryPoint(entry)), 0);
        }
        EXPECT_EQ(fresh.Only().code, c.code);
        // The call stands on the second line of the program, and errors at load and at run must
        // both name it.
        EXPECT_EQ(fresh.Only().line, 2);
        if (!c.atLoad) {
            EXPECT_EQ(fresh.Only().text, "refuse: no network here");
        }
    }
}

// main is empty and is never run: the load alone makes greet callable and gives total its initial
// value.
TEST_F(StdControls, HostCallsScriptFunctionsWithTypedArguments) {
    ASSERT_TRUE(
        Load("num total = 0;\n"
             "str greet(str who, num times) {\n"
             "  total = total + times;\n"
             "  str s = \"\";\n"
             "  for (num i = 0; i < times; i = i + 1) {\n"
             "    s = s + who;\n"
             "  }\n"
             "  return s;\n"
             "}\n"
             "void main() {\n"
             "}\n"));
    int types[4] = {0, 0, 0, 0}, result = 0;
    ASSERT_EQ(QN_StdFunctionSignature(engine, "greet", &result, types, 4), 2);
    EXPECT_EQ(result, TOKEN_STRING);
    EXPECT_EQ(types[0], TOKEN_STRING);
    EXPECT_EQ(types[1], TOKEN_NUMBER);
    EXPECT_EQ(QN_StdFunctionSignature(engine, "nothing", nullptr, nullptr, 0), -1);
    char who[] = "ab", name[] = "x";
    QN_Variable args[2] = {QN_Variable(who, name), QN_Variable(3.0, name)};
    QN_Variable out;
    // With "ab" and 3 the loop appends three times, giving "ababab". The second round passes an
    // out that already holds a string from the first.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(QN_StdCall(engine, "greet", args, 2, &out), 1);
        ASSERT_EQ(out.type, VAR_STRING);
        EXPECT_STREQ(out.strValue, "ababab");
    }
    // Globals the calls changed are in the variable table afterwards.
    char total[] = "total";
    // Each call adds 3 to total and the second starts from what the first left, so 3 + 3 = 6.
    EXPECT_EQ(engine.varTable->Find(total)->numValue, 6);
    EXPECT_TRUE(engine.reports.empty());
    // greet takes two arguments. The call with one is refused with a report instead of running
    // with a missing value.
    EXPECT_EQ(QN_StdCall(engine, "greet", args, 1, &out), 0);
    EXPECT_EQ(engine.Only().code, 3);
}

// A handle calls without a lookup by name, and names its program: after
// another load it is refused.
TEST_F(StdControls, FunctionHandlesBelongToTheirLoad) {
    ASSERT_TRUE(Load("num twice(num x) {\n  return 2 * x;\n}\nvoid main() {\n}\n"));
    QN_StdFunctionHandle handle;
    EXPECT_EQ(QN_StdFindFunction(engine, "nothing", &handle), -1);
    ASSERT_EQ(QN_StdFindFunction(engine, "twice", &handle), 1);
    char name[] = "x";
    QN_Variable arg(21.0, name), out;
    ASSERT_EQ(QN_StdCallHandle(engine, handle, &arg, 1, &out), 1);
    EXPECT_EQ(out.numValue, 42);
    // Same name and signature, other body: if the old handle were still accepted, the call below
    // could pass unnoticed and give 63 instead of 42.
    ASSERT_TRUE(Load("num twice(num x) {\n  return 3 * x;\n}\nvoid main() {\n}\n"));
    EXPECT_EQ(QN_StdCallHandle(engine, handle, &arg, 1, &out), 0);
    EXPECT_EQ(engine.Only().code, 27);
}

// The listing is there from a load that succeeded to the next failure:
// never before a load, after a failed one, or for an earlier program's code,
// whose variables a later load released.
TEST_F(StdControls, CodeListingNeedsAWholeLoad) {
    const fs::path path = dir / "code.txt";
    std::string text;
    // Writes target's listing to a file and reads it back into text, giving the result of
    // QN_StdDumpCode. Tests check both, since a refused dump must also write nothing.
    const auto Dump = [&](QN_Script& target) {
        // Opening with "wb" empties the file, so text after a refused dump cannot be left over
        // from an earlier one.
        FILE* out = std::fopen(path.string().c_str(), "wb");
        EXPECT_NE(out, nullptr);
        // An ASSERT needs a function that returns void, so the lambda leaves by hand, with a value
        // that matches neither 0 nor 1.
        if (!out) return -1;
        const int dumped = QN_StdDumpCode(target, out);
        // Closed before reading, or the listing could still sit in the stream's buffer.
        std::fclose(out);
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return dumped;
    };
    qntest::RecordingEngine bare;  // no standard blocks
    EXPECT_EQ(Dump(bare), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(Dump(engine), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(QN_StdDumpCode(engine, nullptr), 0);

    const int nums[] = {TOKEN_NUMBER, TOKEN_NUMBER};
    ASSERT_EQ(QN_StdAddFunction(engine, "hypot", TOKEN_NUMBER, nums, 2, Hypot, nullptr), 1);
    // The program compiles, so there is a listing, but its run fails. One load thus serves the
    // checks before, during and after a run-time error.
    ASSERT_TRUE(Load("num[] v;\nvoid main() {\n  v[hypot(3, 4)] = 1;\n  print(v[9]);\n}\n"));
    EXPECT_EQ(Dump(engine), 1);
    EXPECT_NE(text.find("NATIVE    hypot(n0, n1) -> n2"), std::string::npos) << text;
    const std::string whole = text;
    // A run that fails stops the engine, and the listing, until the
    // error is cleared.
    EXPECT_EQ(RunMain(), 0);
    EXPECT_EQ(engine.Only().code, 4);
    EXPECT_EQ(Dump(engine), 0);
    EXPECT_EQ(text, "");
    ASSERT_EQ(engine.ClearRuntimeError(), 1);
    EXPECT_EQ(Dump(engine), 1);
    // Clearing the error must bring back the same listing, byte for byte, without another load.
    EXPECT_EQ(text, whole);
    // The missing bracket fails this load, and the listing of the program before it must go as
    // well.
    EXPECT_FALSE(Load("void main() {\n  print(1;\n}\n"));
    EXPECT_EQ(Dump(engine), 0);
    EXPECT_EQ(text, "");

    // A load that compiled whole and failed in a global's initialiser.
    qntest::RecordingEngine failed;
    QN_AddStdBlocks(failed);
    const fs::path program = dir / "failed.qn";
    // Global initialisers run as part of the load. v is still empty when v[3] is read, so the load
    // returns 0 with code 4, the code the failed run gave above.
    std::ofstream(program, std::ios::binary) << "num[] v;\nnum x = v[3];\nvoid main() {\n}\n";
    qntest::Text name(program.string());
    EXPECT_EQ(failed.LoadProgramCompiled(name), 0);
    EXPECT_EQ(failed.Only().code, 4);
    EXPECT_EQ(Dump(failed), 0);
    EXPECT_EQ(text, "");
}

// Has no exit of its own: a run of it ends only when the engine stops it.
const char* const FOREVER = "void main() {\n  num i = 0;\n  while (1) {\n    i = i + 1;\n  }\n}\n";

TEST_F(StdControls, StatementBudgetStopsAnEndlessLoop) {
    ASSERT_EQ(QN_StdSetStatementBudget(engine, 100000), 1);
    ASSERT_TRUE(Load(FOREVER));
    EXPECT_EQ(RunMain(), 0);
    EXPECT_EQ(engine.Only().code, 5);
    EXPECT_EQ(engine.Only().text, "step budget of 100000 exhausted");
}

TEST_F(StdControls, InterruptFromAnotherThreadStopsTheRun) {
    // The flag is atomic because the stopper thread sets it while the engine runs on this one.
    std::atomic<bool>* flag = QN_StdInterruptFlag(engine);
    ASSERT_NE(flag, nullptr);
    ASSERT_TRUE(Load(FOREVER));
    std::thread stopper([flag] {
        // The pause gives the run time to get going, so that the flag interrupts a loop already
        // turning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag->store(true);
    });
    // EXPECT and not ASSERT: leaving here would destroy a thread that is still joinable, which
    // ends the process.
    EXPECT_EQ(RunMain(), 0);
    stopper.join();
    EXPECT_EQ(engine.Only().code, 5);
    EXPECT_EQ(engine.Only().text, "interrupted");
}

TEST_F(StdControls, TimeLimitStopsTheRun) {
    ASSERT_EQ(QN_StdSetTimeLimit(engine, 0.05), 1);
    ASSERT_TRUE(Load(FOREVER));
    EXPECT_EQ(RunMain(), 0);
    EXPECT_EQ(engine.Only().code, 5);
    EXPECT_EQ(engine.Only().text, "time limit of 0.05 s exceeded");
}

TEST_F(StdControls, MemoryBudgetStopsAGrowingString) {
    // 1 << 20 is 1048576 bytes. s starts at one character and doubles each turn, so 20 turns reach
    // the budget. This stop reports code 4, where steps, time and interrupt report 5.
    ASSERT_EQ(QN_StdSetMemoryBudget(engine, 1 << 20), 1);
    ASSERT_TRUE(Load("void main() {\n  str s = \"x\";\n  while (1) {\n    s = s + s;\n  }\n}\n"));
    EXPECT_EQ(RunMain(), 0);
    EXPECT_EQ(engine.Only().code, 4);
    EXPECT_EQ(engine.Only().text, "memory budget of 1048576 bytes exceeded");
}

// Withheld input looks like input at its end: readline gives an empty string, eof gives 1, and the
// run goes on.
TEST_F(StdControls, InputCanBeWithheld) {
    ASSERT_EQ(QN_StdAllowInput(engine, false), 1);
    ASSERT_TRUE(Load("void main() {\n  print(\"[\", readline(), \"] \", eof());\n}\n"));
    ASSERT_EQ(RunMain(), 1);
    EXPECT_EQ(Output(), "[] 1\n");
}

// Literals, num() and print read and write numbers the same under a
// comma-decimal locale.
TEST_F(StdControls, NumbersIgnoreTheLocale) {
    const char* active = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}) {
        // setlocale returns null for a locale that is not installed, and the decimal point is
        // checked as well, since the name alone does not prove a comma.
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            active = name;
            break;
        }
    }
    if (!active) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // The locale belongs to the whole process. The results are kept and asserted after it is set
    // back to "C", because a failed ASSERT here would leave it changed for later tests.
    const bool loaded =
        Load("void main() {\n  print(2.5, \" \", num(\"2.5\") * 2, \" \", 1e-5);\n}\n");
    const int ran = loaded ? RunMain() : 0;
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(Output(), "2.5 5 1e-05\n");
}

// Deep expressions inside deep recursion, on a 1 MB thread: neither the
// compiler's walk nor the calls may overflow it.
struct DeepCase {
    std::string text;
    // -1 stands for a run without a report.
    int code = -1;
    std::string output;
};

// Has the signature pthread_create wants and hands its results back through argument. Engine,
// compile and run all live on this thread, so the small stack bounds each of them.
void* LoadAndRun(void* argument) {
    auto* run = static_cast<DeepCase*>(argument);
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    const fs::path path =
        fs::temp_directory_path() / ("qn_deep_case_" + std::to_string(qntest::ProcessId()) + ".qn");
    std::ofstream(path, std::ios::binary) << run->text;
    qntest::Text name(path.string()), entry("main");
    if (engine.LoadProgramCompiled(name)) engine.RunCompiled(engine.FindEntryPoint(entry));
    fs::remove(path);
    if (!engine.reports.empty()) run->code = engine.reports.front().code;
    for (const std::string& text : engine.printed.texts) {
        if (engine.reports.empty() || text != engine.reports.front().message) run->output += text;
    }
    return nullptr;
}

// The first row is a long chain: 300 ones added to 0. In the second, nested is n in 190 brackets,
// worth n + 190, so the rest of the sum cancels and f(n) equals f(n - 1), down to 0 after 100000
// calls. The third never stops calling itself and must end in report 4.
TEST(StdDeep, NestingAndRecursionFitAOneMegabyteStack) {
    std::string sum = "0";
    for (int i = 0; i < 300; ++i) sum += " + 1";
    std::string nested = "n";
    for (int i = 0; i < 190; ++i) nested = "(" + nested + " + 1)";
    struct Row {
        std::string text;
        int code;
        const char* output;
    };
    const Row ROWS[] = {
        {"void main() {\n  print(" + sum + ");\n}\n", -1, "300\n"},
        {"num f(num n) {\n  if (n == 0) {\n    return 0;\n  }\n  return f(n - 1) + " + nested +
             " - n - 190;\n}\nvoid main() {\n  print(f(100000));\n}\n",
         -1, "0\n"},
        // A runaway recursion with a deeply nested expression around the call.
        {"num f(num n){return+( ++(+(+(+(+(( +(+( ++( ((+(+(f(1)))))))))))))));}"
         "void main(){(f(9));}",
         4, ""},
    };
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.text.substr(0, 60));
        DeepCase run;
        run.text = row.text;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // pthreads are used because std::thread has no way to set a stack size.
        pthread_attr_setstacksize(&attributes, 1 << 20);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, LoadAndRun, &run), 0);
        // run is read only after the join, when the thread has finished writing to it.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(run.code, row.code);
        EXPECT_EQ(run.output, row.output);
    }
}

}  // namespace
