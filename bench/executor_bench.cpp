// Executor dispatch cost: a run over a program of statements whose block does
// nothing, side by side with a bare loop that makes the same virtual call on
// the same trees. The difference is what the statement loop adds per
// statement: the flag test, the clock read, the root checks and the lookup
// of the owning block.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qnscript.h"

namespace {

constexpr int STATEMENTS = 1000;
constexpr int NOTHING_ID = 10;  // not a stop mark

class NothingBlock : public QN_ScriptBlock {
public:
    explicit NothingBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    int ProcessFunction(TokenTree*, int&, QN_Variable&) override { return 1; }
};

// An engine holding the block and STATEMENTS keyword statements it owns.
struct Program {
    Program() {
        char name[] = "nothing";
        engine.AddBlock(new NothingBlock(&engine), 0, name);
        for (int i = 0; i < STATEMENTS; ++i) {
            auto* token = new TokenInfo(text);
            token->text = QN_StrDup("nop");
            token->kind = TOKEN_KEYWORD;
            token->keywordId = NOTHING_ID;
            token->blockIndex = 0;
            token->line = i + 1;
            engine.program->Add(reinterpret_cast<intptr_t>(new TokenTree(token, nullptr, nullptr)));
        }
    }
    char text[4] = "nop";
    QN_Script engine{nullptr};
};

void BM_ExecutorRun(benchmark::State& state) {
    Program p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.engine.RunCompiled(0));
    }
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}
BENCHMARK(BM_ExecutorRun);

// The same run on a clock that costs a call and nothing more: the
// difference to BM_ExecutorRun is what reading the calendar clock costs.
long long FixedClock() { return 0; }

void BM_ExecutorRunFixedClock(benchmark::State& state) {
    Program p;
    QN_Platform::Clock previous = QN_Platform::SetClock(&FixedClock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.engine.RunCompiled(0));
    }
    QN_Platform::SetClock(previous);
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}
BENCHMARK(BM_ExecutorRunFixedClock);

// The floor: the block's virtual ProcessFunction on every tree, with the
// fresh result variable the executor also makes per statement.
void BM_BareVirtualLoop(benchmark::State& state) {
    Program p;
    QN_ScriptBlock* block = reinterpret_cast<QN_ScriptBlock*>(
        p.engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->intArray[0]);
    const QN_List* program = p.engine.program;
    for (auto _ : state) {
        benchmark::DoNotOptimize(block);
        int answer = 1;
        for (int i = 0; i < program->count; ++i) {
            QN_Variable scratch;
            int index = i;
            answer = block->ProcessFunction(reinterpret_cast<TokenTree*>(program->intArray[i]),
                                            index, scratch);
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}
BENCHMARK(BM_BareVirtualLoop);

// The bare call alone, one result variable for every statement: what the
// fresh result variable per statement costs on top.
void BM_BareVirtualCallOnly(benchmark::State& state) {
    Program p;
    QN_ScriptBlock* block = reinterpret_cast<QN_ScriptBlock*>(
        p.engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->intArray[0]);
    const QN_List* program = p.engine.program;
    QN_Variable scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(block);
        int answer = 1;
        for (int i = 0; i < program->count; ++i) {
            int index = i;
            answer = block->ProcessFunction(reinterpret_cast<TokenTree*>(program->intArray[i]),
                                            index, scratch);
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations() * STATEMENTS);
}
BENCHMARK(BM_BareVirtualCallOnly);

}  // namespace

BENCHMARK_MAIN();
