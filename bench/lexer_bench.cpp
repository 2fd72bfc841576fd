// Lexer benchmarks: tokens per second over a long program of short
// statements, next to a bare scan of the same text that only finds token
// boundaries, and the time of single huge words and string literals, which
// must grow with their length alone (1, 5 and 10 MB side by side).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace {

constexpr int STATEMENTS = 200000;

const std::string& StatementText() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < STATEMENTS; ++i) t += "x = x + 1 * y - 2;\n";
        return t;
    }();
    return text;
}

// An engine with the test block set; the text is copied in untimed.
class Lexing {
public:
    Lexing() { qntest::AddTestBlocks(engine); }

    void Load(benchmark::State& state, const std::string& text) {
        state.PauseTiming();
        free(engine.GetProgram());
        char* copy = static_cast<char*>(malloc(text.size() + 1));
        memcpy(copy, text.c_str(), text.size() + 1);
        engine.SetProgram(copy);
        engine.scanPosition = engine.lineStart = engine.programText;
        state.ResumeTiming();
    }

    // Reads to the end token; the number of tokens read, the end included.
    long ReadAll() {
        int line = 1;
        long tokens = 0;
        do {
            engine.GetToken1(line);
            ++tokens;
        } while (!engine.errorFlag && engine.currentToken->kind != TOKEN_END);
        return tokens;
    }

    qntest::RecordingEngine engine;
};

void BM_LexStatements(benchmark::State& state) {
    Lexing lexing;
    lexing.engine.varTable->Assign(0.0, qntest::Text("x"));
    lexing.engine.varTable->Assign(0.0, qntest::Text("y"));
    long tokens = 0;
    for (auto _ : state) {
        lexing.Load(state, StatementText());
        tokens += lexing.ReadAll();
    }
    if (lexing.engine.errorFlag) state.SkipWithError("the lexer reported an error");
    state.SetItemsProcessed(tokens);
}
BENCHMARK(BM_LexStatements)->Unit(benchmark::kMillisecond);

// The floor: the same text cut at the same boundaries by a byte table, with
// no token records, look-ups, copies or allocations.
void BM_BareScanStatements(benchmark::State& state) {
    const std::string& text = StatementText();
    bool delimiter[256] = {};
    for (const char* c = "@ !,;+-<>/*%^=()[]{}\t\r\n#\""; *c; ++c) {
        delimiter[static_cast<unsigned char>(*c)] = true;
    }
    delimiter[0] = true;
    long tokens = 0;
    for (auto _ : state) {
        for (const char* p = text.c_str(); *p;) {
            if (!delimiter[static_cast<unsigned char>(*p)]) {
                while (!delimiter[static_cast<unsigned char>(*p)]) ++p;
                ++tokens;
            } else {
                tokens += *p != ' ' && *p != '\n';
                ++p;
            }
        }
        ++tokens;  // the end
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(tokens);
}
BENCHMARK(BM_BareScanStatements)->Unit(benchmark::kMillisecond);

// One word of state.range(0) bytes, a known variable.
void BM_LongWord(benchmark::State& state) {
    const std::string word(static_cast<size_t>(state.range(0)), 'w');
    Lexing lexing;
    lexing.engine.varTable->Assign(0.0, qntest::Text(word));
    for (auto _ : state) {
        lexing.Load(state, word);
        benchmark::DoNotOptimize(lexing.ReadAll());
    }
    if (lexing.engine.errorFlag) state.SkipWithError("the lexer reported an error");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LongWord)->Arg(1 << 20)->Arg(5 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// One string literal whose contents are state.range(0) bytes.
void BM_LongLiteral(benchmark::State& state) {
    const std::string literal = "\"" + std::string(static_cast<size_t>(state.range(0)), 's') + "\"";
    Lexing lexing;
    for (auto _ : state) {
        lexing.Load(state, literal);
        benchmark::DoNotOptimize(lexing.ReadAll());
    }
    if (lexing.engine.errorFlag) state.SkipWithError("the lexer reported an error");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LongLiteral)->Arg(1 << 20)->Arg(5 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// What a fixed growth step of 2048 bytes costs for the same lengths: each
// step that realloc cannot do in place copies everything stored so far.
void BM_FixedStepGrowthBaseline(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        size_t size = 2048;
        char* buffer = static_cast<char*>(malloc(size));
        for (size_t i = 0; i < length; ++i) {
            if (i + 2 >= size) {
                size += 2048;
                buffer = static_cast<char*>(realloc(buffer, size));
            }
            buffer[i] = 'w';
        }
        benchmark::DoNotOptimize(buffer);
        free(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FixedStepGrowthBaseline)
    ->Arg(1 << 20)
    ->Arg(5 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
