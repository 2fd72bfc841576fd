// The machine of the standard blocks: one dispatch loop over the register
// code of Code.h. Calls push a frame of the machine's own; the loop polls
// the host's controls (interrupt, budgets, terminator) at every back jump
// and call, through a counter, so a tight loop pays one decrement for them.
#include "Machine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qnstd {

namespace {

// The host's controls are looked at once per this many back jumps and calls.
constexpr int POLL_EVERY = 1024;
// A write may grow a list this far and no further: a stray huge index is a
// report, not an allocation that takes the host down.
constexpr double MAX_LIST_LENGTH = 16777216.0;
constexpr double INT_LIMIT = 9.2e18;

std::string Describe(double index, size_t count) {
    return "index " + FormatNumber(index) + " of a list of " + std::to_string(count);
}

// A valid element index of a list of count (or, for a write, of the first
// elements past its end).
bool IndexOk(double at, double limit) { return at >= 0 && at == std::floor(at) && at < limit; }

// "%" of two whole numbers computes on integers, which is what a loop
// counter needs and many times cheaper than fmod; the result is fmod's.
inline double Mod(double a, double b) {
    if (std::fabs(a) < INT_LIMIT && std::fabs(b) < INT_LIMIT) {
        const auto x = static_cast<long long>(a), y = static_cast<long long>(b);
        if (static_cast<double>(x) == a && static_cast<double>(y) == b && y != 0) {
            const long long r = x % y;
            return r == 0 && a < 0 ? -0.0 : static_cast<double>(r);
        }
    }
    return std::fmod(a, b);
}

inline double Apply(int offset, double a, double b) {
    switch (offset) {
        case 0:
            return a + b;
        case 1:
            return a - b;
        case 2:
            return a * b;
        case 3:
            return a / b;
        case 4:
            return Mod(a, b);
        case 5:
            return std::pow(a, b);
        case 6:
            return a < b;
        case 7:
            return a <= b;
        case 8:
            return a > b;
        case 9:
            return a >= b;
        case 10:
            return a == b;
        default:
            return a != b;
    }
}

// A count or position argument: a whole number at least 0.
bool Whole(double value, size_t& out) {
    if (!(value >= 0) || value != std::floor(value) || value > 1e15) return false;
    out = static_cast<size_t>(value);
    return true;
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        for (char ch : text) parts.emplace_back(1, ch);
        return parts;
    }
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos;
         start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Lists of the engine's kind, made whole or not at all: a failed allocation
// inside them becomes the run's "out of memory", never a shorter list.
QN_ListMath* MakeNumList(const std::vector<double>& values) {
    std::vector<double> copy(values);
    std::unique_ptr<QN_ListMath> list(new QN_ListMath(QN_STYLE_PLAIN, static_cast<int>(copy.size()),
                                                      copy.empty() ? nullptr : copy.data(), 100));
    if (list->count != static_cast<int>(copy.size())) throw std::bad_alloc();
    return list.release();
}

QN_List* MakeStrList(const std::vector<std::string>& values) {
    std::unique_ptr<QN_List> list(
        new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100));
    for (const std::string& s : values) {
        if (list->Add(s.c_str()) < 0) throw std::bad_alloc();
    }
    return list.release();
}

template <typename T>
void Ensure(std::vector<T>& stack, size_t size) {
    if (stack.size() < size) stack.resize(std::max(size, stack.size() * 2));
}

// The line of the instruction that was running when memory ran out, for the
// report that Run and RunInit make once the std::bad_alloc reaches them;
// -1 when none was. Plain data, so the thread keeps nothing to destroy.
thread_local int outOfMemoryLine = -1;

// Notes the running instruction's line while a std::bad_alloc leaves
// Execute; the innermost Execute notes it, the outer ones leave it.
template <typename LineOf>
class OutOfMemoryLine {
public:
    explicit OutOfMemoryLine(LineOf of) : lineOf(of), exceptions(std::uncaught_exceptions()) {}
    ~OutOfMemoryLine() {
        if (std::uncaught_exceptions() > exceptions && outOfMemoryLine < 0)
            outOfMemoryLine = lineOf();
    }
    OutOfMemoryLine(const OutOfMemoryLine&) = delete;
    OutOfMemoryLine& operator=(const OutOfMemoryLine&) = delete;

private:
    LineOf lineOf;
    int exceptions;
};

// The line noted for the report, forgotten for the next one.
int TakeOutOfMemoryLine() {
    const int line = outOfMemoryLine;
    outOfMemoryLine = -1;
    return line;
}

}  // namespace

std::string FormatList(const std::vector<double>& numbers) {
    std::string text = "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) text += ", ";
        text += FormatNumber(numbers[i]);
    }
    return text + "]";
}

std::string FormatList(const std::vector<std::string>& texts) {
    std::string text = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) text += ", ";
        text += texts[i];
    }
    return text + "]";
}

// Operands --------------------------------------------------------------

std::string& Machine::Str(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    switch (OperandSpace(operand)) {
        case SPACE_LOCAL:
            return strs[(frame ? frame : &frames.back())->base[CLASS_STR] + index];
        case SPACE_GLOBAL:
            return globalStrs[index];
        default:
            // Constants are only read: the compiler writes no instruction
            // whose destination is one.
            return const_cast<std::string&>(code->strings[index]);
    }
}

std::vector<double>& Machine::Nums(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    if (OperandSpace(operand) == SPACE_GLOBAL) return globalNumLists[index];
    return numLists[(frame ? frame : &frames.back())->base[CLASS_NUMS] + index];
}

std::vector<std::string>& Machine::Strs(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    if (OperandSpace(operand) == SPACE_GLOBAL) return globalStrLists[index];
    return strLists[(frame ? frame : &frames.back())->base[CLASS_STRS] + index];
}

double& Machine::Num(int reg, const Frame* frame) {
    return nums[(frame ? frame : &frames.back())->base[CLASS_NUM] + reg];
}

void Machine::Touch(int operand, int cls) {
    if (OperandSpace(operand) == SPACE_GLOBAL) dirty[cls][OperandIndex(operand)] = 1;
}

// Globals ---------------------------------------------------------------

void Machine::LoadGlobals() {
    if (code->globals.empty()) return;
    for (int k = 0; k < CLASS_COUNT; ++k) dirty[k].assign(code->globalCount[k], 0);
    globalNums.resize(code->globalCount[CLASS_NUM]);
    globalStrs.resize(code->globalCount[CLASS_STR]);
    globalNumLists.resize(code->globalCount[CLASS_NUMS]);
    globalStrLists.resize(code->globalCount[CLASS_STRS]);
    for (const Global& g : code->globals) {
        const QN_Variable& v = *g.variable;
        switch (g.cls) {
            case CLASS_NUM:
                globalNums[g.reg] = v.type == VAR_NUMBER ? v.numValue : 0;
                break;
            case CLASS_STR:
                globalStrs[g.reg] = v.type == VAR_STRING && v.strValue ? v.strValue : "";
                break;
            case CLASS_NUMS: {
                std::vector<double>& list = globalNumLists[g.reg];
                list.clear();
                if (v.type == VAR_NUMLIST && v.numList)
                    list.assign(v.numList->dblArray, v.numList->dblArray + v.numList->count);
                break;
            }
            default: {
                std::vector<std::string>& list = globalStrLists[g.reg];
                list.clear();
                for (int i = 0; v.type == VAR_STRLIST && v.strList && i < v.strList->count; ++i)
                    list.emplace_back(v.strList->strArray[i] ? v.strList->strArray[i] : "");
                break;
            }
        }
    }
}

void Machine::StoreGlobals() {
    static const int TYPES[] = {VAR_NUMBER, VAR_STRING, VAR_NUMLIST, VAR_STRLIST};
    if (code->globals.empty()) return;
    for (const Global& g : code->globals) {
        if (!dirty[g.cls][g.reg]) continue;
        QN_Variable& v = *g.variable;
        if (v.type != TYPES[g.cls]) {
            v.Clear();
            v.type = TYPES[g.cls];
        }
        if (g.cls == CLASS_NUM) {
            v.numValue = globalNums[g.reg];
        } else if (g.cls == CLASS_STR) {
            char* copy = QN_StrDup(globalStrs[g.reg].c_str());
            if (!copy) throw std::bad_alloc();
            std::free(v.strValue);
            v.strValue = copy;
        } else if (g.cls == CLASS_NUMS) {
            QN_ListMath* made = MakeNumList(globalNumLists[g.reg]);
            delete v.numList;
            v.numList = made;
        } else {
            QN_List* made = MakeStrList(globalStrLists[g.reg]);
            delete v.strList;
            v.strList = made;
        }
        dirty[g.cls][g.reg] = 0;
    }
}

// Frames ----------------------------------------------------------------

// A new frame above the running one. Its named locals start at 0, "" and
// []; site's arguments, read in the caller's window, go to its parameters.
void Machine::Push(int function, int returnPc, const Arg& result, const Site* site) {
    const FunctionCode& f = function < 0 ? code->init : code->functions[function];
    Frame frame{function, returnPc, {top[0], top[1], top[2], top[3]}, result};
    Ensure(nums, static_cast<size_t>(top[CLASS_NUM] + f.registers[CLASS_NUM]));
    Ensure(strs, static_cast<size_t>(top[CLASS_STR] + f.registers[CLASS_STR]));
    Ensure(numLists, static_cast<size_t>(top[CLASS_NUMS] + f.registers[CLASS_NUMS]));
    Ensure(strLists, static_cast<size_t>(top[CLASS_STRS] + f.registers[CLASS_STRS]));
    for (int i = 0; i < f.locals[CLASS_NUM]; ++i) nums[frame.base[CLASS_NUM] + i] = 0;
    for (int i = 0; i < f.locals[CLASS_STR]; ++i) strs[frame.base[CLASS_STR] + i].clear();
    for (int i = 0; i < f.locals[CLASS_NUMS]; ++i) numLists[frame.base[CLASS_NUMS] + i].clear();
    for (int i = 0; i < f.locals[CLASS_STRS]; ++i) strLists[frame.base[CLASS_STRS] + i].clear();
    for (size_t i = 0; site && i < site->args.size(); ++i) {
        const Arg& arg = site->args[i];
        const int reg = f.paramRegs[i];
        switch (arg.cls) {
            case CLASS_NUM:
                nums[frame.base[CLASS_NUM] + reg] = Num(arg.operand);
                break;
            case CLASS_STR:
                if (arg.temp) {
                    strs[frame.base[CLASS_STR] + reg] = std::move(Str(arg.operand));
                } else {
                    strs[frame.base[CLASS_STR] + reg] = Str(arg.operand);
                }
                break;
            case CLASS_NUMS:
                if (arg.temp) {
                    numLists[frame.base[CLASS_NUMS] + reg] = std::move(Nums(arg.operand));
                } else {
                    numLists[frame.base[CLASS_NUMS] + reg] = Nums(arg.operand);
                }
                break;
            default:
                if (arg.temp) {
                    strLists[frame.base[CLASS_STRS] + reg] = std::move(Strs(arg.operand));
                } else {
                    strLists[frame.base[CLASS_STRS] + reg] = Strs(arg.operand);
                }
                break;
        }
    }
    frames.push_back(frame);
    for (int k = 0; k < CLASS_COUNT; ++k) top[k] = frame.base[k] + f.registers[k];
}

// The callee's value goes to where its caller wants it; the callee's window
// is given up, so the value moves. zero: the zero value of the result type.
void Machine::Return(const Ins& in, bool zero) {
    const Frame callee = frames.back();
    const FunctionCode& f = callee.function < 0 ? code->init : code->functions[callee.function];
    const int cls = zero ? f.resultClass : static_cast<int16_t>(in.x);
    const bool entry = frames.size() == 1 || callee.returnPc < 0;
    const Frame* caller = entry ? nullptr : &frames[frames.size() - 2];
    const Arg want = entry ? Arg{cls, 0, false} : callee.result;
    if (want.cls != CLASS_NONE && cls != CLASS_NONE) {
        switch (cls) {
            case CLASS_NUM: {
                const double value = zero ? 0 : Num(in.a, &callee);
                (entry ? resultNum : Num(want.operand, caller)) = value;
                break;
            }
            case CLASS_STR: {
                std::string value = zero ? std::string() : std::move(Str(in.a, &callee));
                (entry ? resultStr : Str(want.operand, caller)) = std::move(value);
                break;
            }
            case CLASS_NUMS: {
                std::vector<double> value;
                if (!zero) value = std::move(Nums(in.a, &callee));
                (entry ? resultNums : Nums(want.operand, caller)) = std::move(value);
                break;
            }
            default: {
                std::vector<std::string> value;
                if (!zero) value = std::move(Strs(in.a, &callee));
                (entry ? resultStrs : Strs(want.operand, caller)) = std::move(value);
                break;
            }
        }
        if (!entry && cls != CLASS_NUM) Touch(want.operand, cls);
    }
    if (entry) resultClass = cls;
    frames.pop_back();
    for (int k = 0; k < CLASS_COUNT; ++k) top[k] = callee.base[k];
}

// Polling ---------------------------------------------------------------

bool Machine::Poll(int line) {
    steps += slice;
    const long long budget = c.statementBudget;
    if (budget > 0 && steps > budget) {
        Fail(5, line, "statement budget of " + std::to_string(budget) + " exhausted");
        return false;
    }
    if (c.interrupt.load(std::memory_order_relaxed)) {
        Fail(5, line, "interrupted");
        return false;
    }
    if (c.timeLimit > 0) {
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;
        if (ran.count() >= c.timeLimit) {
            Fail(5, line, "time limit of " + FormatNumber(c.timeLimit) + " s exceeded");
            return false;
        }
    }
    if (c.memoryBudget > 0 && static_cast<long long>(HeldBytes()) > c.memoryBudget) {
        Fail(4, line, "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
        return false;
    }
    // The terminator on the executor's schedule: once 3 seconds have passed
    // since the run's first poll.
    const long long now = QN_Platform::CurrentTime();
    if (lastPoll < 0) lastPoll = now;
    if (now - lastPoll > 3) {
        lastPoll = now;
        QN_Script& e = c.engine;
        if (e.terminator && e.terminator->Terminate()) {
            Fail(5, line, "");
            return false;
        }
    }
    slice = budget > 0 ? static_cast<int>(std::min<long long>(POLL_EVERY, budget - steps + 1))
                       : POLL_EVERY;
    ticks = slice;
    return true;
}

bool Machine::Grown(size_t bytes, int line) {
    if (c.memoryBudget <= 0 || static_cast<long long>(bytes) <= c.memoryBudget) return true;
    Fail(4, line, "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
    return false;
}

size_t Machine::HeldBytes() const {
    size_t bytes = 0;
    for (int i = 0; i < top[CLASS_STR]; ++i) bytes += strs[i].size();
    for (int i = 0; i < top[CLASS_NUMS]; ++i) bytes += numLists[i].size() * sizeof(double);
    for (int i = 0; i < top[CLASS_STRS]; ++i) {
        for (const std::string& s : strLists[i]) bytes += s.size() + sizeof(std::string);
    }
    for (const std::string& s : globalStrs) bytes += s.size();
    for (const auto& list : globalNumLists) bytes += list.size() * sizeof(double);
    for (const auto& list : globalStrLists) {
        for (const std::string& s : list) bytes += s.size() + sizeof(std::string);
    }
    return bytes;
}

void Machine::Fail(int error, int line, const std::string& text) {
    if (!c.engine.errorFlag) c.Fail(error, line, text);
}

// Host code -------------------------------------------------------------

void Machine::ToVariable(int cls, QN_Variable& variable, double number, const std::string& text,
                         const std::vector<double>& numbers,
                         const std::vector<std::string>& texts) {
    variable.Clear();
    switch (cls) {
        case CLASS_NUM:
            variable.type = VAR_NUMBER;
            variable.numValue = number;
            break;
        case CLASS_STR:
            variable.type = VAR_STRING;
            variable.strValue = QN_StrDup(text.c_str());
            if (!variable.strValue) throw std::bad_alloc();
            break;
        case CLASS_NUMS:
            variable.numList = MakeNumList(numbers);
            variable.type = VAR_NUMLIST;
            break;
        case CLASS_STRS:
            variable.strList = MakeStrList(texts);
            variable.type = VAR_STRLIST;
            break;
        default:
            variable.type = VAR_EMPTY;
            break;
    }
}

void Machine::FromVariable(const QN_Variable& v, const Arg& arg) {
    switch (arg.cls) {
        case CLASS_NUM:
            Num(arg.operand) = v.type == VAR_NUMBER ? v.numValue : 0;
            return;
        case CLASS_STR:
            Str(arg.operand) = v.type == VAR_STRING && v.strValue ? v.strValue : "";
            break;
        case CLASS_NUMS: {
            std::vector<double>& list = Nums(arg.operand);
            list.clear();
            if (v.type == VAR_NUMLIST && v.numList)
                list.assign(v.numList->dblArray, v.numList->dblArray + v.numList->count);
            break;
        }
        case CLASS_STRS: {
            std::vector<std::string>& list = Strs(arg.operand);
            list.clear();
            for (int i = 0; v.type == VAR_STRLIST && v.strList && i < v.strList->count; ++i)
                list.emplace_back(v.strList->strArray[i] ? v.strList->strArray[i] : "");
            break;
        }
        default:
            return;
    }
    Touch(arg.operand, arg.cls);
}

// A "#plugin" function, a host function or another block's node. Host code
// may read and write the engine's variables, so the globals go back to the
// table before it runs and are read again after.
bool Machine::HostCall(const Site& site, int op, int line) {
    QN_Script& e = c.engine;
    std::vector<QN_Variable> args(site.args.size());
    for (size_t i = 0; i < site.args.size(); ++i) {
        const Arg& a = site.args[i];
        static const std::vector<double> noNumbers;
        static const std::vector<std::string> noTexts;
        const std::string empty;
        ToVariable(a.cls, args[i], a.cls == CLASS_NUM ? Num(a.operand) : 0,
                   a.cls == CLASS_STR ? Str(a.operand) : empty,
                   a.cls == CLASS_NUMS ? Nums(a.operand) : noNumbers,
                   a.cls == CLASS_STRS ? Strs(a.operand) : noTexts);
    }
    QN_Variable result;
    if (op == OP_PLUGIN) {
        if (!c.procs[site.target](site.index, args.data(), static_cast<int>(args.size()),
                                  &result)) {
            Fail(24, line, std::string(site.node->token->text) + ": the library cannot compute it");
            return false;
        }
    } else {
        StoreGlobals();
        int ok = 0;
        if (op == OP_NATIVE) {
            const Native& native = c.natives[site.target];
            char message[256] = "";
            ok = native.proc(native.user, args.data(), static_cast<int>(args.size()), &result,
                             message, static_cast<int>(sizeof message));
            message[sizeof message - 1] = '\0';
            if (!ok && !e.errorFlag) {
                Fail(4, line, native.name + ": " + (message[0] ? message : "failed"));
            }
        } else {
            const QN_List* blocks = e.blockList->GetList(BLOCK_COLUMN_BLOCK);
            const int at = site.node->token->blockIndex;
            auto block = at >= 0 && at < blocks->count
                             ? reinterpret_cast<QN_ScriptBlock*>(blocks->intArray[at])
                             : nullptr;
            int index = -1;
            ok = block && block->ProcessFunction(site.node, index, result) && !e.errorFlag;
            if (!ok) Fail(0, line, "the expression failed");
        }
        LoadGlobals();
        if (!ok) return false;
    }
    if (site.result.cls != CLASS_NONE) FromVariable(result, site.result);
    return !e.errorFlag;
}

// Another block's statement inside a function. Its stop marks and a moved
// index are honoured as the executor would: 0 ends the run before it, 1
// after it; an index moved within the function jumps there.
bool Machine::Statement(int statement, int line, bool& stop, int& jump) {
    QN_Script& e = c.engine;
    auto tree = reinterpret_cast<TokenTree*>(e.program->intArray[statement]);
    const int mark = tree->token->keywordId;
    stop = mark == 0;
    if (stop) return true;
    StoreGlobals();
    int index = statement;
    QN_Variable scratch;
    const int ok = e.ProcessFunction(tree, index, scratch);
    LoadGlobals();
    if (!ok || e.errorFlag) {
        Fail(0, line, "the statement failed");
        return false;
    }
    stop = mark == 1;
    jump = index;
    return true;
}

bool Machine::Print(const Site& site) {
    std::string line;
    for (const Arg& a : site.args) {
        switch (a.cls) {
            case CLASS_NUM:
                line += FormatNumber(Num(a.operand));
                break;
            case CLASS_STR:
                line += Str(a.operand);
                break;
            case CLASS_NUMS:
                line += FormatList(Nums(a.operand));
                break;
            default:
                line += FormatList(Strs(a.operand));
                break;
        }
    }
    line += '\n';
    QN_Script& e = c.engine;
    if (e.reporter) {
        e.reporter->Print(&line[0]);
    } else {
        std::fputs(line.c_str(), stdout);
    }
    return !e.errorFlag;
}

std::string Machine::ReadLine() {
    std::string line;
    if (!c.inputAllowed || c.inputEnded) {
        c.inputEnded = true;
        return line;
    }
    int ch;
    while ((ch = std::getchar()) != EOF && ch != '\n') line += static_cast<char>(ch);
    if (ch == EOF) c.inputEnded = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The loop ---------------------------------------------------------------

// With GCC and Clang every operation jumps straight to the next one's code
// (labels as values), which saves the switch's range check and its shared
// jump: a fifth of a tight loop's instructions. The switch stays for other
// compilers and is the same code.
#if defined(__GNUC__)
#define QN_THREADED 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

int Machine::Execute(size_t entry, int pc) {
    const FunctionCode* fc = nullptr;
    const Ins* ins = nullptr;
    double* n = nullptr;
    const double* k = code->numbers.data();
    auto reload = [&] {
        const Frame& f = frames.back();
        fc = f.function < 0 ? &code->init : &code->functions[f.function];
        ins = fc->code.data();
        n = nums.data() + f.base[CLASS_NUM];
    };
    reload();
    const Ins* ip = ins + pc;
    const size_t depthLimit = entry + static_cast<size_t>(c.maxCallDepth);
#define QN_LINE (fc->lines[ip - ins - 1])
    const OutOfMemoryLine noteLine([&] { return ip > ins ? QN_LINE : -1; });
#define QN_TICK()                                     \
    do {                                              \
        if (--ticks <= 0 && !Poll(QN_LINE)) return 0; \
    } while (0)
#define QN_JUMP(target)                 \
    do {                                \
        const Ins* to = ins + (target); \
        if (to < ip) QN_TICK();         \
        ip = to;                        \
    } while (0)
    const Ins* in = nullptr;
#ifdef QN_THREADED
#define QN_LABEL(op) &&L_##op,
    static const void* const LABELS[] = {QN_OPS(QN_LABEL)};
#undef QN_LABEL
    static_assert(sizeof LABELS / sizeof LABELS[0] == OP_COUNT, "one label per operation");
// Each operation's code is a scope of its own, ended before the next one is
// dispatched, so that its locals are destroyed as a goto out of their scope
// would not do.
#define QN_CASE(op) L_##op : case op:
#define QN_NEXT()             \
    do {                      \
        in = ip++;            \
        goto* LABELS[in->op]; \
    } while (0)
#else
#define QN_CASE(op) case op:
#define QN_NEXT() break
#endif
    for (;;) {
        in = ip++;
        switch (in->op) {
            QN_CASE(OP_NOP) {}
            QN_NEXT();
            QN_CASE(OP_LOADK) { n[in->a] = k[in->b]; }
            QN_NEXT();
            QN_CASE(OP_MOV) { n[in->a] = n[in->b]; }
            QN_NEXT();
            QN_CASE(OP_GETG) { n[in->a] = globalNums[in->b]; }
            QN_NEXT();
            QN_CASE(OP_SETG) {
                globalNums[in->a] = n[in->b];
                dirty[CLASS_NUM][in->a] = 1;
            }
            QN_NEXT();
            QN_CASE(OP_ADD) { n[in->a] = n[in->b] + n[in->c]; }
            QN_NEXT();
            QN_CASE(OP_SUB) { n[in->a] = n[in->b] - n[in->c]; }
            QN_NEXT();
            QN_CASE(OP_MUL) { n[in->a] = n[in->b] * n[in->c]; }
            QN_NEXT();
            QN_CASE(OP_DIV) { n[in->a] = n[in->b] / n[in->c]; }
            QN_NEXT();
            QN_CASE(OP_MOD) { n[in->a] = Mod(n[in->b], n[in->c]); }
            QN_NEXT();
            QN_CASE(OP_POW)
            QN_CASE(OP_LT)
            QN_CASE(OP_LE) QN_CASE(OP_GT) QN_CASE(OP_GE) QN_CASE(OP_EQ) QN_CASE(OP_NE) {
                n[in->a] = Apply(in->op - OP_ADD, n[in->b], n[in->c]);
            }
            QN_NEXT();
            QN_CASE(OP_ADDK) { n[in->a] = n[in->b] + k[in->c]; }
            QN_NEXT();
            QN_CASE(OP_SUBK) { n[in->a] = n[in->b] - k[in->c]; }
            QN_NEXT();
            QN_CASE(OP_MULK) { n[in->a] = n[in->b] * k[in->c]; }
            QN_NEXT();
            QN_CASE(OP_DIVK) { n[in->a] = n[in->b] / k[in->c]; }
            QN_NEXT();
            QN_CASE(OP_MODK) { n[in->a] = Mod(n[in->b], k[in->c]); }
            QN_NEXT();
            QN_CASE(OP_POWK)
            QN_CASE(OP_LTK)
            QN_CASE(OP_LEK) QN_CASE(OP_GTK) QN_CASE(OP_GEK) QN_CASE(OP_EQK) QN_CASE(OP_NEK) {
                n[in->a] = Apply(in->op - OP_ADDK, n[in->b], k[in->c]);
            }
            QN_NEXT();
            QN_CASE(OP_NEG) { n[in->a] = -n[in->b]; }
            QN_NEXT();
            QN_CASE(OP_NOT) { n[in->a] = n[in->b] == 0; }
            QN_NEXT();
            QN_CASE(OP_TRUTH) { n[in->a] = n[in->b] != 0; }
            QN_NEXT();
            QN_CASE(OP_MATH) {
                switch (in->x) {
                    case ID_ABS:
                        n[in->a] = std::fabs(n[in->b]);
                        break;
                    case ID_FLOOR:
                        n[in->a] = std::floor(n[in->b]);
                        break;
                    case ID_MIN:
                        n[in->a] = std::fmin(n[in->b], n[in->c]);
                        break;
                    default:
                        n[in->a] = std::fmax(n[in->b], n[in->c]);
                        break;
                }
            }
            QN_NEXT();
            QN_CASE(OP_JMP) { QN_JUMP(in->a); }
            QN_NEXT();
            QN_CASE(OP_JT) {
                if (n[in->b] != 0) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JF) {
                if (n[in->b] == 0) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JLT) {
                if ((n[in->b] < n[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JLE) {
                if ((n[in->b] <= n[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JGT) {
                if ((n[in->b] > n[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JGE) {
                if ((n[in->b] >= n[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JEQ) {
                if ((n[in->b] == n[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JNE) {
                if ((n[in->b] != n[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JLTK) {
                if ((n[in->b] < k[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JLEK) {
                if ((n[in->b] <= k[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JGTK) {
                if ((n[in->b] > k[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JGEK) {
                if ((n[in->b] >= k[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JEQK) {
                if ((n[in->b] == k[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            QN_CASE(OP_JNEK) {
                if ((n[in->b] != k[in->c]) == (in->x != 0)) QN_JUMP(in->a);
            }
            QN_NEXT();
            // Strings.
            QN_CASE(OP_SCOPY) {
                if (in->a != in->b) Str(in->a) = Str(in->b);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SMOVE) {
                Str(in->a) = std::move(Str(in->b));
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SCLEAR) {
                Str(in->a).clear();
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SCONCAT) {
                std::string& dest = Str(in->a);
                const std::string& left = Str(in->b);
                const std::string& right = Str(in->c);
                if (!Grown(left.size() + right.size(), QN_LINE)) return 0;
                if (in->a == in->b) {
                    dest.append(right);
                } else if (in->a != in->c) {
                    dest.assign(left);
                    dest.append(right);
                } else {
                    dest = left + right;
                }
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SAPPEND) {
                std::string& dest = Str(in->a);
                const std::string& tail = Str(in->b);
                if (!Grown(dest.size() + tail.size(), QN_LINE)) return 0;
                dest.append(tail);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_NUMSTR) {
                Str(in->a) = FormatNumber(n[in->b]);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_STRNUM) {
                const std::string& text = Str(in->b);
                double value = 0;
                if (!ReadNumber(text.c_str(), text.size(), true, value)) {
                    Fail(24, QN_LINE, "num(\"" + text + "\"): not a number");
                    return 0;
                }
                n[in->a] = value;
            }
            QN_NEXT();
            QN_CASE(OP_SLEN) { n[in->a] = static_cast<double>(Str(in->b).size()); }
            QN_NEXT();
            QN_CASE(OP_SEQ) { n[in->a] = Str(in->b) == Str(in->c); }
            QN_NEXT();
            QN_CASE(OP_SCMP) {
                const int order = Str(in->b).compare(Str(in->c));
                n[in->a] = order < 0 ? -1 : order > 0 ? 1 : 0;
            }
            QN_NEXT();
            QN_CASE(OP_SFIND) {
                const size_t at = Str(in->b).find(Str(in->c));
                n[in->a] = at == std::string::npos ? -1 : static_cast<double>(at);
            }
            QN_NEXT();
            QN_CASE(OP_SUBSTR) {
                size_t start = 0, count = 0;
                for (int i = 0; i < 2; ++i) {
                    if (!Whole(n[in->c + i], i == 0 ? start : count)) {
                        Fail(4, QN_LINE,
                             FormatNumber(n[in->c + i]) + " is not a position or a count");
                        return 0;
                    }
                }
                const std::string& text = Str(in->b);
                std::string part = start < text.size() ? text.substr(start, count) : std::string();
                Str(in->a) = std::move(part);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_UPPER) QN_CASE(OP_LOWER) {
                std::string text = Str(in->b);
                for (char& ch : text) {
                    const auto byte = static_cast<unsigned char>(ch);
                    ch = static_cast<char>(in->op == OP_UPPER ? std::toupper(byte)
                                                              : std::tolower(byte));
                }
                Str(in->a) = std::move(text);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SPLIT) {
                std::vector<std::string> parts = Split(Str(in->b), Str(in->c));
                Strs(in->a) = std::move(parts);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_JOIN) {
                const std::vector<std::string>& parts = Strs(in->b);
                const std::string& separator = Str(in->c);
                std::string text;
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (i) text += separator;
                    text += parts[i];
                    if (!Grown(text.size(), QN_LINE)) return 0;
                }
                Str(in->a) = std::move(text);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_READLINE) {
                Str(in->a) = ReadLine();
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_EOF) { n[in->a] = c.inputEnded || !c.inputAllowed ? 1 : 0; }
            QN_NEXT();
            // Number lists.
            QN_CASE(OP_LCOPY) {
                if (in->a != in->b) Nums(in->a) = Nums(in->b);
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LMOVE) {
                Nums(in->a) = std::move(Nums(in->b));
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LCLEAR) {
                Nums(in->a).clear();
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LPUSH) {
                std::vector<double>& list = Nums(in->a);
                if (!Grown((list.size() + 1) * sizeof(double), QN_LINE)) return 0;
                list.push_back(n[in->b]);
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LLEN) { n[in->a] = static_cast<double>(Nums(in->b).size()); }
            QN_NEXT();
            QN_CASE(OP_LGET) {
                const std::vector<double>& list = Nums(in->b);
                const double at = n[in->c];
                if (!IndexOk(at, static_cast<double>(list.size()))) {
                    Fail(4, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                n[in->a] = list[static_cast<size_t>(at)];
            }
            QN_NEXT();
            QN_CASE(OP_LSET) {
                std::vector<double>& list = Nums(in->a);
                const double at = n[in->b];
                if (!IndexOk(at, MAX_LIST_LENGTH)) {
                    Fail(4, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                const auto index = static_cast<size_t>(at);
                if (index >= list.size()) {
                    if (!Grown((index + 1) * sizeof(double), QN_LINE)) return 0;
                    list.resize(index + 1, 0.0);
                }
                list[index] = n[in->c];
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_VEC) {
                const bool leftList = in->x & 16, rightList = in->x & 32;
                const int offset = in->x & 15;
                const std::vector<double>* left = leftList ? &Nums(in->b) : nullptr;
                const std::vector<double>* right = rightList ? &Nums(in->c) : nullptr;
                if (left && right && left->size() != right->size()) {
                    Fail(4, QN_LINE,
                         "lists of " + std::to_string(left->size()) + " and " +
                             std::to_string(right->size()) + " elements");
                    return 0;
                }
                std::vector<double> result(left ? left->size() : right->size());
                for (size_t i = 0; i < result.size(); ++i) {
                    result[i] =
                        Apply(offset, left ? (*left)[i] : n[in->b], right ? (*right)[i] : n[in->c]);
                }
                Nums(in->a) = std::move(result);
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_VNEG) {
                std::vector<double> result(Nums(in->b));
                for (double& x : result) x = -x;
                Nums(in->a) = std::move(result);
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            // String lists.
            QN_CASE(OP_TCOPY) {
                if (in->a != in->b) Strs(in->a) = Strs(in->b);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TMOVE) {
                Strs(in->a) = std::move(Strs(in->b));
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TCLEAR) {
                Strs(in->a).clear();
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TPUSH) {
                std::vector<std::string>& list = Strs(in->a);
                const std::string& element = Str(in->b);
                if (!Grown((list.size() + 1) * sizeof(std::string) + element.size(), QN_LINE))
                    return 0;
                list.push_back(element);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TLEN) { n[in->a] = static_cast<double>(Strs(in->b).size()); }
            QN_NEXT();
            QN_CASE(OP_TGET) {
                const std::vector<std::string>& list = Strs(in->b);
                const double at = n[in->c];
                if (!IndexOk(at, static_cast<double>(list.size()))) {
                    Fail(4, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                std::string element = list[static_cast<size_t>(at)];
                Str(in->a) = std::move(element);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_TSET) {
                std::vector<std::string>& list = Strs(in->a);
                const double at = n[in->b];
                if (!IndexOk(at, MAX_LIST_LENGTH)) {
                    Fail(4, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                const auto index = static_cast<size_t>(at);
                if (index >= list.size()) {
                    if (!Grown((index + 1) * sizeof(std::string), QN_LINE)) return 0;
                    list.resize(index + 1);
                }
                std::string element = Str(in->c);
                list[index] = std::move(element);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TCAT) {
                std::vector<std::string> result;
                if (in->x & 1) {
                    result = Strs(in->b);
                } else {
                    result.push_back(Str(in->b));
                }
                if (in->x & 2) {
                    const std::vector<std::string>& right = Strs(in->c);
                    result.insert(result.end(), right.begin(), right.end());
                } else {
                    result.push_back(Str(in->c));
                }
                Strs(in->a) = std::move(result);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            // Calls.
            QN_CASE(OP_CALL) {
                const Site& site = code->sites[in->a];
                if (frames.size() > depthLimit) {
                    Fail(4, QN_LINE,
                         "call depth exceeds " + std::to_string(c.maxCallDepth) +
                             " nested calls (calling '" + c.functions[site.target].name + "')");
                    return 0;
                }
                QN_TICK();
                const FunctionCode& f = code->functions[site.target];
                if (site.numeric && f.numeric) {
                    // Numbers only, the common case of small functions: the
                    // arguments go straight into the callee's window.
                    const size_t base = static_cast<size_t>(top[CLASS_NUM]);
                    const size_t end = base + static_cast<size_t>(f.registers[CLASS_NUM]);
                    if (nums.size() < end) {
                        nums.resize(std::max(end, nums.size() * 2));
                        n = nums.data() + frames.back().base[CLASS_NUM];
                    }
                    double* callee = nums.data() + base;
                    // Parameters come first among the locals; the rest start at 0.
                    const int count = static_cast<int>(site.args.size());
                    const Arg* args = site.args.data();
                    for (int i = count; i < f.locals[CLASS_NUM]; ++i) callee[i] = 0;
                    for (int i = 0; i < count; ++i) callee[i] = n[args[i].operand];
                    frames.push_back(Frame{site.target,
                                           static_cast<int>(ip - ins),
                                           {static_cast<int>(base), top[1], top[2], top[3]},
                                           site.result});
                    top[CLASS_NUM] = static_cast<int>(end);
                    fc = &f;
                    ins = f.code.data();
                    n = callee;
                } else {
                    Push(site.target, static_cast<int>(ip - ins), site.result, &site);
                    reload();
                }
                ip = ins;
            }
            QN_NEXT();
            QN_CASE(OP_RET) QN_CASE(OP_RETZERO) {
                const bool entryFrame = frames.size() - 1 == entry;
                const Frame& callee = frames.back();
                const int back = callee.returnPc;
                if (!entryFrame && in->op == OP_RET && static_cast<int16_t>(in->x) == CLASS_NUM &&
                    (callee.result.cls == CLASS_NUM || callee.result.cls == CLASS_NONE)) {
                    // A number back to a number register: the short path.
                    const double value = n[in->a];
                    const Arg want = callee.result;
                    for (int i = 0; i < CLASS_COUNT; ++i) top[i] = callee.base[i];
                    frames.pop_back();
                    reload();
                    if (want.cls == CLASS_NUM) n[want.operand] = value;
                    ip = ins + back;
                    break;
                }
                Return(*in, in->op == OP_RETZERO);
                if (entryFrame) return 1;
                reload();
                ip = ins + back;
            }
            QN_NEXT();
            QN_CASE(OP_PLUGIN) QN_CASE(OP_NATIVE) QN_CASE(OP_FOREIGN) {
                const Site& site = code->sites[in->a];
                if (!HostCall(site, in->op, QN_LINE)) return 0;
                reload();
            }
            QN_NEXT();
            QN_CASE(OP_STATEMENT) {
                bool stop = false;
                int jump = in->a;
                if (!Statement(in->a, QN_LINE, stop, jump)) return 0;
                reload();
                if (stop) return 1;
                if (jump != in->a) {
                    const Function& f = c.functions[frames.back().function];
                    if (jump < f.head || jump > f.close) return 1;
                    QN_JUMP(fc->statementPc[jump - f.head]);
                }
            }
            QN_NEXT();
            QN_CASE(OP_PRINT) {
                if (!Print(code->sites[in->a])) return 0;
            }
            QN_NEXT();
            QN_CASE(OP_END) { return 1; }
            default:
                Fail(0, QN_LINE, "unknown instruction");
                return 0;
        }
    }
#undef QN_NEXT
#undef QN_CASE
#undef QN_JUMP
#undef QN_TICK
#undef QN_LINE
}

#ifdef QN_THREADED
#pragma GCC diagnostic pop
#undef QN_THREADED
#endif

bool Machine::StartRun() {
    code = c.code.get();
    if (!code) return false;
    if (depth == 0) {
        c.interrupt.store(false);
        steps = 0;
        const long long budget = c.statementBudget;
        slice =
            budget > 0 ? static_cast<int>(std::min<long long>(POLL_EVERY, budget + 1)) : POLL_EVERY;
        ticks = slice;
        // The clocks are read only when they are needed: a host that calls
        // a short function a million times pays nothing for them.
        if (c.timeLimit > 0) started = std::chrono::steady_clock::now();
        lastPoll = -1;
        frames.clear();
        if (frames.capacity() < 64) frames.reserve(64);
        for (int& t : top) t = 0;
    }
    return true;
}

int Machine::Run(int function, int pc, const QN_Variable* args, int count, QN_Variable* result) {
    if (!StartRun()) return c.Fail(0, -1, "the program is not compiled");
    const size_t entry = frames.size();
    int saved[CLASS_COUNT];
    std::copy(std::begin(top), std::end(top), saved);
    int ok = 0;
    ++depth;
    try {
        LoadGlobals();
        Push(function, -1, Arg{CLASS_NONE, 0, false}, nullptr);
        const FunctionCode& f = code->functions[function];
        for (int i = 0; i < count && i < static_cast<int>(f.paramRegs.size()); ++i)
            FromVariable(args[i],
                         Arg{f.paramClasses[i],
                             f.paramClasses[i] == CLASS_NUM ? f.paramRegs[i]
                                                            : Operand(f.paramRegs[i], SPACE_LOCAL),
                             false});
        resultClass = CLASS_NONE;
        ok = Execute(entry, pc);
        StoreGlobals();
        if (ok && result)
            ToVariable(resultClass, *result, resultNum, resultStr, resultNums, resultStrs);
    } catch (const std::bad_alloc&) {
        Fail(4, TakeOutOfMemoryLine(), "out of memory");
        ok = 0;
    }
    --depth;
    frames.resize(entry);
    std::copy(saved, saved + CLASS_COUNT, top);
    return ok && !c.engine.errorFlag;
}

int Machine::RunInit() {
    if (!StartRun()) return 0;
    int ok = 0;
    try {
        LoadGlobals();
        Push(-1, -1, Arg{CLASS_NONE, 0, false}, nullptr);
        ok = Execute(0, 0);
        StoreGlobals();
    } catch (const std::bad_alloc&) {
        Fail(4, TakeOutOfMemoryLine(), "out of memory");
        ok = 0;
    }
    frames.clear();
    for (int& t : top) t = 0;
    return ok && !c.engine.errorFlag;
}

}  // namespace qnstd
