// What a machine runs in: the engine, the program's functions and the
// functions it calls out to, the compiled program, and the host's controls
// (QN_StdBlocks.h). The front end's shared context is one (it adds the
// parse and link state); the machine sees only this part of it, so the
// machine builds without the blocks.
#ifndef QN_STD_RUNTIME_H
#define QN_STD_RUNTIME_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "QN_Errors.h"
#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace qnstd {

// A script function of the linked program: its statements head..close
// (the machine maps a statement's jump into the function by them).
struct Function {
    std::string name;
    int head = -1;
    int close = -1;
    int returnType = -1;  // 8, 16, 32, 64, or -1 for void
    int scope = -1;
    std::vector<int> paramTypes;
};

// A host function declared through QN_StdAddFunction.
struct Native {
    std::string name;
    int resultType;
    std::vector<int> argTypes;
    QN_StdNativeProc proc;
    void* user;
};

struct Code;

class Runtime {
public:
    explicit Runtime(QN_Script& owner);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    QN_Script& engine;

    // The linked program, rebuilt by every load.
    std::vector<Function> functions;
    std::vector<QN_CallFunctionProc> procs;  // by a plug-in node's aux2
    std::vector<Native> natives;

    // The compiled program; loads counts the programs compiled, so that a
    // function handle names its program.
    unsigned loads = 0;
    std::unique_ptr<Code> code;

    // Host controls (QN_StdBlocks.h).
    std::atomic<bool> interrupt{false};
    long long statementBudget = 0;
    double timeLimit = 0;
    long long memoryBudget = 0;
    int maxCallDepth = QN_STD_MAX_CALL_DEPTH;
    bool inputAllowed = true;
    bool inputEnded = false;
    QN_StdErrorSink errorSink = nullptr;
    void* errorSinkUser = nullptr;
    // What the last run of main from the executor returned (QN_StdExitStatus).
    int exitStatus = 0;
    // Whether main's number must be an exit status (QN_StdCheckExitStatus).
    bool checkExitStatus = false;

    // Reports once through the engine (error: a QN_ERR_ code) and gives 0
    // (or false, or null).
    int Fail(int error, int line, const std::string& text);
};

}  // namespace qnstd

#endif
