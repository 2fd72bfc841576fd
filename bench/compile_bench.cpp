// Compile speed and memory: a generated program of 200,000 statements
// "x = x + 1 * y - 2;" compiled with the test block set, side by side with
// Lua's parser (luac5.4 -p) on the same text, which is valid Lua as well.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace {

constexpr int STATEMENTS = 200000;
constexpr const char* STATEMENT = "x = x + 1 * y - 2;\n";
constexpr const char* LUA_FILE = "/tmp/qn_compile_bench.lua";

const std::string& ProgramText() {
    static const std::string text = [] {
        std::string all;
        for (int i = 0; i < STATEMENTS; ++i) all += STATEMENT;
        return all;
    }();
    return text;
}

// An engine with the test blocks and the two number variables.
struct BenchEngine {
    qntest::RecordingEngine engine;
    BenchEngine() {
        qntest::AddTestBlocks(engine);
        engine.varTable->Assign(1.0, qntest::Text("x"));
        engine.varTable->Assign(2.0, qntest::Text("y"));
    }
};

size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_Compile(benchmark::State& state) {
    const std::string& text = ProgramText();
    double bytesPerStatement = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<BenchEngine>();
        char* copy = QN_StrDup(text.c_str());
        const size_t before = HeapInUse();
        state.ResumeTiming();
        QN_List* program = bench->engine.Compile(copy);
        state.PauseTiming();
        bytesPerStatement = double(HeapInUse() - before) / STATEMENTS;
        if (!program || program->count != STATEMENTS || !bench->engine.reports.empty())
            state.SkipWithError("the program did not compile");
        bench->engine.DeleteTreeList(program);
        bench.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["statements/s"] =
        benchmark::Counter(double(STATEMENTS), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["heap_bytes/statement"] = bytesPerStatement;
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->UseRealTime();

// luac5.4 -p parses the same text without writing anything; the time includes
// starting the process (about a millisecond), small beside the parse.
void BM_LuacParse(benchmark::State& state) {
    const std::string& text = ProgramText();
    FILE* file = std::fopen(LUA_FILE, "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        if (file) std::fclose(file);
        state.SkipWithError("cannot write the Lua file");
        return;
    }
    std::fclose(file);
    const std::string command = std::string("luac5.4 -p ") + LUA_FILE;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto stop = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("luac5.4 -p failed (apt-get install lua5.4)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["statements/s"] =
        benchmark::Counter(double(STATEMENTS), benchmark::Counter::kIsIterationInvariantRate);
    std::remove(LUA_FILE);
}
BENCHMARK(BM_LuacParse)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
