// Loading speed: LoadProgramCompiled of a 200,000-statement program (the
// test block set, x and y defined beforehand) side by side with Compile
// alone and with the type checker on the same text, the preprocessor and
// the tree dump alone, and luac5.4 -p on the same statements in Lua.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace {

constexpr int STATEMENTS = 200000;

namespace fs = std::filesystem;

// The generated program files, written once into a scratch folder; the
// working folder beside the executable is made here, as a host would.
struct Workload {
    std::string program;  // the QN program file
    std::string lua;      // the same statements in Lua
    std::string text;     // the program's text, as Compile gets it

    Workload() {
        char exe[QN_MAX_PATH];
        if (QN_Platform::ExecutableDirectory(exe, sizeof exe))
            fs::create_directories(fs::path(exe) / ".." / "quillgate" / "data");
        fs::path dir = fs::temp_directory_path() / "qn_load_bench";
        fs::create_directories(dir);
        program = (dir / "program.qn").string();
        lua = (dir / "program.lua").string();
        std::ofstream qn(program, std::ios::binary), l(lua, std::ios::binary);
        l << "local x, y = 0, 0\n";
        for (int i = 0; i < STATEMENTS; i++) {
            text += "x = x + 1 * y - 2;\n";
            l << "x = x + 1 * y - 2\n";
        }
        qn << text;
    }
};

const Workload& Files() {
    static const Workload workload;
    return workload;
}

// A fresh engine per run: a file is preprocessed once per engine.
std::unique_ptr<qntest::RecordingEngine> MakeEngine() {
    auto engine = std::make_unique<qntest::RecordingEngine>();
    qntest::AddTestBlocks(*engine);
    engine->varTable->Assign(0.0, qntest::Text("x"));
    engine->varTable->Assign(0.0, qntest::Text("y"));
    return engine;
}

// Engines are made and destroyed outside the timed part.
template <typename Step>
void RunTimed(benchmark::State& state, Step step) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = MakeEngine();
        state.ResumeTiming();
        bool ok = step(*engine);
        state.PauseTiming();
        if (!ok || engine->errorFlag) state.SkipWithError("the program did not load");
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}

void BM_LoadProgramCompiled(benchmark::State& state) {
    const std::string file = Files().program;
    RunTimed(state, [&](QN_Script& engine) {
        return engine.LoadProgramCompiled(qntest::Text(file)) == 1;
    });
}

void BM_CompileAlone(benchmark::State& state) {
    const std::string& text = Files().text;
    RunTimed(state, [&](QN_Script& engine) {
        engine.DeleteTreeList(engine.program);
        engine.program = engine.Compile(QN_StrDup(text.c_str()));
        return engine.program && engine.program->count == STATEMENTS;
    });
}

int VerifyAll(QN_Script& engine) {
    for (int i = 0; i < engine.program->count; i++)
        if (!engine.VerifyTree(reinterpret_cast<TokenTree*>(engine.program->intArray[i]))) return 0;
    return 1;
}

// What the load does in memory besides Compile: the type checker over every
// tree (the test block set's own passes answer at once).
void BM_CompileAndVerify(benchmark::State& state) {
    const std::string& text = Files().text;
    RunTimed(state, [&](QN_Script& engine) {
        engine.DeleteTreeList(engine.program);
        engine.program = engine.Compile(QN_StrDup(text.c_str()));
        return engine.program && VerifyAll(engine);
    });
}

// The tree dump alone: PrintTree of the compiled program (made once) into
// a temporary stream, as the load writes it.
void BM_DumpAlone(benchmark::State& state) {
    auto engine = MakeEngine();
    engine->DeleteTreeList(engine->program);
    engine->program = engine->Compile(QN_StrDup(Files().text.c_str()));
    if (!engine->program || engine->program->count != STATEMENTS) {
        state.SkipWithError("the program did not compile");
        return;
    }
    for (auto _ : state) {
        FILE* dump = std::tmpfile();
        if (!dump) {
            state.SkipWithError("no temporary file");
            break;
        }
        engine->PrintTree(engine->program, dump);
        std::fclose(dump);
    }
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}

// The preprocessor alone, into a temporary stream: its share of the load.
void BM_PreprocessorAlone(benchmark::State& state) {
    const std::string file = Files().program;
    RunTimed(state, [&](QN_Script& engine) {
        FILE* out = std::tmpfile();
        int line = 0;
        int ok = out && engine.Preprocessor(out, line, qntest::Text(file));
        if (out) std::fclose(out);
        return ok && line == STATEMENTS;
    });
}

// luac5.4 -p parses without writing anything; its process start is in the
// figure (a few milliseconds), which favours us slightly.
void BM_LuacParse(benchmark::State& state) {
    const std::string command = "luac5.4 -p '" + Files().lua + "'";
    if (std::system("luac5.4 -v > /dev/null 2>&1") != 0) {
        state.SkipWithError("luac5.4 is not installed (apt-get install lua5.4)");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        auto end = std::chrono::steady_clock::now();
        if (status != 0) state.SkipWithError("luac5.4 -p failed");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}

}  // namespace

BENCHMARK(BM_LoadProgramCompiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileAndVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreprocessorAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuacParse)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
