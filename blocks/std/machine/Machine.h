// The machine that runs the compiled form (Code.h). Script calls push a
// frame on its own stack, never on the host's, so recursion depth costs
// heap memory only. Number globals are read and written in the engine's
// variables; string and list globals have registers here, written back
// when they changed and read again when host code replaced them, on every
// way out to host code (CallOut). A replaced value is told from the one the
// machine saw by its allocation; only when some variable released a value
// meanwhile (QN_VariableReleases), so that a new one may have come back at
// a freed address, are the values compared. A call out thus costs a look
// at one pointer per string or list global, whatever they hold.
#ifndef QN_STD_MACHINE_H
#define QN_STD_MACHINE_H

#include <chrono>
#include <string>
#include <vector>

#include "Code.h"
#include "Runtime.h"

namespace qnstd {

class Machine {
public:
    explicit Machine(Runtime& runtime) : c(runtime) {}

    // Runs function from its instruction pc, with the arguments already in
    // the parameters (see Enter). Gives 1, or 0 after one report.
    int Run(int function, int pc, const QN_Variable* args, int count, QN_Variable* result);
    // Runs the global initialisers.
    int RunInit();

private:
    // Made in place (emplace_back): a frame built aside and copied in would
    // be written in narrow stores and read back wide, which stalls a call.
    struct Frame {
        Frame(const FunctionCode* running, int index, int back, int num, int str, int nums,
              int strs, const Arg& wanted)
            : code(running),
              function(index),
              returnPc(back),
              base{num, str, nums, strs},
              result(wanted) {}
        const FunctionCode* code;
        int function;
        int returnPc;
        int base[CLASS_COUNT];
        Arg result;  // where the caller wants the value
    };

    // What the engine's variable of a string or list global held when the
    // machine last wrote or read it: a different allocation there means
    // that host code gave the global a new value.
    struct Mirror {
        bool known = false;
        int type = VAR_EMPTY;
        const void* value = nullptr;  // strValue, numList or strList
        const void* array = nullptr;  // the list's array
        int count = 0;                // the list's count
    };

    int Execute(size_t entry, int pc);
    bool Library(const Ins& in, const Ins& more, double* n, int line);
    void Push(int function, int returnPc, const Arg& result, const Site* site);
    void Return(const Ins& in, bool zero);
    bool Poll(int line);
    bool InTime(int line);
    bool StartRun();
    void Adopt();
    void SyncIn();
    void SyncOut();
    void Reload(const Global& g);
    void Store(size_t g);
    void Remember(size_t g);
    template <typename Call>
    bool CallOut(Call&& call);
    bool PluginCall(const Site& site, int line);
    bool HostCall(const Site& site, int op, int line);
    bool Statement(int statement, int line, bool& stop, int& jump);
    bool Print(const Site& site, int line, bool error);
    bool Grown(size_t bytes, int line);
    size_t HeldBytes() const;
    void Fail(int error, int line, const std::string& text);

    // Operands of a frame (the running one by default): the value to read,
    // and the register to write (never a constant).
    const Text& SVal(int operand, const Frame* frame = nullptr) const;
    Text& SReg(int operand, const Frame* frame = nullptr);
    NumList& NReg(int operand, const Frame* frame = nullptr);
    StrList& TReg(int operand, const Frame* frame = nullptr);
    const std::string& Str(int operand) const { return SVal(operand).Get(); }
    const std::vector<double>& Nums(int operand) { return NReg(operand).Get(); }
    const std::vector<std::string>& Strs(int operand) { return TReg(operand).Get(); }
    double& Num(int reg, const Frame* frame = nullptr);
    // A write of a global string or list: it goes back to the engine's
    // variable at the next way out.
    void Touch(int operand, int cls) {
        if (OperandSpace(operand) == SPACE_GLOBAL && !dirtyRegs[cls][OperandIndex(operand)])
            MarkDirty(operand, cls);
    }
    void MarkDirty(int operand, int cls);
    void ToVariable(int cls, QN_Variable& variable, double number, const std::string& text,
                    const std::vector<double>& numbers, const std::vector<std::string>& texts);
    void FromVariable(const QN_Variable& variable, const Arg& arg);
    std::string ReadLine();

    Runtime& c;
    const Code* code = nullptr;
    unsigned adopted = 0;  // the load whose program the global registers belong to
    std::vector<double> nums;
    std::vector<Text> strs;
    std::vector<NumList> numLists;
    std::vector<StrList> strLists;
    // Number globals live in the engine's variables themselves; strings and
    // lists in registers of the machine, written back when they changed.
    std::vector<QN_Variable*> numGlobals;
    std::vector<Text> globalStrs;
    std::vector<NumList> globalNumLists;
    std::vector<StrList> globalStrLists;
    std::vector<Mirror> mirrors;               // by index into code->globals
    std::vector<char> dirtyFlags;              // by index into code->globals
    std::vector<char> dirtyRegs[CLASS_COUNT];  // the same, by class and register
    std::vector<int> dirty;                    // the globals changed since the last write-back
    std::vector<int> valueGlobals;             // the string and list globals
    // QN_VariableReleases at the last look at the globals (SyncIn, SyncOut).
    unsigned long long releasesSeen = 0;
    bool releasesKnown = false;
    Text scratch;                         // a write that names a constant lands here
    std::vector<QN_Variable> pluginArgs;  // kept between plug-in calls
    QN_Variable pluginResult;
    // What the entry frame returned.
    int resultClass = CLASS_NONE;
    double resultNum = 0;
    Text resultStr;
    NumList resultNums;
    StrList resultStrs;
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
