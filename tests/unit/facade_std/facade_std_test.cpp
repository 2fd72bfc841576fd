// The façade over the standard blocks' host controls: host functions that
// scripts call, calls into script functions, the budgets (statements, time,
// memory), an interrupt inside a loop without calls, and the input ban.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../facade/FacadeFixture.h"
#include "TestPlatform.h"

namespace {

using qn::Code;
using Clock = std::chrono::steady_clock;

// The result keeps its fraction, so a span of 10.4 ms counts as 10.4 and fails a check against
// 10.0 instead of being cut to 10.
double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The input flag is set after the base SetUp, so it has the last word. A test builds its engine
// from options in its own body, after SetUp, and any further change to options has to come before
// that constructor.
class HostFunctions : public qntest::Facade {
protected:
    void SetUp() override {
        Facade::SetUp();
        options.sandbox.allowInput = true;
    }
};

TEST_F(HostFunctions, ScriptsCallThemLikeBuiltIns) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Function("twice", [](double x) { return 2 * x; }));
    ASSERT_TRUE(
        engine.Function("greet", [](std::string_view who) { return "hi " + std::string(who); }));
    ASSERT_TRUE(engine.Function("total", [](const qn::Numbers& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum;
    }));
    // Script numbers arrive as double, so the count is cut to an int before the loop: 2 gives two
    // copies of the text, and 0 or a negative count gives an empty list.
    ASSERT_TRUE(engine.Function("words", [](std::string text, double count) {
        qn::Strings out;
        for (int i = 0; i < static_cast<int>(count); ++i) out.push_back(text);
        return out;
    }));
    // The lambda holds a reference to this vector, so the vector has to be alive whenever a script
    // calls note.
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.Function("note", [&](const std::string& s) { seen.push_back(s); }));
    // Here the signature is spelled out instead of following from the lambda's types: a number
    // result and an empty parameter list. Such a function receives its arguments as a vector of
    // values and wraps its own result.
    ASSERT_TRUE(engine.Function(
        "pi", qn::Signature{qn::Type::Number, {}},
        [](const std::vector<qn::Value>&) -> qn::Result<qn::Value> { return qn::Value(3.5); }));
    ASSERT_TRUE(
        engine.LoadText("calls.qn",
                        "void main() {\n"
                        "  print(twice(21), \" \", greet(\"you\"), \" \", total([1, 2, 3]));\n"
                        "  print(words(\"a\", 2), pi());\n"
                        "  note(\"done\");\n"
                        "}\n"));
    ASSERT_TRUE(engine.Run());
    // The calls give 2 * 21 = 42, "hi you" and 1 + 2 + 3 = 6. Each print ends its line but puts
    // nothing between its arguments, so the list and 3.5 touch.
    EXPECT_EQ(output, "42 hi you 6\n[a, a]3.5\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"done"}));
}

TEST_F(HostFunctions, CallsAreCheckedAtLoad) {
    struct Case {
        const char* call;
        int code;
    };
    // A wrong number of arguments gives diagnostic 3, a wrong argument type gives 24. Run is not
    // called here, so both have to be found from the declared signature while the text loads.
    const Case cases[] = {
        {"twice()", 3}, {"twice(1, 2)", 3}, {"twice(\"x\")", 24}, {"twice([1])", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        qn::Engine engine(options);
        ASSERT_TRUE(engine.Function("twice", [](double x) { return 2 * x; }));
        qn::Status status =
            engine.LoadText("bad.qn", std::string("void main() {\n  print(") + c.call + ");\n}\n");
        ASSERT_EQ(status.code, Code::LoadError);
        EXPECT_EQ(status.diagnostics.at(0).code, c.code);
        EXPECT_EQ(status.diagnostics.at(0).line, 2);
    }
}

TEST_F(HostFunctions, DeclarationsAreRefusedWhereTheyCannotHold) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Function("f", [](double x) { return x; }));
    EXPECT_EQ(engine.Function("f", [](double x) { return x; }).code, Code::Refused);
    // len is a built-in of the script language, so a host function cannot take its name; the next
    // call fails because a name cannot contain a space.
    EXPECT_EQ(engine.Function("len", [](double x) { return x; }).code, Code::Refused);
    EXPECT_EQ(engine.Function("no name", [](double x) { return x; }).code, Code::Refused);
    // None stands for "no value" and cannot be the type of a parameter. The name g is free, so the
    // refusal comes from the signature and has its own code, WrongType.
    EXPECT_EQ(engine
                  .Function("g", qn::Signature{qn::Type::Number, {qn::Type::None}},
                            [](const std::vector<qn::Value>&) -> qn::Result<qn::Value> {
                                return qn::Value(1);
                            })
                  .code,
              Code::WrongType);
    ASSERT_TRUE(engine.LoadText("ok.qn", "void main() {\n}\n"));
    // The name and the type are both acceptable, so it is the loaded program that causes the
    // refusal. A host has to declare its functions before LoadText.
    EXPECT_EQ(engine.Function("late", [](double x) { return x; }).code, Code::Refused);
}

// A host function's failure, exception or wrong result type stops the run
// with runtime error 4 and its message.
TEST_F(HostFunctions, FailuresBecomeRuntimeErrors) {
    struct Case {
        const char* name;
        const char* detail;
    };
    const Case cases[] = {{"refuse", "refuse: negative input"},
                          {"throws", "throws: exception: broken"},
                          {"lies", "lies: result is str, not num"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qn::Engine engine(options);
        // Returning a Result lets the function report a failure without throwing. The script
        // passes -1, so the Fail branch is taken and its text ends up in the diagnostic after the
        // function's name.
        ASSERT_TRUE(engine.Function("refuse", [](double x) -> qn::Result<double> {
            if (x < 0) return qn::Fail("negative input");
            return x;
        }));
        ASSERT_TRUE(engine.Function("throws",
                                    [](double) -> double { throw std::runtime_error("broken"); }));
        // The declared result is a number but the body returns a string. Loading sees only the
        // signature and succeeds; the mismatch shows when the value comes back during the run.
        ASSERT_TRUE(engine.Function("lies", qn::Signature{qn::Type::Number, {qn::Type::Number}},
                                    [](const std::vector<qn::Value>&) -> qn::Result<qn::Value> {
                                        return qn::Value("text");
                                    }));
        ASSERT_TRUE(engine.LoadText("fail.qn", std::string("void main() {\n  print(1);\n  print(") +
                                                   c.name + "(-1));\n}\n"));
        qn::Status status = engine.Run();
        ASSERT_EQ(status.code, Code::RuntimeError);
        ASSERT_EQ(status.diagnostics.size(), 1u);
        EXPECT_EQ(status.diagnostics[0].code, 4);
        EXPECT_EQ(status.diagnostics[0].line, 3);
        EXPECT_EQ(status.diagnostics[0].file, "fail.qn");
        EXPECT_EQ(status.diagnostics[0].detail, c.detail);
    }
}

// twice is not declared again after Reset, so the second load succeeds only if the declaration
// survived. Only the second program is run, hence a single "4".
TEST_F(HostFunctions, ResetKeepsThem) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Function("twice", [](double x) { return 2 * x; }));
    const char* program = "void main() {\n  print(twice(2));\n}\n";
    ASSERT_TRUE(engine.LoadText("a.qn", program));
    engine.Reset();
    ASSERT_TRUE(engine.LoadText("a.qn", program));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "4\n");
}

const char* const FUNCTIONS =
    "num calls = 0;\n"
    "num add(num a, num b) {\n"
    "  calls = calls + 1;\n"
    "  return a + b;\n"
    "}\n"
    "str tag(str s, num[] v) {\n"
    "  return s + str(len(v));\n"
    "}\n"
    "str[] pair(str a) {\n"
    "  return [a, a];\n"
    "}\n"
    "void hello() {\n"
    "  print(\"hello\");\n"
    "}\n"
    "num broken(num i) {\n"
    "  num[] v = [1];\n"
    "  return v[i];\n"
    "}\n";

TEST_F(HostFunctions, ScriptFunctionsAreCalledWithTypedArguments) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("f.qn", FUNCTIONS));
    EXPECT_EQ(*engine.Call<double>("add", 1, 2.5), 3.5);
    EXPECT_EQ(*engine.Call<double>("add", 2, 2), 4);
    EXPECT_EQ(*engine.Get<double>("calls"), 2);
    EXPECT_EQ(*engine.Call<std::string>("tag", "n", qn::Numbers{1, 2, 3}), "n3");
    EXPECT_EQ(*engine.Call<qn::Strings>("pair", "x"), (qn::Strings{"x", "x"}));
    // A call without a type argument returns a plain value. A void function succeeds and yields a
    // value of type None, which is different from a failed call.
    qn::Result<qn::Value> none = engine.Call("hello");
    ASSERT_TRUE(none);
    EXPECT_EQ(none.value.GetType(), qn::Type::None);
    EXPECT_EQ(output, "hello\n");

    struct Refusal {
        const char* what;
        qn::Result<qn::Value> result;
        Code code;
    };
    // These calls run while the array is being built, before the loop checks them. Each is turned
    // down before the body of add starts, so calls stays at 2.
    const Refusal refusals[] = {
        {"unknown", engine.Call("nope"), Code::UnknownName},
        {"too few", engine.Call("add", {1}), Code::WrongArity},
        {"too many", engine.Call("add", {1, 2, 3}), Code::WrongArity},
        {"a string for a number", engine.Call("add", {1, "2"}), Code::WrongType},
        {"a list for a string", engine.Call("tag", {qn::Numbers{}, qn::Numbers{}}),
         Code::WrongType},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.result.status.code, r.code);
    }
    // Here the arguments fit, so add does run and raises calls to 3; only then does its number
    // fail to match the requested string.
    EXPECT_EQ(engine.Call<std::string>("add", 1, 2).status.code, Code::WrongType);
    EXPECT_EQ(*engine.Call<double>("add", 1, 1), 2);  // the refusals stopped nothing

    // The list in broken has one element, so index 5 is out of range and the call fails at run
    // time.
    qn::Result<double> failed = engine.Call<double>("broken", 5);
    EXPECT_EQ(failed.status.code, Code::RuntimeError);
    EXPECT_EQ(failed.status.diagnostics.at(0).code, 4);
    EXPECT_EQ(failed.status.diagnostics.at(0).line, 17);
    // The runtime error stopped that call alone: the globals stay.
    EXPECT_EQ(engine.Call<double>("add", 1, 1).value_or(-1), 2);
    // The count is 2 from the first calls, 1 from the call that asked for a string, and 1 from
    // each of the two later calls that add 1 and 1: 5 in total.
    EXPECT_EQ(engine.Get<double>("calls").value_or(-1), 5);  // the str call ran too
}

TEST_F(HostFunctions, CallsNeedALoadedProgram) {
    qn::Engine engine(options);
    EXPECT_EQ(engine.Call("add", {1, 2}).status.code, Code::NotLoaded);
}

class Budgets : public HostFunctions {};

TEST_F(Budgets, AStatementBudgetStopsAnEndlessLoop) {
    options.limits.statements = 10000;
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("loop.qn", "void main() {\n  while (1) {\n  }\n}\n"));
    qn::Status status = engine.Run();
    ASSERT_EQ(status.code, Code::RuntimeError);
    ASSERT_EQ(status.diagnostics.size(), 1u);
    EXPECT_EQ(status.diagnostics[0].code, 5);
    EXPECT_NE(status.diagnostics[0].detail.find("step budget of 10000"), std::string::npos)
        << status.diagnostics[0].detail;

    // Reset keeps the budget; SetLimits changes it.
    engine.Reset();
    // A hundred turns with one assignment each fit within the 10000 statements, so the same engine
    // finishes this program.
    const char* counting =
        "num n = 0;\n"
        "void main() {\n"
        "  while (n < 100) {\n"
        "    n = n + 1;\n"
        "  }\n"
        "}\n";
    ASSERT_TRUE(engine.LoadText("count.qn", counting));
    EXPECT_TRUE(engine.Run());
    EXPECT_TRUE(engine.SetLimits(qn::Limits{50, 0, 0, 0}));
    // The first run left n at 100, and the loop would end at once. Back at 0 it needs a hundred
    // turns again, more than 50 statements allow.
    EXPECT_TRUE(engine.Set("n", 0));
    EXPECT_EQ(engine.Run().code, Code::RuntimeError);
    EXPECT_EQ(engine.SetLimits(qn::Limits{-1, 0, 0, 0}).code, Code::Refused);
}

// Each endless loop stops within 10 ms of its time limit.
TEST_F(Budgets, ATimeLimitStopsAnEndlessLoopOnTime) {
    // The third loop calls a function that recurses without end, so it may run out of call depth
    // before the time is up.
    const char* const loops[] = {
        "void main() {\n  while (1) {\n  }\n}\n",
        "void main() {\n  num i = 0;\n  for (;;) {\n    i = i + 1;\n  }\n}\n",
        "num f(num n) {\n  return f(n);\n}\nvoid main() {\n  while (1) {\n    f(1);\n  }\n}\n",
    };
    options.limits.seconds = 0.2;
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        qn::Engine engine(options);
        ASSERT_TRUE(engine.LoadText("loop.qn", loop));
        // The clock starts after the load, so the measured span covers the run alone.
        const Clock::time_point start = Clock::now();
        qn::Status status = engine.Run();
        const double elapsed = Milliseconds(Clock::now() - start);
        ASSERT_EQ(status.code, Code::RuntimeError);
        const qn::Diagnostic& d = status.diagnostics.at(0);
        if (d.code == 4) continue;  // the recursion ran out of depth first
        EXPECT_EQ(d.code, 5);
        EXPECT_EQ(d.detail, "time limit of 0.2 s exceeded");
        EXPECT_GE(elapsed, 200.0);
        EXPECT_LT(elapsed, 210.0);
    }
}

TEST_F(Budgets, AMemoryBudgetStopsAGrowingString) {
    // This is 1048576 bytes, the figure in the expected message. The string doubles each turn,
    // from 1 to 2 to 4 characters, so it reaches that size after about twenty turns.
    options.limits.memoryBytes = 1 << 20;
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("grow.qn",
                                "void main() {\n"
                                "  str s = \"x\";\n"
                                "  while (1) {\n"
                                "    s = s + s;\n"
                                "  }\n"
                                "}\n"));
    qn::Status status = engine.Run();
    ASSERT_EQ(status.code, Code::RuntimeError);
    // An exceeded memory budget is reported as code 4, like other runtime errors, while the
    // statement and time limits give code 5.
    EXPECT_EQ(status.diagnostics.at(0).code, 4);
    EXPECT_EQ(status.diagnostics.at(0).detail, "memory budget of 1048576 bytes exceeded");
    EXPECT_EQ(status.diagnostics.at(0).line, 4);
}

TEST_F(Budgets, AnInterruptStopsALoopWithoutCalls) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("loop.qn", "void main() {\n  while (1) {\n  }\n}\n"));
    Clock::time_point sent;
    // Run blocks this thread, so the interrupt has to come from another one. The pause gives the
    // run time to enter its loop, and no limit is set that would end it otherwise.
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sent = Clock::now();
        engine.Interrupt();
    });
    qn::Status status = engine.Run();
    const Clock::time_point stopped = Clock::now();
    // The join comes before the first ASSERT, which may leave the function: destroying a thread
    // that is still joinable ends the process. It also makes the watchdog's write to sent visible
    // here. The stop time is taken earlier, so waiting for the thread is not measured.
    watchdog.join();
    ASSERT_EQ(status.code, Code::RuntimeError);
    EXPECT_EQ(status.diagnostics.at(0).detail, "interrupted");
    EXPECT_LT(Milliseconds(stopped - sent), 10.0);
}

// readline() reads the host's standard input only when the host allows it;
// otherwise it is at the end of its input at once.
class Input : public qntest::Facade {
protected:
    void SetUp() override {
        Facade::SetUp();
        const std::string file = Write("input.txt", "secret\n");
        // stdin belongs to the whole process, so this redirection outlasts any one engine and has
        // to be undone in TearDown.
        ASSERT_NE(std::freopen(file.c_str(), "r", stdin), nullptr);
    }
    // Lets go of the file first, which cannot be removed while it is open
    // everywhere.
    void TearDown() override {
        // An EXPECT lets the base TearDown run even if reopening fails.
        EXPECT_NE(std::freopen(qntest::NullDevice().c_str(), "r", stdin), nullptr);
        Facade::TearDown();
    }
};

TEST_F(Input, ReadlineNeedsTheHostsPermission) {
    const char* program = "void main() {\n  print(\"[\", readline(), \"]\", eof());\n}\n";
    {
        qn::Engine engine(options);  // the default: no input
        ASSERT_TRUE(engine.LoadText("read.qn", program));
        ASSERT_TRUE(engine.Run());
    }
    options.sandbox.allowInput = true;
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("read.qn", program));
    ASSERT_TRUE(engine.Run());
    // The first engine gets an empty line and eof() of 1 without consuming anything, so the second
    // still finds "secret" in the same stdin. output gathers the text of both runs.
    EXPECT_EQ(output, "[]1\n[secret]0\n");
}

}  // namespace
