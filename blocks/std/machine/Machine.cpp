// The machine of the standard blocks: one dispatch loop over the register
// code of Code.h. Calls push a frame of the machine's own; the loop polls
// the host's controls (interrupt, budgets, terminator) at every back jump
// and call, through a counter, so a tight loop pays one decrement for them.
#include "Machine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Ids.h"
#include "MachineInternal.h"
#include "Numbers.h"
#include "Operators.h"

namespace qnstd {

namespace {

// Cuts text at each match of separator, scanning left to right, so n matches give n + 1 parts:
// "a,,b" cut at "," gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    // An empty separator is found at every position without moving start on, so the loop below
    // would never end. It is taken to mean one part per byte instead, and then an empty text gives
    // no parts at all.
    if (separator.empty()) {
        for (char ch : text) parts.emplace_back(1, ch);
        return parts;
    }
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos;
         start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    // What follows the last match is a part too, even when it is empty: "a," ends with "".
    parts.push_back(text.substr(start));
    return parts;
}

// Counts the string objects and their characters, by length and not by capacity. OP_TCAT uses it
// both for the memory budget and for the work it charges.
size_t StrListBytes(const std::vector<std::string>& list) {
    size_t bytes = list.size() * sizeof(std::string);
    for (const std::string& element : list) bytes += element.size();
    return bytes;
}

// inf, -inf and nan as print writes them (and +inf): num() reads every
// number back.
bool ReadSpecial(const std::string& text, double& out) {
    // The match is exact, so "Inf" or " inf" is refused, and out is left untouched when the answer
    // is false.
    if (text == "inf" || text == "+inf") {
        out = HUGE_VAL;
    } else if (text == "-inf") {
        out = -HUGE_VAL;
    } else if (text == "nan") {
        out = std::nan("");
    } else {
        return false;
    }
    return true;
}

// The nearest whole number, halves away from zero. Not std::round, which
// some C libraries compute as floor(x + 0.5): wrong for the double just
// below 0.5, whose sum with 0.5 rounds up to 1.
double RoundHalfAway(double x) {
    // For -2.5, trunc gives -2, the distance is 0.5, and copysign adds -1, which makes -3. For an
    // infinity or a nan the distance is nan, the comparison is false, and x comes back as it was.
    double whole = std::trunc(x);
    if (std::fabs(x - whole) >= 0.5) whole += std::copysign(1.0, x);
    return whole;
}

// Grows a register stack to hold at least size entries and never shrinks it. Doubling keeps deep
// recursion from resizing at each call: with 100 entries, a need for 101 makes 200. Growth moves
// the elements, so pointers into the stack have to be taken again afterwards.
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
    // Remembers how many exceptions were already in flight. The destructor compares with that
    // count and not with zero, so an Execute that starts while some other exception unwinds does
    // not take that one for its own.
    explicit OutOfMemoryLine(LineOf of) : lineOf(of), exceptions(std::uncaught_exceptions()) {}
    ~OutOfMemoryLine() {
        // A higher count means that Execute is being left by an exception and not by a return. The
        // test for a negative line keeps what an inner Execute noted, since the inner destructor
        // runs first.
        if (std::uncaught_exceptions() > exceptions && outOfMemoryLine < 0)
            outOfMemoryLine = lineOf();
    }
    // A copy would have a destructor of its own and could note the line a second time, at another
    // moment.
    OutOfMemoryLine(const OutOfMemoryLine&) = delete;
    OutOfMemoryLine& operator=(const OutOfMemoryLine&) = delete;

private:
    // Called only in the destructor, so it yields the line that is current when the exception
    // passes and not the line at construction.
    LineOf lineOf;
    int exceptions;
};

// The line noted for the report, forgotten for the next one.
int TakeOutOfMemoryLine() {
    const int line = outOfMemoryLine;
    // The destructor writes only over a negative value, so a line left standing here would be
    // reported for the next failure as well.
    outOfMemoryLine = -1;
    return line;
}

}  // namespace

// Operands --------------------------------------------------------------

const Text& Machine::SVal(int operand, const Frame* frame) const {
    // Without a frame the operand is read in the running frame's window. Return passes a frame
    // because it reads from the callee and writes to the caller. An operand that is neither local
    // nor global is an index into the program's string constants.
    const int index = OperandIndex(operand);
    switch (OperandSpace(operand)) {
        case SPACE_LOCAL:
            return strs[(frame ? frame : &frames.back())->base[CLASS_STR] + index];
        case SPACE_GLOBAL:
            return globalStrs[index];
        default:
            return code->strings[index];
    }
}

// The writable counterpart of SVal. It does not reach constants, so code that may be reading a
// constant has to go through SVal.
Text& Machine::SReg(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    switch (OperandSpace(operand)) {
        case SPACE_LOCAL:
            return strs[(frame ? frame : &frames.back())->base[CLASS_STR] + index];
        case SPACE_GLOBAL:
            return globalStrs[index];
        default:
            // The compiler writes no instruction whose destination is a
            // constant; should one appear, the constant stays as it is.
            return scratch;
    }
}

// Lists have no constant space: whatever is not global is taken as an offset into the frame's
// window. The reference lasts until numLists grows.
NumList& Machine::NReg(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    if (OperandSpace(operand) == SPACE_GLOBAL) return globalNumLists[index];
    return numLists[(frame ? frame : &frames.back())->base[CLASS_NUMS] + index];
}

// Works as NReg does, over the stack of string lists.
StrList& Machine::TReg(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    if (OperandSpace(operand) == SPACE_GLOBAL) return globalStrLists[index];
    return strLists[(frame ? frame : &frames.back())->base[CLASS_STRS] + index];
}

// Number operands carry no space bits: reg is a plain offset into the window. Global numbers are
// read and written by OP_GETG and OP_SETG instead.
double& Machine::Num(int reg, const Frame* frame) {
    return nums[(frame ? frame : &frames.back())->base[CLASS_NUM] + reg];
}

// Puts the global behind a register on the dirty list once, however often it is written, because
// the flag ends later calls early. The operand has to name a global register: a local's index
// would look up some other global in globalByReg.
void Machine::MarkDirty(int operand, int cls) {
    const int g = code->globalByReg[cls][OperandIndex(operand)];
    if (dirtyFlags[g]) return;
    dirtyFlags[g] = 1;
    dirtyRegs[cls][OperandIndex(operand)] = 1;
    dirty.push_back(g);  // reserved for every global: no allocation here
}

// Frames ----------------------------------------------------------------

// A new frame above the running one. Its named locals start at 0, "" and
// []; site's arguments, read in the caller's window, go to its parameters.
void Machine::Push(int function, int returnPc, const Arg& result, const Site* site) {
    // A negative function number selects the initialisation code, which is how RunInit starts it.
    const FunctionCode& f = function < 0 ? code->init : code->functions[function];
    // The new window begins where the running frame's registers end, so the bases are the present
    // tops. Callee and caller never overlap, and a return gives the window up by setting the tops
    // back.
    const Frame frame(&f, function, returnPc, top[0], top[1], top[2], top[3], result);
    // Growth comes before any register is written. It may move the stacks, so Execute has to
    // reload its window pointers after each Push.
    Ensure(nums, static_cast<size_t>(top[CLASS_NUM] + f.registers[CLASS_NUM]));
    Ensure(strs, static_cast<size_t>(top[CLASS_STR] + f.registers[CLASS_STR]));
    Ensure(numLists, static_cast<size_t>(top[CLASS_NUMS] + f.registers[CLASS_NUMS]));
    Ensure(strLists, static_cast<size_t>(top[CLASS_STRS] + f.registers[CLASS_STRS]));
    // Windows are reused, so the locals still hold what an earlier call left there. The registers
    // above the locals are not cleared, and code has to write them before it reads them.
    for (int i = 0; i < f.locals[CLASS_NUM]; ++i) nums[frame.base[CLASS_NUM] + i] = 0;
    for (int i = 0; i < f.locals[CLASS_STR]; ++i) strs[frame.base[CLASS_STR] + i].Clear();
    for (int i = 0; i < f.locals[CLASS_NUMS]; ++i) numLists[frame.base[CLASS_NUMS] + i].Clear();
    for (int i = 0; i < f.locals[CLASS_STRS]; ++i) strLists[frame.base[CLASS_STRS] + i].Clear();
    // An argument is a value of its own: the callee gets a handle on the
    // caller's payload, and a write of either copies it first.
    for (size_t i = 0; site && i < site->args.size(); ++i) {
        // The new frame is not on the stack yet, so Num, SVal, NReg and TReg without a frame still
        // read the caller's window. Pushing the frame before this loop would make the callee read
        // its own registers.
        const Arg& arg = site->args[i];
        // The register is counted within the argument's own class: the first string parameter may
        // be register 0 of the strings while a number parameter is register 0 of the numbers.
        const int reg = f.paramRegs[i];
        switch (arg.cls) {
            case CLASS_NUM:
                nums[frame.base[CLASS_NUM] + reg] = Num(arg.operand);
                break;
            case CLASS_STR:
                strs[frame.base[CLASS_STR] + reg] = SVal(arg.operand);
                break;
            case CLASS_NUMS:
                numLists[frame.base[CLASS_NUMS] + reg] = NReg(arg.operand);
                break;
            default:
                strLists[frame.base[CLASS_STRS] + reg] = TReg(arg.operand);
                break;
        }
    }
    frames.emplace_back(frame);
    // From here on a further call starts its window above this frame's registers. With base 10 and
    // 4 registers the next base is 14.
    for (int k = 0; k < CLASS_COUNT; ++k) top[k] = frame.base[k] + f.registers[k];
}

namespace {

// The value a return hands over: moved out of the callee's own window,
// which is given up, but copied from a global or a constant, which stay.
template <typename Handle>
Handle Returned(Handle& source, int operand) {
    // Moving hands the payload over without adding a second holder, so the caller's next write
    // need not copy it.
    if (OperandSpace(operand) == SPACE_LOCAL) return std::move(source);
    return source;
}

}  // namespace

// The callee's value goes to where its caller wants it. zero: the zero
// value of the result type.
void Machine::Return(const Ins& in, bool zero) {
    // A copy and not a reference: its bases are needed after pop_back to lower the tops.
    const Frame callee = frames.back();
    const FunctionCode& f = *callee.code;
    const int cls = zero ? f.resultClass : static_cast<int16_t>(in.x);
    // The lowest frame, or one that Run or RunInit pushed with returnPc -1, has no caller in this
    // code. Its value goes to the result members, where Run picks it up, and not to a register.
    const bool entry = frames.size() == 1 || callee.returnPc < 0;
    const Frame* caller = entry ? nullptr : &frames[frames.size() - 2];
    const Arg want = entry ? Arg{cls, 0, false} : callee.result;
    // A call whose value is not wanted still gives up its frame below, but nothing is written.
    if (want.cls != CLASS_NONE && cls != CLASS_NONE) {
        switch (cls) {
            case CLASS_NUM: {
                // The value is read in the callee's window before the target register is looked up
                // in the caller's.
                const double value = zero ? 0 : Num(in.a, &callee);
                (entry ? resultNum : Num(want.operand, caller)) = value;
                break;
            }
            case CLASS_STR: {
                Text value;
                // SReg gives the scratch register for a constant, so only a local goes through it,
                // to be moved from. Globals and constants are read through SVal, which leaves them
                // as they are.
                if (!zero && OperandSpace(in.a) == SPACE_LOCAL) {
                    value = Returned(SReg(in.a, &callee), in.a);
                } else if (!zero) {
                    value = SVal(in.a, &callee);
                }
                (entry ? resultStr : SReg(want.operand, caller)) = std::move(value);
                break;
            }
            case CLASS_NUMS: {
                NumList value;
                // For a zero return the new, empty handle is itself the value, so nothing is read
                // from in.a.
                if (!zero) value = Returned(NReg(in.a, &callee), in.a);
                (entry ? resultNums : NReg(want.operand, caller)) = std::move(value);
                break;
            }
            default: {
                StrList value;
                if (!zero) value = Returned(TReg(in.a, &callee), in.a);
                (entry ? resultStrs : TReg(want.operand, caller)) = std::move(value);
                break;
            }
        }
        // The caller may have named a global as the target, and a write to a global has to be
        // noted. The result members are no registers and need no note.
        if (!entry && cls != CLASS_NUM) Touch(want.operand, cls);
    }
    if (entry) resultClass = cls;
    frames.pop_back();
    // The callee's bases were the tops at the time of the call, so this puts the tops back as they
    // were.
    for (int k = 0; k < CLASS_COUNT; ++k) top[k] = callee.base[k];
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

// Runs the frame at index entry from instruction pc until that frame returns, the program ends, or
// something fails. The answer is 1 for a finished run and 0 for one cut short. Frames may be left
// on the stack in either case, as after OP_END, so Run and RunInit clear them away. A nested run
// has an Execute of its own with a higher entry.
int Machine::Execute(size_t entry, int pc) {
    const FunctionCode* fc = nullptr;
    const Ins* ins = nullptr;
    double* n = nullptr;
    // The constants belong to the program and not to a frame, so reload leaves this pointer alone.
    const double* k = code->numbers.data();
    // The running frame's windows of list registers, for the element
    // instructions of tight loops.
    NumList* lw = nullptr;
    StrList* tw = nullptr;
    // Takes the cached pointers again from the running frame. It is needed after whatever may have
    // grown a register stack or changed the frame: a push, a return, a poll or a call into the
    // host. It does not set ip, which callers do themselves when the code changes.
    auto reload = [&] {
        const Frame& f = frames.back();
        fc = f.code;
        ins = fc->code.data();
        n = nums.data() + f.base[CLASS_NUM];
        lw = numLists.data() + f.base[CLASS_NUMS];
        tw = strLists.data() + f.base[CLASS_STRS];
    };
    reload();
    // ip is always one past the running instruction while that instruction executes. OP_CALL
    // relies on this for the return address and QN_LINE for its index.
    const Ins* ip = ins + pc;
    // Counted from this run's own entry, so a nested run has the whole depth to itself. With entry
    // 0 and a limit of 2, the entry frame may make two nested calls; at three frames the next call
    // is refused.
    const size_t depthLimit = entry + static_cast<size_t>(c.maxCallDepth);
// ip has already moved on, hence the - 1. It is valid only once an instruction has been fetched,
// which the lambda below checks with ip > ins.
#define QN_LINE (fc->lines[ip - ins - 1])
    // The lambda holds references, so it sees ip and fc as they are when the exception leaves. It
    // is declared after them and therefore destroyed before them.
    const OutOfMemoryLine noteLine([&] { return ip > ins ? QN_LINE : -1; });
// Does what NReg does for the running frame, but through the cached window, which spares the look
// at frames.back(). It holds only while lw is current.
#define QN_NUMS(operand)                                                           \
    (OperandSpace(operand) == SPACE_GLOBAL ? globalNumLists[OperandIndex(operand)] \
                                           : lw[OperandIndex(operand)])
#define QN_STRS(operand)                                                           \
    (OperandSpace(operand) == SPACE_GLOBAL ? globalStrLists[OperandIndex(operand)] \
                                           : tw[OperandIndex(operand)])
// Takes one step off the slice. At zero Poll checks the limits and refills ticks, or its failure
// ends Execute. Poll may call the host's terminator, so the window pointers are taken again after
// it.
#define QN_TICK()                         \
    do {                                  \
        if (--ticks <= 0) {               \
            if (!Poll(QN_LINE)) return 0; \
            reload();                     \
        }                                 \
    } while (0)
// Work that grows with its input counts one step per 4 KiB, and may bring
// the next poll closer: a split of megabytes is not one step.
#define QN_CHARGE(bytes)                                                             \
    do {                                                                             \
        ticks -= static_cast<int>(std::min<size_t>((bytes) >> 12, size_t{1} << 20)); \
        if (ticks <= 0) {                                                            \
            if (!Poll(QN_LINE)) return 0;                                            \
            reload();                                                                \
        }                                                                            \
    } while (0)
// Only a jump backwards, or to itself, costs a step, since a loop cannot go on without one. The
// step is taken before ip changes, so a failing poll reports the line of the jump. The target
// stays valid over the reload, because the frame and its code are the same.
#define QN_JUMP(target)                 \
    do {                                \
        const Ins* to = ins + (target); \
        if (to < ip) QN_TICK();         \
        ip = to;                        \
    } while (0)
    const Ins* in = nullptr;
#ifdef QN_THREADED
#define QN_LABEL(op) &&L_##op,
    // The opcode is the index into this table, so QN_OPS has to list the operations in the order
    // of their numbers. The assertion below compares the count and not the order.
    static const void* const LABELS[] = {QN_OPS(QN_LABEL)};
#undef QN_LABEL
    static_assert(sizeof LABELS / sizeof LABELS[0] == OP_COUNT, "one label per operation");
// Each operation's code is a scope of its own, ended before the next one is
// dispatched, so that its locals are destroyed as a goto out of their scope
// would not do.
#define QN_CASE(op) L_##op : case op:
// Fetches and jumps without going back to the top of the loop, so with labels the switch serves
// just the first instruction of each Execute.
#define QN_NEXT()             \
    do {                      \
        in = ip++;            \
        goto* LABELS[in->op]; \
    } while (0)
#else
#define QN_CASE(op) case op:
// Leaves the switch, and the loop around it fetches the next instruction.
#define QN_NEXT() break
#endif
    for (;;) {
        in = ip++;
        switch (in->op) {
            QN_CASE(OP_LOADK) { n[in->a] = k[in->b]; }
            QN_NEXT();
            QN_CASE(OP_MOV) { n[in->a] = n[in->b]; }
            QN_NEXT();
            QN_CASE(OP_GETG) {
                // Global numbers live in the engine's own variables, which may have another type
                // by now. Such a variable reads as 0.
                const QN_Variable& v = *numGlobals[in->b];
                n[in->a] = v.type == VAR_NUMBER ? v.numValue : 0;
            }
            QN_NEXT();
            QN_CASE(OP_SETG) {
                QN_Variable& v = *numGlobals[in->a];
                // Whatever the variable held under its other type is cleared before it becomes a
                // number. The usual case, a number already, skips this.
                if (v.type != VAR_NUMBER) {
                    v.Clear();
                    v.type = VAR_NUMBER;
                }
                v.numValue = n[in->b];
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
                // The distance from OP_ADD tells Apply which operator to use. The forms with a
                // constant count from OP_ADDK and OP_VEC carries the same number in x, so the
                // three have to keep one order.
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
            // A nan is not equal to 0, so this gives 0 for it and OP_TRUTH gives 1. OP_JT and
            // OP_JF compare with 0 in the same way and agree with both.
            QN_CASE(OP_NOT) { n[in->a] = n[in->b] == 0; }
            QN_NEXT();
            QN_CASE(OP_TRUTH) { n[in->a] = n[in->b] != 0; }
            QN_NEXT();
            QN_CASE(OP_MATH) {
                // x names the function. The functions of one argument ignore c, and any x without
                // a case here is computed as the maximum.
                switch (in->x) {
                    case ID_ABS:
                        n[in->a] = std::fabs(n[in->b]);
                        break;
                    case ID_FLOOR:
                        n[in->a] = std::floor(n[in->b]);
                        break;
                    case ID_ROUND:
                        n[in->a] = RoundHalfAway(n[in->b]);
                        break;
                    case ID_TRUNC:
                        n[in->a] = std::trunc(n[in->b]);
                        break;
                    case ID_CEIL:
                        n[in->a] = std::ceil(n[in->b]);
                        break;
                    case ID_MIN:
                        n[in->a] = Least(n[in->b], n[in->c]);
                        break;
                    default:
                        n[in->a] = Greatest(n[in->b], n[in->c]);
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
                // x says which outcome jumps: nonzero jumps when the comparison holds, zero when
                // it fails. A failed < cannot be written as >=, because with a nan both are false:
                // nan < 1 with x = 0 does jump, while nan >= 1 with x = 1 does not. The jumps
                // below follow the same pattern, the K forms with a constant on the right.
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
                if (in->a != in->b) SReg(in->a) = SVal(in->b);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SMOVE) {
                // The handle passes over without a copy of the text, so later code must not count
                // on what the source register holds. OP_LMOVE and OP_TMOVE work the same way.
                SReg(in->a) = std::move(SReg(in->b));
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SCLEAR) {
                SReg(in->a).Clear();
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SCONCAT) {
                const std::string& left = Str(in->b);
                const std::string& right = Str(in->c);
                const size_t work = left.size() + right.size();
                // Checked before anything is allocated, so a result over the budget is refused
                // before it exists.
                if (!Grown(work, QN_LINE)) return 0;
                Text& dest = SReg(in->a);
                // s = s + x extends the text in place, so building a string piece by piece does
                // not copy what is already there.
                if (in->a == in->b) {
                    dest.Edit().append(right);
                } else if (in->a == in->c) {
                    // For s = x + s the old text has to end up behind the new, and right still
                    // refers to it. The sum is therefore built apart and then put in place.
                    dest.Set(left + right);
                } else {
                    // Neither operand is the destination, so a payload of
                    // the destination's own is no operand's either.
                    std::string& out = dest.Fresh();
                    out.assign(left);
                    out.append(right);
                }
                Touch(in->a, CLASS_STR);
                // 10000 bytes count as 2 extra steps, and less than 4096 as none. The charge comes
                // last because its poll may run host code and move the registers, so dest, left
                // and right are not used after it.
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_SAPPEND) {
                Text& dest = SReg(in->a);
                const std::string& tail = Str(in->b);
                // Measured before the append: with in->a equal to in->b, tail is the very text
                // that is about to grow.
                const size_t work = tail.size();
                if (!Grown(dest.Get().size() + tail.size(), QN_LINE)) return 0;
                if (in->a == in->b) {
                    std::string& own = dest.Edit();
                    // Doubling a string appends a separate copy of it, so the source does not
                    // change while it is read: "ab" becomes "abab".
                    own.append(std::string(own));
                } else {
                    dest.Edit().append(tail);
                }
                Touch(in->a, CLASS_STR);
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_NUMSTR) {
                SReg(in->a).Set(FormatNumber(n[in->b]));
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_STRNUM) {
                const std::string& text = Str(in->b);
                double value = 0;
                // Ordinary notation is tried first, then the special words. The text is refused
                // only when both fail.
                if (!ReadNumber(text.c_str(), text.size(), true, value) &&
                    !ReadSpecial(text, value)) {
                    Fail(QN_ERR_ARGUMENT_TYPE, QN_LINE, "num(\"" + text + "\"): not a number");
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
                // compare promises only the sign of its answer, so it is brought to exactly -1, 0
                // or 1.
                n[in->a] = order < 0 ? -1 : order > 0 ? 1 : 0;
            }
            QN_NEXT();
            QN_CASE(OP_SFIND) {
                const std::string& text = Str(in->b);
                const size_t at = text.find(Str(in->c));
                n[in->a] = at == std::string::npos ? -1 : static_cast<double>(at);
                // Charges the distance searched and not the length of the text: a match at 8192
                // costs 2 steps, and a miss costs the whole text.
                QN_CHARGE(at == std::string::npos ? text.size() : at);
            }
            QN_NEXT();
            QN_CASE(OP_SUBSTR) {
                size_t start = 0, count = 0;
                // Start and count sit in two neighbouring registers, c and c + 1, so the
                // instruction needs no fourth operand.
                for (int i = 0; i < 2; ++i) {
                    if (!Whole(n[in->c + i], i == 0 ? start : count)) {
                        Fail(QN_ERR_OUT_OF_RANGE, QN_LINE,
                             FormatNumber(n[in->c + i]) + " is not a position or a count");
                        return 0;
                    }
                }
                const std::string& text = Str(in->b);
                // A start at or past the end gives "", where substr would throw for one past it. A
                // count that is too long is cut off: from "abcdef", start 4 and count 10 give
                // "ef".
                std::string part = start < text.size() ? text.substr(start, count) : std::string();
                // Taken now, since part is moved into the register on the next line.
                const size_t work = part.size();
                SReg(in->a).Set(std::move(part));
                Touch(in->a, CLASS_STR);
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_UPPER) QN_CASE(OP_LOWER) {
                if (!Grown(Str(in->b).size(), QN_LINE)) return 0;
                std::string text = Str(in->b);
                const size_t work = text.size();
                for (char& ch : text) {
                    // toupper and tolower are undefined for negative values, which a plain char
                    // above 127 may be. The change is made byte by byte, so a character of several
                    // bytes is not treated as one.
                    const auto byte = static_cast<unsigned char>(ch);
                    ch = static_cast<char>(in->op == OP_UPPER ? std::toupper(byte)
                                                              : std::tolower(byte));
                }
                SReg(in->a).Set(std::move(text));
                Touch(in->a, CLASS_STR);
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_SPLIT) {
                const size_t work = Str(in->b).size();
                std::vector<std::string> parts = Split(Str(in->b), Str(in->c));
                // The measure is the text plus one string object per part, so many short parts
                // weigh more than their characters.
                if (!Grown(work + parts.size() * sizeof(std::string), QN_LINE)) return 0;
                TReg(in->a).Set(std::move(parts));
                Touch(in->a, CLASS_STRS);
                QN_CHARGE(work + parts.size() * sizeof(std::string));
            }
            QN_NEXT();
            QN_CASE(OP_JOIN) {
                const std::vector<std::string>& parts = Strs(in->b);
                const std::string& separator = Str(in->c);
                // Built apart from the registers, because the destination may be the separator's
                // own register.
                std::string text;
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (i) text += separator;
                    text += parts[i];
                    // Tested after each part, so a join that is too long stops near the budget and
                    // not after the whole list has been put together.
                    if (!Grown(text.size(), QN_LINE)) return 0;
                }
                const size_t work = text.size();
                SReg(in->a).Set(std::move(text));
                Touch(in->a, CLASS_STR);
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_READLINE) {
                std::string line = ReadLine();
                if (!Grown(line.size(), QN_LINE)) return 0;
                const size_t work = line.size();
                SReg(in->a).Set(std::move(line));
                Touch(in->a, CLASS_STR);
                QN_CHARGE(work);
            }
            QN_NEXT();
            // Without permission to read there is nothing to wait for, so a loop that runs until
            // the end of input stops at once.
            QN_CASE(OP_EOF) { n[in->a] = c.inputEnded || !c.inputAllowed ? 1 : 0; }
            QN_NEXT();
            // Number lists.
            QN_CASE(OP_LCOPY) {
                if (in->a != in->b) NReg(in->a) = NReg(in->b);
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LMOVE) {
                NReg(in->a) = std::move(NReg(in->b));
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LCLEAR) {
                NReg(in->a).Clear();
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LPUSH) {
                NumList& list = QN_NUMS(in->a);
                // The test is for the length after the push: a list of 3 numbers is measured as 4,
                // or 32 bytes with 8-byte doubles.
                if (!Grown((list.Get().size() + 1) * sizeof(double), QN_LINE)) return 0;
                // Edit gives the list a payload of its own first if other registers share it, so
                // they do not see the new element.
                list.Edit().push_back(n[in->b]);
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_LLEN) { n[in->a] = static_cast<double>(QN_NUMS(in->b).Get().size()); }
            QN_NEXT();
            QN_CASE(OP_LGET) {
                const std::vector<double>& list = QN_NUMS(in->b).Get();
                const double at = n[in->c];
                size_t index;
                // The index arrives as a double. IndexOk checks it against the length and stores
                // the converted value in index, which is not read when the check fails.
                if (!IndexOk(at, list.size(), index)) {
                    Fail(QN_ERR_OUT_OF_RANGE, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                n[in->a] = list[index];
            }
            QN_NEXT();
            QN_CASE(OP_LSET) {
                NumList& list = QN_NUMS(in->a);
                const double at = n[in->b];
                const size_t size = list.Get().size();
                size_t index;
                // Checked against the greatest length allowed and not the present one, because
                // writing past the end extends the list.
                if (!IndexOk(at, MAX_LIST_LENGTH, index)) {
                    Fail(QN_ERR_OUT_OF_RANGE, QN_LINE, Describe(at, size));
                    return 0;
                }
                if (index >= size && !Grown((index + 1) * sizeof(double), QN_LINE)) return 0;
                std::vector<double>& own = list.Edit();
                // The gap is filled with zeros: writing 9 at index 4 of [1, 2] gives [1, 2, 0, 0,
                // 9].
                if (index >= size) own.resize(index + 1, 0.0);
                own[index] = n[in->c];
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_VEC) {
                // x packs three things: the low four bits are the operator for Apply, 16 says that
                // the left side is a list and 32 that the right side is. An x of 17 is operator 1
                // with a list on the left and a number on the right.
                const bool leftList = in->x & 16, rightList = in->x & 32;
                const int offset = in->x & 15;
                const std::vector<double>* left = leftList ? &Nums(in->b) : nullptr;
                const std::vector<double>* right = rightList ? &Nums(in->c) : nullptr;
                // Two lists have to match in length. A single number is paired with each element
                // of the list instead.
                if (left && right && left->size() != right->size()) {
                    Fail(QN_ERR_OUT_OF_RANGE, QN_LINE,
                         "lists of " + std::to_string(left->size()) + " and " +
                             std::to_string(right->size()) + " elements");
                    return 0;
                }
                // The length comes from whichever side is a list, so at least one of the two bits
                // has to be set.
                const size_t work = (left ? left->size() : right->size()) * sizeof(double);
                if (!Grown(work, QN_LINE)) return 0;
                NumList& dest = NReg(in->a);
                // Writing in place needs a payload that no other register holds. For v = v + v
                // both sides are the same vector, which still works, since each element is read
                // before it is overwritten: [1, 2] becomes [2, 4].
                if (leftList && in->a == in->b && dest.Unique()) {
                    // v = v op x: in place, element by element.
                    std::vector<double>& own = dest.Edit();
                    for (size_t i = 0; i < own.size(); ++i)
                        own[i] = Apply(offset, own[i], right ? (*right)[i] : n[in->c]);
                } else {
                    std::vector<double> result(left ? left->size() : right->size());
                    for (size_t i = 0; i < result.size(); ++i) {
                        result[i] = Apply(offset, left ? (*left)[i] : n[in->b],
                                          right ? (*right)[i] : n[in->c]);
                    }
                    dest.Set(std::move(result));
                }
                Touch(in->a, CLASS_NUMS);
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_VNEG) {
                const size_t work = Nums(in->b).size() * sizeof(double);
                if (!Grown(work, QN_LINE)) return 0;
                // Works on a copy, so the source keeps its values when it is another register, or
                // when its payload is shared.
                std::vector<double> result(Nums(in->b));
                for (double& x : result) x = -x;
                NReg(in->a).Set(std::move(result));
                Touch(in->a, CLASS_NUMS);
                QN_CHARGE(work);
            }
            QN_NEXT();
            // String lists.
            QN_CASE(OP_TCOPY) {
                if (in->a != in->b) TReg(in->a) = TReg(in->b);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TMOVE) {
                TReg(in->a) = std::move(TReg(in->b));
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TCLEAR) {
                TReg(in->a).Clear();
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TPUSH) {
                StrList& list = QN_STRS(in->a);
                // Copied before the list is edited, and then moved in, so the text is copied once.
                std::string element = Str(in->b);
                if (!Grown((list.Get().size() + 1) * sizeof(std::string) + element.size(), QN_LINE))
                    return 0;
                list.Edit().push_back(std::move(element));
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TLEN) { n[in->a] = static_cast<double>(QN_STRS(in->b).Get().size()); }
            QN_NEXT();
            QN_CASE(OP_TGET) {
                const std::vector<std::string>& list = QN_STRS(in->b).Get();
                const double at = n[in->c];
                size_t index;
                if (!IndexOk(at, list.size(), index)) {
                    Fail(QN_ERR_OUT_OF_RANGE, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                // The register gets a copy of the element, so later changes to the list do not
                // reach it.
                std::string element = list[index];
                SReg(in->a).Set(std::move(element));
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_TSET) {
                StrList& list = QN_STRS(in->a);
                const double at = n[in->b];
                const size_t size = list.Get().size();
                size_t index;
                if (!IndexOk(at, MAX_LIST_LENGTH, index)) {
                    Fail(QN_ERR_OUT_OF_RANGE, QN_LINE, Describe(at, size));
                    return 0;
                }
                if (index >= size && !Grown((index + 1) * sizeof(std::string), QN_LINE)) return 0;
                std::string element = Str(in->c);
                std::vector<std::string>& own = list.Edit();
                // The gap is filled with empty strings, as OP_LSET fills it with zeros.
                if (index >= size) own.resize(index + 1);
                own[index] = std::move(element);
                Touch(in->a, CLASS_STRS);
            }
            QN_NEXT();
            QN_CASE(OP_TCAT) {
                // What the result holds: the budget's measure, and the work. An
                // append in place counts what it appends, not the whole list.
                const bool inPlace = (in->x & 1) && in->a == in->b;
                size_t work = 0;
                if (inPlace) {
                    work = (Strs(in->b).size() + 1) * sizeof(std::string);
                } else if (in->x & 1) {
                    work = StrListBytes(Strs(in->b));
                } else {
                    work = Str(in->b).size() + sizeof(std::string);
                }
                const size_t added = (in->x & 2) ? StrListBytes(Strs(in->c))
                                                 : Str(in->c).size() + sizeof(std::string);
                if (!Grown(work + added, QN_LINE)) return 0;
                StrList& dest = TReg(in->a);
                if (inPlace) {
                    // t = t + x: appends in place, as s = s + x does.
                    if (in->x & 2) {
                        // For t = t + t the right side is the vector that grows, and insert may
                        // not read from its own vector. The copy is taken first, and its strings
                        // are then moved out.
                        std::vector<std::string> right = Strs(in->c);
                        std::vector<std::string>& own = dest.Edit();
                        own.insert(own.end(), std::make_move_iterator(right.begin()),
                                   std::make_move_iterator(right.end()));
                    } else {
                        std::string right = Str(in->c);
                        dest.Edit().push_back(std::move(right));
                    }
                } else {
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
                    dest.Set(std::move(result));
                }
                Touch(in->a, CLASS_STRS);
                // Charging the whole list for each append would make a loop of n appends cost in
                // the order of n * n, although an append in place moves only what is new.
                QN_CHARGE(inPlace ? added : work + added);
            }
            QN_NEXT();
            // The library's string and list functions.
            QN_CASE(OP_IDIV)
            QN_CASE(OP_LMINMAX)
            QN_CASE(OP_FORMAT)
            QN_CASE(OP_PAD)
            QN_CASE(OP_ORD)
            QN_CASE(OP_CHR)
            QN_CASE(OP_SFINDAT)
            QN_CASE(OP_TRIM)
            QN_CASE(OP_REPLACE)
            // clang-format off
            QN_CASE(OP_AFFIX)
            QN_CASE(OP_REPEAT)
            QN_CASE(OP_SORT)
            QN_CASE(OP_REVERSE)
            QN_CASE(OP_SLICE)
            QN_CASE(OP_INDEXOF)
            QN_CASE(OP_INSERT)
            QN_CASE(OP_REMOVE)
            QN_CASE(OP_POP)
            QN_CASE(OP_STATUS) {
                // clang-format on
                if (!Library(*in, *ip, n, QN_LINE)) return 0;
            }
            QN_NEXT();
            QN_CASE(OP_EXTRA) {}
            QN_NEXT();
            // Calls.
            QN_CASE(OP_CALL) {
                const Site& site = code->sites[in->a];
                // Tested before the frame is pushed, so the failure is reported at the line of the
                // call.
                if (frames.size() > depthLimit) {
                    Fail(QN_ERR_OUT_OF_RANGE, QN_LINE,
                         "call depth exceeds " + std::to_string(c.maxCallDepth) +
                             " nested calls (calling '" + c.functions[site.target].name + "')");
                    return 0;
                }
                // A call costs a step even without a backward jump, so recursion meets the budget
                // and the time limit too.
                QN_TICK();
                const FunctionCode& f = code->functions[site.target];
                if (site.numeric && f.numeric) {
                    // Numbers only, the common case of small functions: the
                    // arguments go straight into the callee's window.
                    const size_t base = static_cast<size_t>(top[CLASS_NUM]);
                    const size_t end = base + static_cast<size_t>(f.registers[CLASS_NUM]);
                    if (nums.size() < end) {
                        // The arguments are still to be read through n, which points into the old
                        // storage after a resize. It is taken again from frames.back(), which is
                        // still the caller.
                        nums.resize(std::max(end, nums.size() * 2));
                        n = nums.data() + frames.back().base[CLASS_NUM];
                    }
                    double* callee = nums.data() + base;
                    // Parameters come first among the locals; the rest start at 0.
                    const int count = static_cast<int>(site.args.size());
                    const Arg* args = site.args.data();
                    // Clears the locals above the parameters, which hold leftovers of earlier
                    // calls. With 2 arguments and 5 locals these are registers 2 to 4.
                    for (int i = count; i < f.locals[CLASS_NUM]; ++i) callee[i] = 0;
                    for (int i = 0; i < count; ++i) callee[i] = n[args[i].operand];
                    // The return address is kept as an index, and ip already stands behind the
                    // call. Only the top of the numbers moves; the other three are passed on as
                    // the new frame's bases.
                    frames.emplace_back(&f, site.target, static_cast<int>(ip - ins),
                                        static_cast<int>(base), top[1], top[2], top[3],
                                        site.result);
                    top[CLASS_NUM] = static_cast<int>(end);
                    fc = &f;
                    ins = f.code.data();
                    n = callee;
                } else {
                    // Strings or lists are involved, so Push sets up the four windows. It may move
                    // the stacks, hence the reload.
                    Push(site.target, static_cast<int>(ip - ins), site.result, &site);
                    reload();
                }
                ip = ins;
            }
            QN_NEXT();
            QN_CASE(OP_RET) QN_CASE(OP_RETZERO) {
                const bool entryFrame = frames.size() - 1 == entry;
                const Frame& callee = frames.back();
                // Copied out now, because callee refers to an element that either path below
                // removes.
                const int back = callee.returnPc;
                // The short path needs a number that the caller takes as a number or drops. The
                // entry frame, a zero return and the other classes go through Return.
                if (!entryFrame && in->op == OP_RET && static_cast<int16_t>(in->x) == CLASS_NUM &&
                    (callee.result.cls == CLASS_NUM || callee.result.cls == CLASS_NONE)) {
                    // A number back to a number register: the short path.
                    const double value = n[in->a];
                    const int wantClass = callee.result.cls;
                    const int wantReg = callee.result.operand;
                    for (int i = 0; i < CLASS_COUNT; ++i) top[i] = callee.base[i];
                    frames.pop_back();
                    const Frame& caller = frames.back();
                    fc = caller.code;
                    ins = fc->code.data();
                    n = nums.data() + caller.base[CLASS_NUM];
                    lw = numLists.data() + caller.base[CLASS_NUMS];
                    tw = strLists.data() + caller.base[CLASS_STRS];
                    // n is already the caller's window here, so the result register counts from
                    // the caller's base. For a dropped result nothing is written.
                    if (wantClass == CLASS_NUM) n[wantReg] = value;
                    ip = ins + back;
                    QN_NEXT();
                }
                Return(*in, in->op == OP_RETZERO);
                // Return has left the value in the result members, and the frame is gone, so there
                // is nothing here to reload or go on with.
                if (entryFrame) return 1;
                reload();
                ip = ins + back;
            }
            QN_NEXT();
            QN_CASE(OP_PLUGIN) {
                if (!PluginCall(code->sites[in->a], QN_LINE)) return 0;
            }
            QN_NEXT();
            QN_CASE(OP_NATIVE) QN_CASE(OP_FOREIGN) {
                const Site& site = code->sites[in->a];
                if (!HostCall(site, in->op, QN_LINE)) return 0;
                // Host code may start another run on this machine, which can grow the register
                // stacks and so leave the old window pointers behind.
                reload();
            }
            QN_NEXT();
            QN_CASE(OP_STATEMENT) {
                bool stop = false;
                // Starts as the statement's own number. If Statement leaves it unchanged, the next
                // instruction simply follows.
                int jump = in->a;
                if (!Statement(in->a, QN_LINE, stop, jump)) return 0;
                reload();
                if (stop) return 1;
                if (jump != in->a) {
                    const Function& f = c.functions[frames.back().function];
                    // A target outside the running function's statements ends the run, and ends it
                    // without a failure.
                    if (jump < f.head || jump > f.close) return 1;
                    // statementPc is indexed from the function's head: with a head of 10, a jump
                    // to statement 13 uses entry 3. A target further back counts as a loop turn
                    // and costs a step.
                    QN_JUMP(fc->statementPc[jump - f.head]);
                }
            }
            QN_NEXT();
            QN_CASE(OP_PRINT) {
                if (!Print(code->sites[in->a], QN_LINE, in->x != 0)) return 0;
                reload();
            }
            QN_NEXT();
            // The frame stays on the stack and no result is set; Run and RunInit remove the frame.
            QN_CASE(OP_END) { return 1; }
            default:
                Fail(QN_ERR_SYNTAX, QN_LINE, "unknown instruction");
                return 0;
        }
    }
#undef QN_NEXT
#undef QN_CASE
#undef QN_JUMP
#undef QN_TICK
#undef QN_CHARGE
#undef QN_LINE
#undef QN_NUMS
#undef QN_STRS
}

#ifdef QN_THREADED
#pragma GCC diagnostic pop
#undef QN_THREADED
#endif

// Prepares a run and is called before anything is pushed. Only the outermost run resets the
// counters, clocks and stacks: a nested one goes on spending the same steps and time, so nesting
// does not get round the limits.
bool Machine::StartRun() {
    code = c.code.get();
    if (!code) return false;
    if (depth == 0) {
        // An interrupt left from before is dropped when an outermost run begins, while one that
        // arrives during a nested run still stops the whole.
        c.interrupt.store(false, std::memory_order_relaxed);
        steps = 0;
        const long long budget = c.statementBudget;
        // The first poll falls on the step after the budget: a budget of 10 gives a slice of 11,
        // and at the 11th step Poll finds 11 > 10 and fails. With no budget the slice is simply
        // POLL_EVERY.
        slice =
            budget > 0 ? static_cast<int>(std::min<long long>(POLL_EVERY, budget + 1)) : POLL_EVERY;
        ticks = slice;
        // The clocks are read only when they are needed: a host that calls
        // a short function a million times pays nothing for them.
        if (c.timeLimit > 0) started = std::chrono::steady_clock::now();
        // A negative value tells Poll that no time has been noted yet, so the terminator's 3
        // seconds count from the first poll.
        lastPoll = -1;
        frames.clear();
        if (frames.capacity() < 64) frames.reserve(64);
        for (int& t : top) t = 0;
    }
    return true;
}

// Runs a function from instruction pc with arguments from the host and returns nonzero on success.
// It may be called while another run is active: the new frames go above the present ones, and both
// frames and tops are put back at the end. function has to be a valid index, since the parameters
// are read from code->functions.
int Machine::Run(int function, int pc, const QN_Variable* args, int count, QN_Variable* result) {
    if (!StartRun()) return c.Fail(QN_ERR_SYNTAX, -1, "the program is not compiled");
    // The index that the frame pushed below will have, which is how Execute knows when its own
    // frame returns.
    const size_t entry = frames.size();
    int saved[CLASS_COUNT];
    std::copy(std::begin(top), std::end(top), saved);
    int ok = 0;
    ++depth;
    // The engine refuses to load another program under a running one.
    c.engine.EnterRun();
    try {
        Adopt();
        SyncIn();
        // Pushed without a site, so the parameters start at 0, "" or []. The -1 marks the frame as
        // one without a caller.
        Push(function, -1, Arg{CLASS_NONE, 0, false}, nullptr);
        const FunctionCode& f = code->functions[function];
        // Comes after Push, because the operands name registers of the new frame. Arguments beyond
        // the parameters are ignored, and parameters without an argument keep their zero value:
        // with 2 parameters and 3 arguments the loop stops at 2.
        for (int i = 0; i < count && i < static_cast<int>(f.paramRegs.size()); ++i)
            FromVariable(args[i],
                         Arg{f.paramClasses[i],
                             f.paramClasses[i] == CLASS_NUM ? f.paramRegs[i]
                                                            : Operand(f.paramRegs[i], SPACE_LOCAL),
                             false});
        // Stays CLASS_NONE when the run ends without a return, so ToVariable does not meet the
        // class of an earlier result.
        resultClass = CLASS_NONE;
        ok = Execute(entry, pc);
        // Runs whether or not Execute succeeded, so the changes made before a failure are not held
        // back.
        SyncOut();
        if (ok && result) {
            ToVariable(resultClass, *result, resultNum, resultStr.Get(), resultNums.Get(),
                       resultStrs.Get());
        }
    } catch (const std::bad_alloc&) {
        Fail(QN_ERR_OUT_OF_RANGE, TakeOutOfMemoryLine(), "out of memory");
        ok = 0;
    }
    // The result has been handed over by now, so the handles are dropped and do not hold large
    // payloads until the next run.
    resultStr.Clear();
    resultNums.Clear();
    resultStrs.Clear();
    // Reached after success, failure and lack of memory alike, so it pairs with EnterRun on each
    // of these paths.
    c.engine.LeaveRun();
    --depth;
    // Removes what a failure, a stop or OP_END left behind. After an ordinary return there is
    // nothing above entry, and the frames of an outer run stay.
    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(entry), frames.end());
    // Needed when the run did not unwind by returns: the tops would still stand above windows that
    // nobody uses.
    std::copy(saved, saved + CLASS_COUNT, top);
    // The flag is tested as well, since an error may have been raised without Execute answering 0.
    return ok && !c.engine.errorFlag;
}

// Runs the initialisation code as Run runs a function, but with no arguments and no result. It has
// to be the outermost run: it takes frame 0 for its entry and empties the frame stack at the end.
int Machine::RunInit() {
    // Here a missing program gives 0 without reporting an error, where Run reports one.
    if (!StartRun()) return 0;
    int ok = 0;
    ++depth;
    try {
        Adopt();
        SyncIn();
        Push(-1, -1, Arg{CLASS_NONE, 0, false}, nullptr);
        ok = Execute(0, 0);
        SyncOut();
    } catch (const std::bad_alloc&) {
        Fail(QN_ERR_OUT_OF_RANGE, TakeOutOfMemoryLine(), "out of memory");
        ok = 0;
    }
    --depth;
    frames.clear();
    for (int& t : top) t = 0;
    return ok && !c.engine.errorFlag;
}

}  // namespace qnstd
