// The host API under a host's mistakes and misfortunes: sinks that throw,
// Load and Reset from inside a run, the engine going on after each kind of
// runtime error with its globals, checked conversions of host functions'
// parameters and results, Result's guarded value, loads that write no file
// (also from a read-only executable directory), and both spellings of an
// allowed plug-in.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FacadeFixture.h"
#include "qnscript.h"

namespace {

namespace fs = std::filesystem;
using qn::Code;
using qn::Kind;

class HostApi : public qntest::Facade {
protected:
    // The sandbox's other settings keep their defaults. Tests that need another sink, limit or
    // library list change options, or a copy of it, before they build the engine.
    void SetUp() override {
        Facade::SetUp();
        options.sandbox.allowInput = true;
    }
};

// Every file under folder, as paths relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // With the error_code forms, a folder that is absent or can't be read ends the walk instead of
    // throwing, and the names found so far are returned. Folders are listed as well as files, so a
    // newly made empty folder also shows up when two lists are compared. The names are not sorted.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        files.push_back(fs::relative(it->path(), folder).string());
    return files;
}

// Sinks ------------------------------------------------------------------

// A sink that throws stops the run with a report naming it, of kind
// HostFailure; the process goes on, and so does the engine.
TEST_F(HostApi, ASinkThatThrowsStopsTheRunWithAReport) {
    struct Case {
        const char* what;
        std::function<void(qn::Options&, int& calls)> sink;
        const char* detail;  // of the sink's report
        size_t reportAt;     // where it is among the run's reports
    };
    // The sinks throw on their first call and then behave. An output sink fails at print("a"), so
    // its report is the first, at 0. The diagnostics sink is first called for the bad index v[3];
    // that report is already at 0, and the sink's own failure follows at 1.
    const Case cases[] = {
        {"output, a std::exception",
         [](qn::Options& o, int& calls) {
             o.output = [&calls](std::string_view) {
                 if (calls++ == 0) throw std::runtime_error("disk full");
             };
         },
         "output sink: exception: disk full", 0},
        {"output, something else",
         [](qn::Options& o, int& calls) {
             o.output = [&calls](std::string_view) {
                 if (calls++ == 0) throw 42;
             };
         },
         "output sink: unknown exception", 0},
        {"diagnostics",
         [](qn::Options& o, int& calls) {
             o.diagnostics = [&calls](const qn::Diagnostic&) {
                 if (calls++ == 0) throw std::logic_error("no listener");
             };
         },
         "diagnostics sink: exception: no listener", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        // The copy keeps one case's sink from staying on for the next. calls is declared before
        // the engine because the sink refers to it for as long as the engine may call it.
        qn::Options o = options;
        c.sink(o, calls);
        qn::Engine engine(o);
        ASSERT_TRUE(engine.LoadText("sink.qn",
                                    "num[] v = [1];\n"
                                    "void main() {\n"
                                    "  print(\"a\");\n"
                                    "  print(v[3]);\n"
                                    "}\n"
                                    "void fine() {\n"
                                    "}\n"));
        qn::Status status = engine.Run();
        ASSERT_EQ(status.code, Code::RuntimeError);
        // The size is asserted before the list is indexed, so a missing report fails the test
        // rather than reading past the end.
        ASSERT_GT(status.diagnostics.size(), c.reportAt);
        const qn::Diagnostic& d = status.diagnostics[c.reportAt];
        EXPECT_EQ(d.detail, c.detail);
        // Code 4 is also that of an ordinary runtime error such as a bad index, so a host that
        // wants to tell its own failure from the script's has to look at the kind.
        EXPECT_EQ(d.kind, Kind::HostFailure);
        EXPECT_EQ(d.code, 4);
        EXPECT_TRUE(engine.Run("fine"));
    }
}

TEST_F(HostApi, ADiagnosticsSinkThatThrowsDuringALoadFailsTheLoadOnly) {
    // Unlike the sinks of the test before, this one throws whenever it is called. Exactly two
    // reports still come out: the failure of the sink must not lead to a further report about
    // itself, and so on without end.
    options.diagnostics = [](const qn::Diagnostic&) { throw std::runtime_error("busy"); };
    qn::Engine engine(options);
    qn::Status status = engine.LoadText("bad.qn", "void main() {\n  x = 1;\n}\n");
    ASSERT_EQ(status.code, Code::LoadError);
    ASSERT_EQ(status.diagnostics.size(), 2u);
    EXPECT_EQ(status.diagnostics[0].error, qn::ErrorCode::UndefinedVariable);
    EXPECT_EQ(status.diagnostics[1].detail, "diagnostics sink: exception: busy");
    EXPECT_EQ(status.diagnostics[1].line, 2);
    // A load without errors has nothing to deliver, so the throwing sink stays out of the way and
    // the same engine can go on.
    ASSERT_TRUE(engine.LoadText("good.qn", "void main() {\n  print(1);\n}\n"));
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(output, "1\n");
}

// Re-entry -----------------------------------------------------------------

// Load and Reset from inside a run (a host function or a sink) would pull
// the program from under it: refused, and the run goes on.
TEST_F(HostApi, LoadAndResetFromInsideARunAreRefused) {
    const std::string file = Write("other.qn", "void main() {\n}\n");
    qn::Status inner;
    bool resetting = false;
    qn::Engine engine(options);
    // The function returns a number whatever Load answers, and the status is kept outside for the
    // test. The script prints that number afterwards, which shows that the refusal didn't stop it.
    ASSERT_TRUE(engine.Function("reload", [&]() -> double {
        inner = engine.Load(file);
        return 1;
    }));
    ASSERT_TRUE(engine.Function("retext", [&]() -> double {
        inner = engine.LoadText("t.qn", "void main() {\n}\n");
        return 2;
    }));
    // The flag lets the same entry c run once with the forbidden Reset and once without, so the
    // second run shows that the refusal leaves nothing behind.
    ASSERT_TRUE(engine.Function("reset", [&] {
        if (resetting) engine.Reset();
    }));
    ASSERT_TRUE(engine.LoadText("r.qn",
                                "num n = 0;\n"
                                "void a() {\n  n = reload();\n  print(n);\n}\n"
                                "void b() {\n  n = retext();\n  print(n);\n}\n"
                                "void c() {\n  reset();\n  n = 3;\n  print(n);\n}\n"));
    for (const char* entry : {"a", "b"}) {
        SCOPED_TRACE(entry);
        // Cleared for each entry, so that the refusal left by "a" can't pass for that of "b".
        inner = qn::Status();
        ASSERT_TRUE(engine.Run(entry));
        EXPECT_EQ(inner.code, Code::Refused);
        EXPECT_EQ(inner.message, "Load refused: engine is running");
    }
    resetting = true;
    // The refused Load told its caller through the returned status, and the outer run succeeded.
    // The refused Reset is told through the outer Run instead: its status is Refused although the
    // script went on to its end, set n to 3 and printed it.
    qn::Status reset = engine.Run("c");
    EXPECT_EQ(reset.code, Code::Refused);
    EXPECT_EQ(reset.message, "Reset refused: engine is running");
    EXPECT_EQ(engine.Get<double>("n").value_or(-1), 3);  // the run went on to its end
    resetting = false;
    EXPECT_TRUE(engine.Run("c"));
    EXPECT_EQ(output, "1\n2\n3\n3\n");
}

TEST_F(HostApi, LoadAndResetFromASinkAreRefused) {
    std::vector<qn::Status> inner;
    // The sinks must be in the options before the engine is built, so they reach it through a
    // pointer that is filled in right after construction and before the first load.
    qn::Engine* self = nullptr;
    options.output = [&](std::string_view) {
        inner.push_back(self->LoadText("x.qn", "void main() {\n}\n"));
    };
    options.diagnostics = [&](const qn::Diagnostic&) {
        inner.push_back(self->LoadText("y.qn", "void main() {\n}\n"));
        self->Reset();
    };
    qn::Engine engine(options);
    self = &engine;
    // A report during a load: the sink's Load is refused, the load fails
    // on its own error.
    EXPECT_EQ(engine.LoadText("bad.qn", "void main() {\n  x = 1;\n}\n").code, Code::LoadError);
    ASSERT_TRUE(engine.LoadText("p.qn",
                                "num[] v = [1];\nvoid main() {\n  print(1);\n}\n"
                                "void bad() {\n  print(v[2]);\n}\n"));
    EXPECT_TRUE(engine.Run());
    // The sink calls Reset during this run too, but the script's own error takes precedence over
    // that refusal in the status.
    EXPECT_EQ(engine.Run("bad").code, Code::RuntimeError);
    // One refusal comes from the report of the failed load, one from print(1) and one from the
    // report of bad(), whose own print writes nothing as its argument fails. The last run prints
    // again and would add a fourth, so the count has to be taken before it.
    ASSERT_EQ(inner.size(), 3u);
    for (const qn::Status& s : inner) EXPECT_EQ(s.code, Code::Refused) << s.message;
    EXPECT_TRUE(engine.Run());  // the program is still there
}

// A host function may call back into the script; an error there stops the
// outer run too, and the engine goes on after it.
TEST_F(HostApi, CallsFromAHostFunctionNestAndTheirErrorsStopTheRun) {
    qn::Engine engine(options);
    // For 0, once returns v[0], which is 1, and the script prints 2. For 5 the index fails inside
    // the inner call, which hands back a failed Result; the function passes it on with Fail
    // instead of using a value that isn't there.
    ASSERT_TRUE(engine.Function("twiceOf", [&](double x) -> qn::Result<double> {
        qn::Result<double> once = engine.Call<double>("once", x);
        if (!once) return qn::Fail("inner call: " + once.status.message);
        return 2 * once.value;
    }));
    ASSERT_TRUE(engine.LoadText("n.qn",
                                "num[] v = [1];\n"
                                "num once(num x) {\n  return v[x];\n}\n"
                                "void main() {\n  print(twiceOf(0));\n}\n"
                                "void bad() {\n  print(twiceOf(5));\n}\n"));
    EXPECT_TRUE(engine.Run());
    qn::Status bad = engine.Run("bad");
    EXPECT_EQ(bad.code, Code::RuntimeError);
    ASSERT_FALSE(bad.diagnostics.empty());
    // Reports are kept in the order they arise, so the inner cause comes before anything the outer
    // call adds, and a host can find the source of the trouble at the front.
    EXPECT_EQ(bad.diagnostics[0].line, 3);  // the inner failure, in once
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(output, "2\n2\n");
}

// Recovery -----------------------------------------------------------------

// After each kind of runtime error the engine runs and calls again, its
// globals as the error left them; each kind is told apart by the report.
TEST_F(HostApi, EveryKindOfRuntimeErrorLeavesTheEngineUsable) {
    struct Case {
        const char* what;
        const char* body;  // of fail(), after n = 7
        qn::Limits limits;
        Kind kind;
        int code;
    };
    // The four limits are steps, time, memory and call depth, and 0 leaves a limit off: the
    // endless loop of the time case is not stopped by its step count of 0. In the memory case the
    // text doubles each turn and has 4096 characters after 12 turns. Code 5 covers steps, time and
    // interrupt, code 4 the rest, so the kind is needed to tell them apart.
    const Case cases[] = {
        {"an index out of range", "  num[] v = [1];\n  print(v[4]);\n", {}, Kind::Report, 4},
        {"a host failure", "  print(refuse(1));\n", {}, Kind::HostFailure, 4},
        {"a host exception", "  print(throws(1));\n", {}, Kind::HostFailure, 4},
        {"an argument error", "  print(half(2.5));\n", {}, Kind::ArgumentError, 4},
        {"the step budget", "  while (1) {\n  }\n", {5000, 0, 0, 0}, Kind::StepBudget, 5},
        {"the time limit", "  while (1) {\n  }\n", {0, 0.02, 0, 0}, Kind::TimeLimit, 5},
        {"an interrupt", "  while (1) {\n    stop();\n  }\n", {}, Kind::Interrupted, 5},
        {"the memory budget",
         "  str s = \"x\";\n  while (1) {\n    s = s + s;\n  }\n",
         {0, 0, 4096, 0},
         Kind::MemoryBudget,
         4},
        {"the call depth", "  print(deep(1));\n", {0, 0, 0, 50}, Kind::CallDepth, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        output.clear();
        qn::Options o = options;
        o.limits = c.limits;
        qn::Engine engine(o);
        ASSERT_TRUE(
            engine.Function("refuse", [](double) -> qn::Result<double> { return qn::Fail("no"); }));
        ASSERT_TRUE(
            engine.Function("throws", [](double) -> double { throw std::runtime_error("x"); }));
        // An int parameter makes the façade check for a whole number, so half(2.5) stops before
        // the lambda is entered.
        ASSERT_TRUE(engine.Function("half", [](int x) { return x / 2; }));
        // Here the interrupt comes from the running thread itself, inside a host function, and
        // still ends the loop that called it.
        ASSERT_TRUE(engine.Function("stop", [&engine] { engine.Interrupt(); }));
        // The case's body completes fail(), which is left open at the end of the fixed text. The
        // assignment n = 7 stands before it, so the value is in place when the error strikes.
        ASSERT_TRUE(
            engine.LoadText("k.qn", std::string("num n = 0;\n"
                                                "num deep(num x) {\n  return deep(x);\n}\n"
                                                "num get() {\n  return n;\n}\n"
                                                "void show() {\n  n = n + 1;\n  print(n);\n}\n"
                                                "void fail() {\n  n = 7;\n") +
                                        c.body + "}\n"));
        qn::Status failed = engine.Run("fail");
        ASSERT_EQ(failed.code, Code::RuntimeError);
        ASSERT_EQ(failed.diagnostics.size(), 1u);
        EXPECT_EQ(failed.diagnostics[0].kind, c.kind) << failed.message;
        EXPECT_EQ(failed.diagnostics[0].code, c.code);
        // 7, not 0: the error neither undoes assignments already made nor starts the globals
        // afresh. Reading the value through Get and through a script function gives the same, and
        // show() goes on from it to 8.
        EXPECT_EQ(engine.Get<double>("n").value_or(-1), 7);
        EXPECT_EQ(engine.Call<double>("get").value_or(-1), 7);
        EXPECT_TRUE(engine.Run("show"));
        EXPECT_EQ(output, "8\n");
        // The same error again, and again the engine goes on.
        EXPECT_EQ(engine.Run("fail").code, Code::RuntimeError);
        EXPECT_TRUE(engine.Run("show"));
    }
}

// A program that failed to load is no program: it stays stopped.
TEST_F(HostApi, AFailedLoadStaysStopped) {
    qn::Engine engine(options);
    // The list has one element and the index is 3, but the mistake is in a global's initialiser,
    // so it counts as a load error and not as a runtime error that the engine could go on after.
    ASSERT_EQ(engine.LoadText("bad.qn", "num n = [1][3];\nvoid main() {\n}\n").code,
              Code::LoadError);
    EXPECT_EQ(engine.Run().code, Code::Stopped);
    EXPECT_EQ(engine.Call("main").status.code, Code::Stopped);
    // The 0 says that the native engine clears nothing here. What makes it usable after a runtime
    // error must not revive a program that failed to load.
    EXPECT_EQ(engine.Native().ClearRuntimeError(), 0);
}

// A block of the host's own whose statement "go ;" fails at run time: with
// a report, or by running out of memory.
class FailingBlock : public QN_ScriptBlock {
public:
    explicit FailingBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    // Registered after the standard blocks: its index is theirs plus one.
    void Register(QN_Script* owner) override {
        const int index = owner->blockList->GetList(BLOCK_COLUMN_BLOCK)->count;
        // The token table takes pointers to writable characters, so the word and the empty text
        // are held in strings and not passed as literals. The index ties the word "go" to this
        // block.
        std::string copy = "go", none;
        owner->tokenTable->Add(&copy[0], 10, TOKEN_KEYWORD, index, &none[0], -1, 0, nullptr,
                               &none[0]);
    }
    TokenTree* Parse(int& line) override {
        // The leaf gets a clone, because the engine's current token moves on with the GetToken1
        // call that follows.
        auto* leaf = new TokenTree(engine->currentToken->Clone(), nullptr, nullptr);
        engine->GetToken1(line);  // ";"
        return leaf;
    }
    int ProcessFunction(TokenTree*, int&, QN_Variable&) override {
        // The two ways to fail are kept apart: an exception of the kind the standard library
        // throws when memory runs out, and an ordinary report through the engine, after which the
        // function returns normally. The test switches between them from one run to the next.
        if (outOfMemory) throw std::bad_alloc();
        std::string text = "the step failed";
        engine->ErrorReport(4, 0, -1, &text[0]);
        return 0;
    }
    bool outOfMemory = false;
};

// Running out of memory is the one runtime error that stops the engine
// until the next Load or Reset.
TEST_F(HostApi, RunningOutOfMemoryStopsTheEngine) {
    qn::Engine engine(options);
    auto* block = new FailingBlock(&engine.Native());
    char name[] = "failing";
    // The block has to be added before the text is loaded, since the word "go" becomes known
    // through it. The test keeps the pointer in order to change outOfMemory later, while the
    // engine is using the block.
    engine.Native().AddBlock(block, 0, name);
    qn::Status loaded = engine.LoadText("go.qn", "void main() {\n  go;\n}\n");
    ASSERT_TRUE(loaded) << loaded.message;
    qn::Status failed = engine.Run();
    ASSERT_EQ(failed.code, Code::RuntimeError);
    EXPECT_EQ(failed.diagnostics.at(0).kind, Kind::Report);
    // The ordinary report left the engine usable, so this second run reaches the statement again.
    // After the bad_alloc the third run is turned away at once with Stopped, and its message tells
    // the host what to do.
    block->outOfMemory = true;
    failed = engine.Run();
    ASSERT_EQ(failed.code, Code::RuntimeError);
    EXPECT_EQ(failed.diagnostics.at(0).kind, Kind::OutOfMemory);
    qn::Status stopped = engine.Run();
    EXPECT_EQ(stopped.code, Code::Stopped);
    EXPECT_EQ(stopped.message, "memory ran out and stopped the engine: Load or Reset it");
}

// Conversions -------------------------------------------------------------

// Host functions in every parameter and result type the façade converts:
// each call's output, or the argument error that stops it.
TEST_F(HostApi, HostFunctionsConvertTheirParametersAndResults) {
    struct Case {
        const char* call;
        const char* printed;  // null: an argument error with this detail
        const char* detail;
    };
    // Half of -7 is -3, as C++ division cuts toward zero. 3000000000 lies above the int maximum of
    // 2147483647. 1e19 is too large for signed 64 bits, about 9.22e18, but fits unsigned. 2 ^ 64
    // is one more than the unsigned maximum; as that maximum itself rounds to 2 ^ 64 in a double,
    // the check has to exclude the bound, not include it.
    const Case cases[] = {
        {"flag(0)", "1\n", nullptr},
        {"flag(1)", "0\n", nullptr},
        {"flag(2)", nullptr, "flag: argument 1 is 2, not 0 or 1 (a bool)"},
        {"half(7)", "3\n", nullptr},
        {"half(-7)", "-3\n", nullptr},
        {"half(2.5)", nullptr, "half: argument 1 is 2.5, not a whole number"},
        {"half(3000000000)", nullptr,
         "half: argument 1 is 3000000000, outside the 32-bit signed range of its parameter"},
        {"byte(255)", "255\n", nullptr},
        {"byte(256)", nullptr,
         "byte: argument 1 is 256, outside the 8-bit unsigned range of its parameter"},
        {"byte(-1)", nullptr,
         "byte: argument 1 is -1, outside the 8-bit unsigned range of its parameter"},
        {"wide(-9007199254740992)", "-9007199254740992\n", nullptr},
        {"wide(1e19)", nullptr,
         "wide: argument 1 is 1e+19, outside the 64-bit signed range of its parameter"},
        {"unsigned64(1e19)", "10000000000000000000\n", nullptr},
        {"unsigned64(2 ^ 64)", nullptr,
         "unsigned64: argument 1 is 1.8446744073709552e+19, outside the 64-bit unsigned range "
         "of its parameter"},
        {"hi()", "hi\n", nullptr},
        {"shout(\"a\")", "a!\n", nullptr},
        {"initial(\"qn\")", "q\n", nullptr},
        {"total([1, 2, 3.5])", "6.5\n", nullptr},
        {"count([\"a\", \"b\"])", "2\n", nullptr},
        {"yes()", "1\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        output.clear();
        qn::Engine engine(options);
        ASSERT_TRUE(engine.Function("flag", [](bool b) { return !b; }));
        ASSERT_TRUE(engine.Function("half", [](int x) { return x / 2; }));
        ASSERT_TRUE(engine.Function("byte", [](unsigned char b) -> int { return b; }));
        ASSERT_TRUE(engine.Function("wide", [](long long x) { return x; }));
        // Returned as text so that the digits show the integer that arrived, without a second
        // conversion to the script's number type on the way back.
        ASSERT_TRUE(
            engine.Function("unsigned64", [](std::uint64_t x) { return std::to_string(x); }));
        ASSERT_TRUE(engine.Function("hi", [] { return "hi"; }));
        ASSERT_TRUE(
            engine.Function("shout", [](std::string_view s) { return std::string(s) + "!"; }));
        // Takes the first character alone, so the argument must have at least one; "qn" gives "q".
        ASSERT_TRUE(engine.Function("initial", [](const char* s) { return std::string(s, 1); }));
        ASSERT_TRUE(engine.Function("total", [](const std::vector<double>& v) {
            double sum = 0;
            for (double x : v) sum += x;
            return sum;
        }));
        ASSERT_TRUE(engine.Function("count", [](std::vector<std::string> v) { return v.size(); }));
        ASSERT_TRUE(engine.Function("yes", []() -> bool { return true; }));
        // note() stands before the print, so a count of 1 shows that the script ran up to the call
        // under test, also in the cases where that call is stopped, and that a function without
        // parameters or result is called once per statement.
        int noted = 0;
        ASSERT_TRUE(engine.Function("note", [&noted] { ++noted; }));
        ASSERT_TRUE(engine.LoadText(
            "c.qn", std::string("void main() {\n  note();\n  print(") + c.call + ");\n}\n"));
        qn::Status status = engine.Run();
        EXPECT_EQ(noted, 1);
        if (c.printed) {
            EXPECT_TRUE(status) << status.message;
            EXPECT_EQ(output, c.printed);
            continue;
        }
        ASSERT_EQ(status.code, Code::RuntimeError);
        ASSERT_EQ(status.diagnostics.size(), 1u);
        EXPECT_EQ(status.diagnostics[0].detail, c.detail);
        EXPECT_EQ(status.diagnostics[0].kind, Kind::ArgumentError);
        EXPECT_EQ(status.diagnostics[0].line, 3);
    }
}

TEST_F(HostApi, ResultsGiveAFallbackAndNamedCodes) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("r.qn", "num n = 2;\nstr s = \"t\";\nvoid main() {\n}\n"));
    EXPECT_EQ(engine.Get<double>("n").value_or(0), 2);
    // A fallback stands in for whatever reason the Result failed, be it an unknown name or another
    // type. A host that has to know which one reads the status instead.
    EXPECT_EQ(engine.Get<double>("missing").value_or(-1), -1);
    EXPECT_EQ(engine.Get<double>("s").value_or(-1), -1);  // another type
    EXPECT_EQ(engine.Get<std::string>("s").value_or("none"), "t");
    EXPECT_EQ(engine.Get<std::string>("n").value_or("none"), "none");

    qn::Status bad = engine.LoadText("bad.qn", "void main() {\n  print(\"x);\n}\n");
    ASSERT_FALSE(bad.diagnostics.empty());
    // The named code and the plain number must agree for the same report. The two assertions after
    // it fix the numbers at compile time, so reordering the enumeration breaks the build rather
    // than the hosts that compare numbers.
    EXPECT_EQ(static_cast<int>(bad.diagnostics[0].error), bad.diagnostics[0].code);
    static_assert(static_cast<int>(qn::ErrorCode::UndefinedVariable) == 27, "the message table");
    static_assert(static_cast<int>(qn::ErrorCode::QuoteExpected) == 30, "the message table");
}

#ifndef NDEBUG
TEST_F(HostApi, DereferencingAFailedResultStopsADebugBuild) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement that should die, instead of going on from a bare fork of a process that may have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("r.qn", "void main() {\n}\n"));
    const qn::Result<double> missing = engine.Get<double>("missing");
    EXPECT_DEATH(static_cast<void>(*missing), "dereferencing a failed qn::Result");
    const qn::Result<std::string> text = engine.Get<std::string>("missing");
    // The arrow operator is checked apart from the star, since each is its own way to reach a
    // value that isn't there.
    EXPECT_DEATH(static_cast<void>(text->size()), "dereferencing a failed qn::Result");
}
#endif

// Files -----------------------------------------------------------------

// Without a working folder nothing is written: not beside the executable,
// not in the temporary folder (where LoadText once put its text).
TEST_F(HostApi, LoadsWriteNoFileUnlessAskedTo) {
    // Undoes the folder that the fixture's SetUp named; with it set, working files would be
    // written there.
    options.workingDirectory.clear();
    // The temporary folder is moved under the fixture's own, so that a file written there would be
    // seen. dir itself was worked out in SetUp, before the change, and stays where it is.
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    // Copied into a string, because the pointer from getenv may no longer hold once setenv changes
    // the variable. An empty value is treated like an unset one when it is put back.
    const std::string oldTemporary = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const std::string file =
        Write("p/main.qn", "#include \"lib.qn\"\nvoid main() {\n  print(twice(2));\n}\n");
    Write("p/lib.qn", "num twice(num x) {\n  return 2 * x;\n}\n");
    // Taken after the program files and the empty folder are in place, so what is added later can
    // come from the engine alone. The engine's scope ends before the second listing, which
    // therefore also covers what its destructor might write.
    const std::vector<std::string> before = FilesUnder(dir);
    {
        qn::Engine engine(options);
        ASSERT_TRUE(engine.Load(file));
        ASSERT_TRUE(engine.Run());
        ASSERT_TRUE(engine.LoadText("text.qn", "void main() {\n  print(3);\n}\n"));
        ASSERT_TRUE(engine.Run());
        qn::Status bad = engine.LoadText("text.qn", "void main() {\n  y = 1;\n}\n");
        ASSERT_EQ(bad.diagnostics.size(), 1u);
        EXPECT_EQ(bad.diagnostics[0].file, "text.qn");
        EXPECT_EQ(bad.diagnostics[0].line, 2);
    }
    if (oldTemporary.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", oldTemporary.c_str(), 1);
    EXPECT_EQ(output, "4\n3\n");
    EXPECT_EQ(FilesUnder(dir), before);
    EXPECT_TRUE(FilesUnder(temporary).empty());
}

// A text's includes resolve against the current directory.
TEST_F(HostApi, ATextIncludesFilesFromTheCurrentDirectory) {
    Write("inc/lib.qn", "num three() {\n  return 3;\n}\n");
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process. It is put back straight after the load,
    // before an assertion can leave the test and before TearDown removes the folder.
    fs::current_path(dir / "inc");
    qn::Engine engine(options);
    qn::Status loaded = engine.LoadText(
        "main", "#include \"lib.qn\"\nvoid main() {\n  print(three());\n  x = 1;\n}\n");
    fs::current_path(before);
    ASSERT_EQ(loaded.code, Code::LoadError);
    ASSERT_EQ(loaded.diagnostics.size(), 1u);
    EXPECT_EQ(loaded.diagnostics[0].file, "main");
    // Counted with the three lines of lib.qn in place of the include, the faulty line would be 6.
    // That x is the one error also shows that three() was found.
    EXPECT_EQ(loaded.diagnostics[0].line, 4);  // the text's own line, past the include
}

// The host run by this test: this test program itself, copied into a
// folder it may not write to, loads and runs a program with the default
// options. The copy finds its libraries by the build's run path.
const char* const CHILD = "QN_READ_ONLY_HOST_PROGRAM";

TEST_F(HostApi, AHostInAReadOnlyFolderLoadsAndRuns) {
    // The same test plays two parts. With the variable set, this is the copied host: it does its
    // work and returns before the code below, which would otherwise copy and fork again. A failed
    // assertion here makes the child's exit status nonzero, and that is how the parent learns of
    // it.
    if (const char* program = std::getenv(CHILD)) {
        qn::Options defaults;
        std::string printed;
        defaults.output = [&](std::string_view text) { printed += text; };
        qn::Engine engine(defaults);
        qn::Status loaded = engine.Load(program);
        ASSERT_TRUE(loaded) << loaded.message;
        ASSERT_TRUE(engine.Run());
        ASSERT_TRUE(engine.LoadText("text", "void main() {\n  print(\"text\");\n}\n"));
        ASSERT_TRUE(engine.Run());
        ASSERT_EQ(printed, "6\ntext\n");
        return;
    }
    const fs::path prefix = dir / "prefix";
    fs::create_directories(prefix / "bin");
    const fs::path host = prefix / "bin" / "host";
    // /proc/self/exe is a link to the running program, and copy_file follows it to the contents.
    fs::copy_file("/proc/self/exe", host);
    const std::string program = Write("job/main.qn", "void main() {\n  print(2 * 3);\n}\n");
    // 0555 leaves reading and running allowed but takes away writing, so the copy can start and
    // the folders can still be listed for the comparison.
    ASSERT_EQ(::chmod((prefix / "bin").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(prefix.c_str(), 0555), 0);
    const std::vector<std::string> before = FilesUnder(prefix);
    // The filter limits the copy to this one test. Its fixture makes a folder with the child's own
    // process number in the name, so the child's SetUp and TearDown don't remove the parent's
    // files.
    const std::string filter =
        std::string("--gtest_filter=") +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If execl succeeds it doesn't return. Should it fail, _exit ends the child at once with 127,
    // without running the exit handlers or flushing the buffers it inherited from the parent.
    if (child == 0) {
        ::setenv(CHILD, program.c_str(), 1);
        ::execl(host.c_str(), host.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The status must be taken apart first: a child killed by a signal has no exit code, and that
    // too has to count as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Compared while the folders are still closed for writing. The permissions are given back
    // after that, because TearDown couldn't delete the copied program from a folder it may not
    // write to.
    EXPECT_EQ(FilesUnder(prefix), before);  // no quillgate/data, nothing at all
    ::chmod(prefix.c_str(), 0755);
    ::chmod((prefix / "bin").c_str(), 0755);
}

// Plug-ins -----------------------------------------------------------------

// Either spelling of a library allows the other.
TEST_F(HostApi, EitherSpellingOfAnAllowedLibraryAllowsIt) {
    struct Case {
        const char* allowed;
        const char* written;
    };
    const Case cases[] = {{"qnmath.dll", "libqnmath.so"},
                          {"libqnmath.so", "qnmath.dll"},
                          {"qnmath.dll", "qnmath.dll"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.allowed) + " for " + c.written);
        output.clear();
        // The list is replaced, not added to, so the default entry for the math library can't be
        // what lets the other spelling through.
        options.sandbox.libraries = {c.allowed};
        qn::Engine engine(options);
        qn::Status loaded =
            engine.LoadText("m.qn", std::string("#plugin \"") + c.written +
                                        "\"\nvoid main() {\n  print(sqrt(9));\n}\n");
        ASSERT_TRUE(loaded) << loaded.message;
        ASSERT_TRUE(engine.Run());
        EXPECT_EQ(output, "3\n");
    }
    // The two spellings are matched for one library name; allowing qnmath.dll opens nothing to a
    // file of another name.
    options.sandbox.libraries = {"qnmath.dll"};
    qn::Engine engine(options);
    EXPECT_EQ(engine.LoadText("m.qn", "#plugin \"libqnother.so\"\nvoid main() {\n}\n").code,
              Code::LoadError);
}

// The engine opens the file the resolver names, not the name as written:
// what the sandbox checked is what loads.
TEST_F(HostApi, TheEngineOpensTheFileTheResolverChecked) {
    // Static, because the resolver is passed as a plain function pointer: a lambda that captures
    // something couldn't be converted to one, while a static variable can be used without a
    // capture.
    static std::string checked;
    checked = fs::canonical(QN_TEST_PLUGIN_DIR "/libconstructor_mark.so").string();
    ::setenv("QN_CONSTRUCTOR_MARK", (dir / "mark").c_str(), 1);
    qn::Engine engine(options);
    // This resolver decides alone here: the test's options don't list the library, and it loads
    // all the same. The null pointer is the context argument, which the lambda ignores.
    engine.Native().SetLibraryResolver(
        [](void*, const char* name, char* path, size_t size) -> int {
            // Returning 0 refuses the name. The path needs room for its closing zero as well, so a
            // path of 20 characters takes a buffer of at least 21; string::copy adds no
            // terminator, which is why it is written by hand.
            if (std::string(name) != "no/such/library.so" || checked.size() >= size) return 0;
            checked.copy(path, checked.size());
            path[checked.size()] = '\0';
            return 1;
        },
        nullptr);
    // No file exists under the written name, so the load can succeed only with the path the
    // resolver filled in. The constructor runs during this call, so the variable is no longer
    // needed after it.
    qn::Status loaded = engine.LoadText(
        "m.qn", "#plugin \"no/such/library.so\"\nvoid main() {\n  print(mark());\n}\n");
    ::unsetenv("QN_CONSTRUCTOR_MARK");
    ASSERT_TRUE(loaded) << loaded.message;
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "1\n");
}

}  // namespace
