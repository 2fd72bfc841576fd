// Two engines on two threads at once: each loads, runs and calls its own
// program over and over and must only ever see its own results. Built and
// run under ThreadSanitizer by the tsan preset, which also catches any
// state the engines would share unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../facade/FacadeFixture.h"

namespace {

constexpr int ROUNDS = 20;

// Program i prints its own number and counts to a bound of its own.
std::string Program(int i) {
    const std::string n = std::to_string(i);
    return "num bound = " + std::to_string(100 + i) +
           ";\n"
           "num count() {\n"
           "  num k = 0;\n"
           "  while (k < bound) {\n"
           "    k = k + 1;\n"
           "  }\n"
           "  return k;\n"
           "}\n"
           "void main() {\n"
           "  print(\"program " +
           n +
           " \", count());\n"
           "}\n";
}

class Threads : public qntest::Facade {};

TEST_F(Threads, TwoEnginesOnTwoThreadsEachRunTheirOwnProgram) {
    std::atomic<int> wrong{0};
    auto worker = [&](int i) {
        qn::Options own = options;
        own.workingDirectory = (dir / ("work" + std::to_string(i))).string();
        own.sandbox.allowInput = true;  // nothing reads input
        std::string out;
        own.output = [&out](std::string_view text) { out += text; };
        const std::string file = Write("p" + std::to_string(i) + ".qn", Program(i));
        const std::string expected =
            "program " + std::to_string(i) + " " + std::to_string(100 + i) + "\n";
        qn::Engine engine(own);
        for (int round = 0; round < ROUNDS; ++round) {
            out.clear();
            qn::Status loaded = round % 2 ? engine.Load(file) : engine.LoadText("text", Program(i));
            if (!loaded || !engine.Run() || out != expected) wrong++;
            qn::Result<double> bound = engine.Get<double>("bound");
            if (!bound || *bound != 100 + i) wrong++;
        }
    };
    std::thread a(worker, 1);
    std::thread b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// An interrupt sent from a third thread reaches only the engine it names.
TEST_F(Threads, AnInterruptStopsOnlyItsOwnEngine) {
    const char* endless =
        "num tick() {\n  return 1;\n}\nvoid main() {\n  while (tick()) {\n  }\n}\n";
    const char* finite =
        "num tick() {\n  return 1;\n}\nvoid main() {\n  num i = 0;\n"
        "  while (i < 20000) {\n    i = i + tick();\n  }\n  print(i);\n}\n";
    options.sandbox.allowInput = true;
    qn::Options second = options;
    second.workingDirectory = (dir / "work2").string();
    std::string out;
    second.output = [&out](std::string_view text) { out += text; };
    qn::Engine stopped(options);
    qn::Engine running(second);
    ASSERT_TRUE(stopped.LoadText("endless", endless));
    ASSERT_TRUE(running.LoadText("finite", finite));
    std::atomic<bool> started{false};
    qn::Status first;
    std::thread a([&] {
        started = true;
        first = stopped.Run();
    });
    std::thread b([&] {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(running.Run());
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopped.Interrupt();
    a.join();
    b.join();
    EXPECT_EQ(first.code, qn::Code::RuntimeError);
    EXPECT_EQ(out, "20000\n20000\n20000\n20000\n20000\n");
}

}  // namespace
