// Budgets against work that one step does: every operation that makes a
// string or list counts its bytes against the memory budget; the time limit
// and the interrupt are looked at when host code returns, and built-ins whose
// work grows with their input count that work as steps.
#include <chrono>
#include <string>
#include <thread>

#include "../facade/FacadeFixture.h"

namespace {

using qn::Code;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class WorkBudgets : public qntest::Facade {};

// Each program makes one value of 4 MiB or more with a single operation of
// its kind, from values of at most 2 MiB: a budget of 3 MiB stops it there.
TEST_F(WorkBudgets, EveryAllocatingOperationCounts) {
    const std::string grow =
        "  str s = \"xxxxxxxxxxxxxxxx\";\n"
        "  num i = 0;\n"
        "  while (i < 17) {\n"  // 2 MiB
        "    s = s + s;\n"
        "    i = i + 1;\n"
        "  }\n";
    const struct Case {
        const char* name;
        std::string body;
    } CASES[] = {
        {"concatenation", grow + "  str t = s + s + s;\n"},
        {"upper", grow + "  str t = s + \"y\";\n  str u = upper(t + t);\n"},
        {"split", grow + "  str[] parts = split(s, \"\");\n"},
        {"join", grow + "  str[] two = [s, s];\n  str t = join(two, \",\");\n"},
        {"str[] + str[]", grow + "  str[] t = [s];\n  t = t + t;\n  t = t + t;\n"},
        {"list arithmetic",
         "  num[] v;\n  v[300000] = 1;\n  num[] w = v * 2;\n  num[] x = w + v;\n"
         "  num[] y = -x;\n  num[] z = y - 1;\n"},
        {"list element store", "  num[] v;\n  v[600000] = 1;\n"},
    };
    options.limits.memoryBytes = 3 << 20;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        qn::Engine engine(options);
        ASSERT_TRUE(
            engine.LoadText("grow.qn", "void main() {\n" + c.body + "  print(\"done\");\n}\n"));
        qn::Status status = engine.Run();
        ASSERT_EQ(status.code, Code::RuntimeError);
        EXPECT_EQ(status.diagnostics.at(0).code, 4);
        EXPECT_EQ(status.diagnostics.at(0).detail, "memory budget of 3145728 bytes exceeded");
        EXPECT_EQ(output, "");
    }
}

TEST_F(WorkBudgets, TheTimeLimitIsSeenWhenASlowHostFunctionReturns) {
    options.limits.seconds = 0.2;
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Function("slow", [](double ms) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
        return ms;
    }));
    ASSERT_TRUE(
        engine.LoadText("slow.qn", "void main() {\n  while (1) {\n    slow(20);\n  }\n}\n"));
    const Clock::time_point start = Clock::now();
    qn::Status status = engine.Run();
    const double ran = Seconds(Clock::now() - start);
    ASSERT_EQ(status.code, Code::RuntimeError);
    EXPECT_EQ(status.diagnostics.at(0).detail, "time limit of 0.2 s exceeded");
    // The limit plus the host call in progress, not 1024 of them.
    EXPECT_LT(ran, 0.5);
}

// Two dozen turns that double a string and split and join it do megabytes
// of work each (seconds in all): the limit stops them in the turn in
// progress, not after the 1024 turns between polls.
TEST_F(WorkBudgets, WorkThatGrowsWithItsInputCountsForTheTimeLimit) {
    options.limits.seconds = 0.2;
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("work.qn",
                                "void main() {\n"
                                "  str s = \"ab,\";\n"
                                "  num i = 0;\n"
                                "  while (i < 24) {\n"
                                "    s = s + s;\n"
                                "    str[] parts = split(s, \",\");\n"
                                "    s = join(parts, \",\");\n"
                                "    i = i + 1;\n"
                                "  }\n"
                                "}\n"));
    const Clock::time_point start = Clock::now();
    qn::Status status = engine.Run();
    const double ran = Seconds(Clock::now() - start);
    ASSERT_EQ(status.code, Code::RuntimeError);
    EXPECT_EQ(status.diagnostics.at(0).detail, "time limit of 0.2 s exceeded");
    EXPECT_LT(ran, 1.0);
}

TEST_F(WorkBudgets, BigOperationsUseUpTheStepBudget) {
    options.limits.statements = 2000;
    qn::Engine engine(options);
    // Five turns, each splitting and joining about 8 MiB: thousands of steps.
    ASSERT_TRUE(engine.LoadText("steps.qn",
                                "void main() {\n"
                                "  str s = \"abcdefg,\";\n"
                                "  num i = 0;\n"
                                "  while (i < 20) {\n"
                                "    s = s + s;\n"
                                "    i = i + 1;\n"
                                "  }\n"
                                "  i = 0;\n"
                                "  while (i < 5) {\n"
                                "    s = join(split(s, \",\"), \",\");\n"
                                "    i = i + 1;\n"
                                "  }\n"
                                "  print(\"done\");\n"
                                "}\n"));
    qn::Status status = engine.Run();
    ASSERT_EQ(status.code, Code::RuntimeError);
    EXPECT_EQ(status.diagnostics.at(0).detail, "step budget of 2000 exhausted");
    EXPECT_EQ(output, "");
}

}  // namespace
