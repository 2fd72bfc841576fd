// What a call out of a script costs, by what the program's globals hold:
// 100,000 calls of a host function from a script loop with no globals,
// with 10,000 number globals, with a 1 MB string global and with a
// 1M-element list global (each read by the program, none changed in the
// loop); and 100,000 calls of a script function that takes a 100k-word
// list as a parameter, against the same function reading a global. Each
// pair should cost the same.
#include <benchmark/benchmark.h>

#include <string>

#include "qn/qn.hpp"

namespace {

constexpr int CALLS = 100000;

enum Globals { NONE, NUMBERS, STRING, LIST };

std::string Program(Globals globals) {
    std::string text;
    std::string reads;
    if (globals == NUMBERS) {
        for (int i = 0; i < 10000; ++i) {
            text += "num g" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
            reads += "  seen = seen + g" + std::to_string(i) + ";\n";
        }
    } else if (globals == STRING) {
        text += "str big = \"\";\n";
        reads = "  seen = len(big);\n";
    } else if (globals == LIST) {
        text += "num[] big;\n";
        reads = "  seen = len(big);\n";
    }
    return text + "num main() {\n  num seen = 0;\n" + reads + "  num i = 0;\n  while (i < " +
           std::to_string(CALLS) +
           ") {\n    seen = seen + nop(i);\n    i = i + 1;\n  }\n  return seen;\n}\n";
}

void BM_CallOut(benchmark::State& state) {
    const auto globals = static_cast<Globals>(state.range(0));
    qn::Engine engine;
    if (!engine.Function("nop", [](double x) { return x; }))
        return state.SkipWithError("no host function");
    if (!engine.LoadText("callout.qn", Program(globals)))
        return state.SkipWithError("the program did not load");
    if (globals == STRING) engine.Set("big", std::string(1 << 20, 'x'));
    if (globals == LIST) engine.Set("big", qn::Numbers(1000000, 1.0));
    double sum = 0;
    for (auto _ : state) {
        qn::Result<double> r = engine.Call<double>("main");
        if (!r) return state.SkipWithError(r.status.message.c_str());
        sum += *r;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_CallOut)
    ->ArgName("globals")
    ->Arg(NONE)
    ->Arg(NUMBERS)
    ->Arg(STRING)
    ->Arg(LIST)
    ->Unit(benchmark::kMillisecond);

// A lookup over a 100k-word list, taken as a parameter or read as a global.
const char* const LOOKUP =
    "str[] words;\n"
    "num byParameter(str[] list, num i) {\n  return len(list[i]);\n}\n"
    "num byGlobal(num i) {\n  return len(words[i]);\n}\n"
    "num run(num parameter) {\n"
    "  str[] local = words;\n"
    "  num sum = 0;\n"
    "  num i = 0;\n"
    "  while (i < 100000) {\n"
    "    if (parameter) {\n"
    "      sum = sum + byParameter(local, i);\n"
    "    } else {\n"
    "      sum = sum + byGlobal(i);\n"
    "    }\n"
    "    i = i + 1;\n"
    "  }\n"
    "  return sum;\n"
    "}\n";

void BM_ListLookup(benchmark::State& state) {
    qn::Engine engine;
    if (!engine.LoadText("lookup.qn", LOOKUP))
        return state.SkipWithError("the program did not load");
    qn::Strings words;
    for (int i = 0; i < 100000; ++i) words.push_back("word" + std::to_string(i));
    engine.Set("words", words);
    double sum = 0;
    for (auto _ : state) {
        qn::Result<double> r = engine.Call<double>("run", static_cast<double>(state.range(0)));
        if (!r) return state.SkipWithError(r.status.message.c_str());
        sum += *r;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ListLookup)->ArgName("parameter")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
