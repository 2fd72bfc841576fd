// The machine that runs the compiled form (Code.h). Script calls push a
// frame on its own stack, never on the host's, so recursion depth costs
// heap memory only. Globals are copied into the machine's global registers
// when a run starts and written back to the engine's variable table when it
// ends, and around every call of host code (host functions, other blocks).
#ifndef QN_STD_MACHINE_H
#define QN_STD_MACHINE_H

#include <chrono>
#include <string>
#include <vector>

#include "Code.h"

namespace qnstd {

class Machine {
public:
    explicit Machine(Context& context) : c(context) {}

    // Runs function from its instruction pc, with the arguments already in
    // the parameters (see Enter). Gives 1, or 0 after one report.
    int Run(int function, int pc, const QN_Variable* args, int count, QN_Variable* result);
    // Runs the global initialisers.
    int RunInit();

private:
    struct Frame {
        int function;
        int returnPc;
        int base[CLASS_COUNT];
        Arg result;  // where the caller wants the value
    };

    int Execute(size_t entry, int pc);
    void Push(int function, int returnPc, const Arg& result, const Site* site);
    void Return(const Ins& in, bool zero);
    bool Poll(int line);
    bool StartRun();
    void LoadGlobals();
    void StoreGlobals();
    bool HostCall(const Site& site, int op, int line);
    bool Statement(int statement, int line, bool& stop, int& jump);
    bool Print(const Site& site);
    bool Grown(size_t bytes, int line);
    size_t HeldBytes() const;
    void Fail(int error, int line, const std::string& text);

    // Operands of a frame (the running one by default).
    std::string& Str(int operand, const Frame* frame = nullptr);
    std::vector<double>& Nums(int operand, const Frame* frame = nullptr);
    std::vector<std::string>& Strs(int operand, const Frame* frame = nullptr);
    double& Num(int reg, const Frame* frame = nullptr);
    void Touch(int operand, int cls);
    void ToVariable(int cls, QN_Variable& variable, double number, const std::string& text,
                    const std::vector<double>& numbers, const std::vector<std::string>& texts);
    void FromVariable(const QN_Variable& variable, const Arg& arg);
    std::string ReadLine();

    Context& c;
    const Code* code = nullptr;
    std::vector<double> nums;
    std::vector<std::string> strs;
    std::vector<std::vector<double>> numLists;
    std::vector<std::vector<std::string>> strLists;
    std::vector<double> globalNums;
    std::vector<std::string> globalStrs;
    std::vector<std::vector<double>> globalNumLists;
    std::vector<std::vector<std::string>> globalStrLists;
    std::vector<char> dirty[CLASS_COUNT];  // by global register
    // What the entry frame returned.
    int resultClass = CLASS_NONE;
    double resultNum = 0;
    std::string resultStr;
    std::vector<double> resultNums;
    std::vector<std::string> resultStrs;
    std::vector<Frame> frames;
    int top[CLASS_COUNT] = {0, 0, 0, 0};  // end of the running frame's window
    int depth = 0;                        // nested host runs
    // Polling.
    int ticks = 0;
    int slice = 0;
    long long steps = 0;
    long long lastPoll = 0;
    std::chrono::steady_clock::time_point started;
};

}  // namespace qnstd

#endif
