// Program fuzzer: an input is a program file and up to three files it may
// include (see FuzzSupport.h), loaded with the standard blocks and run from
// "main" under a statement budget, on a 1 MB stack, in a directory of the
// process's own.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

// Every clock read moves four seconds on, so the executor asks the
// terminator before every statement and the budget counts statements.
long long fakeNow = 0;
long long FastClock() { return fakeNow += 4; }

class BudgetTerminator : public QN_Terminator {
public:
    int Terminate() override { return ++polls > 5000 ? 1 : 0; }

private:
    int polls = 0;
};

void LoadAndRun() {
    qnfuzz::SilentReporter reporter;
    QN_Script engine(nullptr);
    engine.reporter = &reporter;
    engine.SetWorkingDirectory(qnfuzz::Scratch().c_str());
    engine.SetTerminator(new BudgetTerminator);
    QN_AddStdBlocks(engine);
    // The standard blocks' own bounds keep every input short: a statement
    // budget (loop rounds and calls count), no terminal input, and a memory
    // budget above the sanitizer's largest allocation (256 MB), so that an
    // allocation that large still fails into the engine's out-of-memory
    // report while the whole run stays below libFuzzer's limit.
    QN_StdSetStatementBudget(engine, 200000);
    QN_StdSetMemoryBudget(engine, 1LL << 30);
    QN_StdAllowInput(engine, false);
    char mainName[] = "main.qn";
    if (engine.LoadProgramCompiled(mainName)) {
        char entryName[] = "main";
        const int entry = engine.FindEntryPoint(entryName);
        if (entry >= 0) engine.RunCompiled(entry);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Initialize();
    QN_Platform::SetClock(&FastClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qnfuzz::WriteFiles(data, size);
    auto body = [] { LoadAndRun(); };
    qnfuzz::RunOnHostStack(body);
    return 0;
}
