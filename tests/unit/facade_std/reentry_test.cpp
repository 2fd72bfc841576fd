// Host code that calls back into the engine while a script runs: print's
// sink, a host function and the terminator each call a script function that
// writes a global, and a host function tries to load another program. The
// running script sees the callee's writes, nothing is read through a stale
// pointer (these tests run under ASan too), and a load is refused.
#include <string>

#include "../facade/FacadeFixture.h"
#include "QN_Platform.h"
#include "QN_Script.h"
#include "QN_Terminator.h"

namespace {

// A script function that changes globals of every class, and a loop long
// enough to grow the machine's stacks under a nested run.
const char* const PROGRAM =
    "num n = 0;\n"
    "str s = \"\";\n"
    "num[] v;\n"
    "str[] t;\n"
    "num deep(num k) {\n"
    "  if (k <= 0) {\n"
    "    return 0;\n"
    "  }\n"
    "  return 1 + deep(k - 1);\n"
    "}\n"
    "num touch() {\n"
    "  n = n + deep(300);\n"
    "  s = s + \"x\";\n"
    "  push(v, n);\n"
    "  t = t + str(len(t));\n"
    "  return n;\n"
    "}\n";

class Reentry : public qntest::Facade {};

TEST_F(Reentry, PrintSinkCallsBackAndTheRunSeesItsWrites) {
    qn::Engine* self = nullptr;
    int calls = 0;
    options.output = [&](std::string_view text) {
        output += text;
        if (calls++ < 3) {
            qn::Result<qn::Value> r = self->Call("touch");
            EXPECT_TRUE(r) << r.status.message;
        }
    };
    qn::Engine engine(options);
    self = &engine;
    ASSERT_TRUE(engine.LoadText("sink.qn", std::string(PROGRAM) +
                                               "void main() {\n"
                                               "  str before = s;\n"
                                               "  print(\"a\");\n"
                                               "  print(n, \" \", s, \" \", before, \" \", v, t);\n"
                                               "  print(deep(50), \" \", n, \" \", len(v));\n"
                                               "}\n"));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "a\n300 x  [300][0]\n50 600 2\n");
    EXPECT_EQ(*engine.Get<double>("n"), 900);
    EXPECT_EQ(*engine.Get<std::string>("s"), "xxx");
}

TEST_F(Reentry, HostFunctionCallsBackInTheMiddleOfAnExpression) {
    qn::Engine engine(options);
    qn::Engine* self = &engine;
    ASSERT_TRUE(engine.Function("again", [self]() -> double {
        qn::Result<qn::Value> r = self->Call("touch");
        return r ? *r.value.As<double>() : -1;
    }));
    ASSERT_TRUE(engine.LoadText(
        "host.qn", std::string(PROGRAM) + "void main() {\n"
                                          "  s = s + \"<\";\n"
                                          "  s = s + str(again());\n"
                                          "  print(s, \" \", n, \" \", v + again(), \" \", t);\n"
                                          "}\n"));
    ASSERT_TRUE(engine.Run());
    // Each operand is fixed when it is read: the "<" and the [300] before
    // the call that changes s and v, the n of 300 before the second call.
    EXPECT_EQ(output, "<300 300 [900] [0, 1]\n");
    EXPECT_EQ(*engine.Get<std::string>("s"), "<300x");
}

TEST_F(Reentry, LoadingFromInsideARunIsRefused) {
    qn::Engine engine(options);
    const std::string other = Write("other.qn", "void main() {\n  print(\"other\");\n}\n");
    qn::Engine* self = &engine;
    int loaded = -1;
    ASSERT_TRUE(engine.Function("reload", [self, other, &loaded]() -> double {
        std::string name = other;
        loaded = self->Native().LoadProgramCompiled(&name[0]);
        return loaded;
    }));
    ASSERT_TRUE(engine.LoadText("load.qn", std::string(PROGRAM) + "void main() {\n"
                                                                  "  print(\"before\");\n"
                                                                  "  reload();\n"
                                                                  "  print(\"after\");\n"
                                                                  "}\n"));
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(output, "before\n");
    ASSERT_FALSE(engine.Diagnostics().empty());
    EXPECT_EQ(engine.Diagnostics().front().code, 4);
    EXPECT_NE(engine.Diagnostics().front().detail.find("while the engine runs"), std::string::npos);
}

// The terminator is polled once 3 seconds have passed (a clock here that
// moves 10 s at every look); it calls back into the program, then lets the
// run go on.
long long clockNow = 0;
long long FastClock() { return clockNow += 10; }

class CallingTerminator : public QN_Terminator {
public:
    explicit CallingTerminator(qn::Engine& owner) : engine(owner) {}
    int Terminate() override {
        ++polls;
        qn::Result<qn::Value> r = engine.Call("touch");
        ok = ok && static_cast<bool>(r);
        return 0;
    }
    qn::Engine& engine;
    int polls = 0;
    bool ok = true;
};

TEST_F(Reentry, TerminatorCallsBack) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("poll.qn", std::string(PROGRAM) +
                                               "void main() {\n"
                                               "  num i = 0;\n"
                                               "  while (n == 0) {\n"
                                               "    i = i + 1;\n"
                                               "  }\n"
                                               "  print(n, \" \", s, \" \", len(v));\n"
                                               "}\n"));
    auto* terminator = new CallingTerminator(engine);  // the engine owns it
    engine.Native().SetTerminator(terminator);
    const QN_Platform::Clock original = QN_Platform::SetClock(&FastClock);
    const bool ran = static_cast<bool>(engine.Run());
    QN_Platform::SetClock(original);
    ASSERT_TRUE(ran);
    EXPECT_GE(terminator->polls, 1);
    EXPECT_TRUE(terminator->ok);
    EXPECT_EQ(output, "300 x 1\n");
}

}  // namespace
