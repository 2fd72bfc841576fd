// Standard blocks: script function calls (recursive fib) and a while loop,
// each beside the same work in plain C++, in one run, so the ratio shows
// what a statement and a call cost through the engine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

const char* const PROGRAM =
    "num result = 0;\n"
    "num fib(num n) {\n"
    "  if (n < 2) {\n"
    "    return n;\n"
    "  }\n"
    "  return fib(n - 1) + fib(n - 2);\n"
    "}\n"
    "void fib20() {\n"
    "  result = fib(20);\n"
    "}\n"
    "void loop() {\n"
    "  num i = 0;\n"
    "  num sum = 0;\n"
    "  while (i < 100000) {\n"
    "    sum = sum + i;\n"
    "    i = i + 1;\n"
    "  }\n"
    "  result = sum;\n"
    "}\n";

// Reports go nowhere: the benchmark checks the result instead.
class Silent : public QN_Reporter {
public:
    int Print(char*) override { return 0; }
};

// One loaded engine per benchmark; the program is compiled once.
class Loaded {
public:
    Loaded() : engine(nullptr) {
        engine.reporter = &silent;
        char dir[4096];
        if (QN_Platform::ExecutableDirectory(dir, sizeof dir))
            std::filesystem::create_directories(std::filesystem::path(dir) / ".." / "quillgate" /
                                                "data");
        const auto file = std::filesystem::temp_directory_path() / "qn_stdlib_bench.qn";
        std::ofstream(file) << PROGRAM;
        QN_AddStdBlocks(engine);
        std::string name = file.string();
        ok = engine.LoadProgramCompiled(&name[0]) != 0;
    }
    // Runs entry; the value of the global result, or -1 after a failure.
    double Run(const char* entry) {
        std::string name(entry), result("result");
        if (!ok || !engine.RunCompiled(engine.FindEntryPoint(&name[0]))) return -1;
        return engine.varTable->Find(&result[0])->numValue;
    }

private:
    Silent silent;
    QN_Script engine;
    bool ok = false;
};

__attribute__((noinline)) double NativeFib(double n) {
    benchmark::DoNotOptimize(n);
    return n < 2 ? n : NativeFib(n - 1) + NativeFib(n - 2);
}

void BM_ScriptFib20(benchmark::State& state) {
    Loaded loaded;
    for (auto _ : state) {
        const double value = loaded.Run("fib20");
        if (value != 6765) state.SkipWithError("fib(20) failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ScriptFib20)->Unit(benchmark::kMicrosecond);

void BM_NativeFib20(benchmark::State& state) {
    for (auto _ : state) {
        volatile double input = 20;
        const double value = NativeFib(input);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_NativeFib20)->Unit(benchmark::kMicrosecond);

void BM_ScriptLoop100k(benchmark::State& state) {
    Loaded loaded;
    for (auto _ : state) {
        const double value = loaded.Run("loop");
        if (value != 4999950000.0) state.SkipWithError("loop failed");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ScriptLoop100k)->Unit(benchmark::kMicrosecond);

void BM_NativeLoop100k(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (double i = 0; i < 100000; i = i + 1) {
            sum = sum + i;
            benchmark::DoNotOptimize(sum);
        }
    }
}
BENCHMARK(BM_NativeLoop100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
