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

namespace qnstd {

namespace {

// The host's controls are looked at once per this many back jumps and calls.
constexpr int POLL_EVERY = 1024;
// A write may grow a list this far and no further: a stray huge index is a
// report, not an allocation that takes the host down.
constexpr size_t MAX_LIST_LENGTH = 16777216;
// Just below 2^63 (about 9.22e18), so a double under it converts to long long without overflow,
// and the smallest long long, whose % by -1 would overflow, cannot occur.
constexpr double INT_LIMIT = 9.2e18;

std::string Describe(double index, size_t count) {
    return "index " + FormatNumber(index) + " of a list of " + std::to_string(count);
}

// A valid element index of a list of limit elements (or, for a write, of
// the first elements past its end): a whole number, 0 <= at < limit. Two
// compares and a conversion, with no call of floor.
inline bool IndexOk(double at, size_t limit, size_t& index) {
    // Written as a negated test so that nan, which fails both compares, is refused. The range is
    // settled before the conversion, which would be undefined for a value size_t cannot hold. For
    // 2.5 the conversion gives 2, which differs from 2.5, so the index is refused.
    if (!(at >= 0 && at < static_cast<double>(limit))) return false;
    index = static_cast<size_t>(at);
    return static_cast<double>(index) == at;
}

// "%" of two whole numbers computes on integers, which is what a loop
// counter needs and many times cheaper than fmod; the result is fmod's.
inline double Mod(double a, double b) {
    if (std::fabs(a) < INT_LIMIT && std::fabs(b) < INT_LIMIT) {
        const auto x = static_cast<long long>(a), y = static_cast<long long>(b);
        // Both values must survive the round trip, so 7.5 % 2 goes to fmod. A zero divisor goes
        // there as well, since the integer % would be undefined; fmod gives nan.
        if (static_cast<double>(x) == a && static_cast<double>(y) == b && y != 0) {
            const long long r = x % y;
            // Integer % and fmod both take the sign of the dividend: -7 % 3 is -1. An integer zero
            // has no sign, so it is put back here: -6 % 3 gives -0, as fmod does.
            return r == 0 ? std::copysign(0.0, a) : static_cast<double>(r);
        }
    }
    return std::fmod(a, b);
}

// The operator is the distance of an opcode from OP_ADD, or from OP_ADDK for the constant forms,
// so both runs of opcodes must keep the order of these cases. OP_VEC passes the same numbers in
// its low bits. Comparisons yield 1 or 0; with a nan operand just != yields 1.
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
    // The first test is negated so that nan fails it. The cap of 1e15 keeps the conversion in
    // range and lies where doubles still hold whole numbers exactly.
    if (!(value >= 0) || value != std::floor(value) || value > 1e15) return false;
    out = static_cast<size_t>(value);
    return true;
}

// Keeps empty parts: "a,,b" split at "," gives "a", "" and "b", and an empty text gives one empty
// part. An empty separator splits into single bytes, and then an empty text gives no parts.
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
    // The constructor cannot return a failure, so a short count is taken as the sign of one. The
    // unique_ptr frees the partial list when this throws.
    if (list->count != static_cast<int>(copy.size())) throw std::bad_alloc();
    return list.release();
}

QN_List* MakeStrList(const std::vector<std::string>& values) {
    std::unique_ptr<QN_List> list(
        new QN_List(QN_LIST_STRING, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100));
    for (const std::string& s : values) {
        // A negative result from Add means that the element was not stored. Throwing here lets the
        // unique_ptr release what was built so far.
        if (list->Add(s.c_str()) < 0) throw std::bad_alloc();
    }
    return list.release();
}

// Counts the string objects as well as their text, so that a list of many empty strings still
// weighs something against the memory budget.
size_t StrListBytes(const std::vector<std::string>& list) {
    size_t bytes = list.size() * sizeof(std::string);
    for (const std::string& element : list) bytes += element.size();
    return bytes;
}

// inf, -inf and nan as print writes them (and +inf): num() reads every
// number back.
bool ReadSpecial(const std::string& text, double& out) {
    // The match is exact: no blanks around the word and no other case. The caller tries this after
    // ReadNumber has refused the text.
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
    // trunc drops the fraction towards zero, and the exact difference decides: 2.5 becomes 2 with
    // 0.5 left over, hence 3; -2.5 becomes -3. For an infinity the difference is nan, the test
    // fails and the infinity is returned unchanged.
    double whole = std::trunc(x);
    if (std::fabs(x - whole) >= 0.5) whole += std::copysign(1.0, x);
    return whole;
}

// The blanks trim takes off: spaces, tabs and line ends.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// No string grows past this: a count that large is a report, not an
// allocation that takes the host down.
constexpr size_t MAX_TEXT =
    static_cast<size_t>(std::min<unsigned long long>(1ULL << 40, SIZE_MAX / 2));

// Numbers ascending, and every nan after them: an order sort can rely on.
bool NumberBefore(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// x with digits decimals, as C's "%.*f" writes it, in every locale; inf,
// -inf and nan as print writes them.
std::string FormatFixed(double x, int digits) {
    if (std::isnan(x) || std::isinf(x)) return FormatNumber(x);
    // Large enough for the longest result: a sign, 309 digits before the point, the point and the
    // 17 decimals that OP_FORMAT allows make 328 characters. A higher limit on digits there needs
    // a larger buffer here, as the error of to_chars is not looked at.
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

// Every occurrence of from in text (left to right, not overlapping) by to,
// in one pass. False when the result would pass budget (0: no budget).
bool Replace(const std::string& text, const std::string& from, const std::string& to,
             std::string& out, long long budget) {
    // Needs a non-empty from, because the search would not advance past an empty match; OP_REPLACE
    // refuses that first. With from "aa" and to "b", the text "aaa" becomes "ba".
    size_t at = text.find(from);
    if (at == std::string::npos) {
        out = text;
        return budget <= 0 || static_cast<long long>(out.size()) <= budget;
    }
    out.reserve(text.size());
    size_t start = 0;
    for (; at != std::string::npos; start = at + from.size(), at = text.find(from, start)) {
        out.append(text, start, at - start);
        out += to;
        // Checked after each replacement, so the result overshoots the budget by one piece at the
        // most before the work is given up.
        if (budget > 0 && static_cast<long long>(out.size()) > budget) return false;
    }
    out.append(text, start, std::string::npos);
    return budget <= 0 || static_cast<long long>(out.size()) <= budget;
}

template <typename T>
void Ensure(std::vector<T>& stack, size_t size) {
    // Grows to at least double, so deep recursion resizes rarely. A resize moves the registers,
    // which leaves pointers and references into the stack stale; the stacks are not shrunk here.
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
        // A higher count than at construction means this scope is being left by an exception and
        // not by a return, even if the run itself started while another exception was in flight.
        // The test for a negative line keeps the innermost note.
        if (std::uncaught_exceptions() > exceptions && outOfMemoryLine < 0)
            outOfMemoryLine = lineOf();
    }
    OutOfMemoryLine(const OutOfMemoryLine&) = delete;
    OutOfMemoryLine& operator=(const OutOfMemoryLine&) = delete;

private:
    // The callable refers to Execute's local pointers, so the object must be declared after them:
    // it is then destroyed first, while they can still be read.
    LineOf lineOf;
    int exceptions;
};

// The line noted for the report, forgotten for the next one.
int TakeOutOfMemoryLine() {
    const int line = outOfMemoryLine;
    // Without this reset a later failure would find a line already noted and report the old one.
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

// Elements are written without quotes, so a list holding "a, b" and "c" prints as [a, b, c].
std::string FormatList(const std::vector<std::string>& texts) {
    std::string text = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) text += ", ";
        text += texts[i];
    }
    return text + "]";
}

// Operands --------------------------------------------------------------

const Text& Machine::SVal(int operand, const Frame* frame) const {
    // An operand packs a register index with its space: local, global or constant. A null frame
    // means the running one; Return passes a frame explicitly when it must address the caller. The
    // reference lasts until the stack it points into is resized.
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

NumList& Machine::NReg(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    // Lists have no constant space, so whatever is not global is read as a local of the frame.
    if (OperandSpace(operand) == SPACE_GLOBAL) return globalNumLists[index];
    return numLists[(frame ? frame : &frames.back())->base[CLASS_NUMS] + index];
}

StrList& Machine::TReg(int operand, const Frame* frame) {
    const int index = OperandIndex(operand);
    if (OperandSpace(operand) == SPACE_GLOBAL) return globalStrLists[index];
    return strLists[(frame ? frame : &frames.back())->base[CLASS_STRS] + index];
}

// Takes a bare register number and not a packed operand: number globals have no register here, and
// code reaches them through OP_GETG and OP_SETG.
double& Machine::Num(int reg, const Frame* frame) {
    return nums[(frame ? frame : &frames.back())->base[CLASS_NUM] + reg];
}

void Machine::MarkDirty(int operand, int cls) {
    // The operand must name a global. Registers are numbered per class, so the class and the
    // register together lead back to the global's own number, which is what Store and SyncOut work
    // with.
    const int g = code->globalByReg[cls][OperandIndex(operand)];
    // A global already queued is not queued again. This keeps dirty no longer than the number of
    // globals, which is the space Adopt reserves.
    if (dirtyFlags[g]) return;
    dirtyFlags[g] = 1;
    dirtyRegs[cls][OperandIndex(operand)] = 1;
    dirty.push_back(g);  // reserved for every global: no allocation here
}

// Globals ---------------------------------------------------------------

namespace {

int VarTypeOf(int cls) {
    // Indexed by register class, so the order has to follow the class constants: number, string,
    // number list, string list. CLASS_NONE has no entry and must not be passed.
    static const int TYPES[] = {VAR_NUMBER, VAR_STRING, VAR_NUMLIST, VAR_STRLIST};
    return TYPES[cls];
}

}  // namespace

// A program's first run: registers for its globals, all of them unread.
void Machine::Adopt() {
    // c.loads identifies the program last adopted, so later runs of the same program keep their
    // registers and return at once.
    if (adopted == c.loads) return;
    numGlobals.assign(code->globalCount[CLASS_NUM], nullptr);
    globalStrs.assign(code->globalCount[CLASS_STR], Text());
    globalNumLists.assign(code->globalCount[CLASS_NUMS], NumList());
    globalStrLists.assign(code->globalCount[CLASS_STRS], StrList());
    mirrors.assign(code->globals.size(), Mirror());
    dirtyFlags.assign(code->globals.size(), 0);
    for (int k = 0; k < CLASS_COUNT; ++k) dirtyRegs[k].assign(code->globalCount[k], 0);
    dirty.clear();
    dirty.reserve(code->globals.size());
    valueGlobals.clear();
    for (size_t g = 0; g < code->globals.size(); ++g) {
        const Global& global = code->globals[g];
        if (global.cls == CLASS_NUM) {
            // A number global keeps no copy: the machine reads and writes the engine's variable
            // through this pointer. It therefore needs neither a mirror nor a write-back.
            numGlobals[global.reg] = global.variable;
        } else {
            valueGlobals.push_back(static_cast<int>(g));
        }
    }
    adopted = c.loads;
}

// Records what identifies the variable's present value: its type, the pointer to its payload and,
// for a list, the element array and length. SyncIn compares these later. To be called whenever the
// register and the variable have just been made equal.
void Machine::Remember(size_t g) {
    const QN_Variable& v = *code->globals[g].variable;
    Mirror& m = mirrors[g];
    m.known = true;
    m.type = v.type;
    m.value = v.type == VAR_STRING    ? static_cast<const void*>(v.strValue)
              : v.type == VAR_NUMLIST ? static_cast<const void*>(v.numList)
              : v.type == VAR_STRLIST ? static_cast<const void*>(v.strList)
                                      : nullptr;
    m.array = v.type == VAR_NUMLIST && v.numList   ? static_cast<const void*>(v.numList->dblArray)
              : v.type == VAR_STRLIST && v.strList ? static_cast<const void*>(v.strList->strArray)
                                                   : nullptr;
    m.count = v.type == VAR_NUMLIST && v.numList   ? v.numList->count
              : v.type == VAR_STRLIST && v.strList ? v.strList->count
                                                   : 0;
}

// The global's register from the engine's variable.
void Machine::Reload(const Global& g) {
    // A variable whose type no longer matches the global's class, or whose payload is null, loads
    // as "" or an empty list. The register is overwritten, so a pending write must have been
    // stored before; CallOut does that by running SyncOut first.
    const QN_Variable& v = *g.variable;
    switch (g.cls) {
        case CLASS_STR:
            if (v.type == VAR_STRING && v.strValue) {
                globalStrs[g.reg].Set(std::string(v.strValue));
            } else {
                globalStrs[g.reg].Clear();
            }
            break;
        case CLASS_NUMS: {
            std::vector<double> list;
            if (v.type == VAR_NUMLIST && v.numList)
                list.assign(v.numList->dblArray, v.numList->dblArray + v.numList->count);
            globalNumLists[g.reg].Set(std::move(list));
            break;
        }
        default: {
            std::vector<std::string> list;
            for (int i = 0; v.type == VAR_STRLIST && v.strList && i < v.strList->count; ++i)
                list.emplace_back(v.strList->strArray[i] ? v.strList->strArray[i] : "");
            globalStrLists[g.reg].Set(std::move(list));
            break;
        }
    }
}

// Reads again every string and list global whose variable host code gave a
// new value. A new value may come back at the address of the one it
// replaced (a host that replaces a value twice in one call frees the first
// replacement's block, and the second may take the original's place), so
// where the addresses agree the values are compared too: a read of what
// the globals hold, never a lost write.
void Machine::SyncIn() {
    if (valueGlobals.empty()) return;
    // When no variable released a value since the last look, an unchanged
    // pointer is the same value: a look at one pointer each, whatever the
    // values hold. Otherwise a new value may have come back at a freed
    // address, and the values are compared.
    const unsigned long long releases = QN_VariableReleases();
    // The first look after an unknown state compares values too, as no earlier release count
    // exists to rely on.
    const bool compare = !releasesKnown || releases != releasesSeen;
    for (int g : valueGlobals) {
        const Global& global = code->globals[g];
        const QN_Variable& v = *global.variable;
        const Mirror& m = mirrors[g];
        bool same = m.known && m.type == v.type;
        if (same && v.type == VAR_STRING) {
            same = m.value == v.strValue;
            if (same && compare && v.strValue) {
                // strncmp stops at the variable's end: never a read past it.
                const std::string& held = globalStrs[global.reg].Get();
                // The length plus one takes in the terminator, so a held "ab" differs from a
                // variable holding "abc".
                same = std::strncmp(v.strValue, held.c_str(), held.size() + 1) == 0;
            }
        } else if (same && v.type == VAR_NUMLIST) {
            // The list object may be the same while its contents were regrown in place, so the
            // element array and the length are compared as well.
            same = m.value == v.numList &&
                   (!v.numList || (m.array == v.numList->dblArray && m.count == v.numList->count));
            if (same && compare && v.numList) {
                const std::vector<double>& held = globalNumLists[global.reg].Get();
                // Compares bits and not numbers: a nan equals itself and causes no needless
                // reload, while a change from 0 to -0 is noticed.
                same = held.size() == static_cast<size_t>(v.numList->count) &&
                       (held.empty() || std::memcmp(held.data(), v.numList->dblArray,
                                                    held.size() * sizeof(double)) == 0);
            }
        } else if (same && v.type == VAR_STRLIST) {
            same = m.value == v.strList &&
                   (!v.strList || (m.array == v.strList->strArray && m.count == v.strList->count));
            if (same && compare && v.strList) {
                const std::vector<std::string>& held = globalStrLists[global.reg].Get();
                same = held.size() == static_cast<size_t>(v.strList->count);
                for (size_t i = 0; same && i < held.size(); ++i) {
                    const char* text = v.strList->strArray[i] ? v.strList->strArray[i] : "";
                    same = std::strncmp(text, held[i].c_str(), held[i].size() + 1) == 0;
                }
            }
        }
        if (same) continue;
        Reload(global);
        // Noted straight after the reload, so that the next look compares against the value the
        // register now holds.
        Remember(static_cast<size_t>(g));
    }
    releasesSeen = QN_VariableReleases();
    releasesKnown = true;
}

// The global's value into its variable. The new allocation is made before
// the old one goes, so that it never comes back at the same address.
void Machine::Store(size_t g) {
    const Global& global = code->globals[g];
    QN_Variable& v = *global.variable;
    const int type = VarTypeOf(global.cls);
    if (global.cls == CLASS_STR) {
        char* copy = QN_StrDup(globalStrs[global.reg].Get().c_str());
        // Thrown before the variable is touched, so a failed copy leaves its old value whole.
        if (!copy) throw std::bad_alloc();
        // Clear drops a payload of another type, which the lines below would not free. For the
        // matching type the old text is freed by hand, after its replacement exists.
        if (v.type != type) v.Clear();
        std::free(v.strValue);
        v.strValue = copy;
    } else if (global.cls == CLASS_NUMS) {
        QN_ListMath* made = MakeNumList(globalNumLists[global.reg].Get());
        if (v.type != type) v.Clear();
        delete v.numList;
        v.numList = made;
    } else {
        QN_List* made = MakeStrList(globalStrLists[global.reg].Get());
        if (v.type != type) v.Clear();
        delete v.strList;
        v.strList = made;
    }
    v.type = type;
    // The variable now has a new address. Without this note SyncIn would take the machine's own
    // write for one by host code and read it back.
    Remember(g);
}

// Works from the end of the queue and removes an entry after its value is stored. If Store runs
// out of memory, the global is still queued and flagged, and its register stays the current value.
void Machine::SyncOut() {
    while (!dirty.empty()) {
        const auto g = static_cast<size_t>(dirty.back());
        Store(g);
        dirtyFlags[g] = 0;
        dirtyRegs[code->globals[g].cls][code->globals[g].reg] = 0;
        dirty.pop_back();
    }
    // What the write-back released is the machine's own doing.
    releasesSeen = QN_VariableReleases();
    releasesKnown = true;
}

// Every way out to code that may re-enter the engine (host functions,
// plug-ins, other blocks, print's sink, the terminator) goes through here:
// the engine's variables are current before the call, and what the call
// changed is read back after it. The caller reloads its cached pointers,
// since a nested run may have grown the machine's stacks.
template <typename Call>
bool Machine::CallOut(Call&& call) {
    // SyncOut must precede the call, so that the host sees the registers' values, and SyncIn must
    // follow it even when the call failed, because it may have changed globals before failing.
    SyncOut();
    const bool ok = call();
    SyncIn();
    return ok;
}

// Frames ----------------------------------------------------------------

// A new frame above the running one. Its named locals start at 0, "" and
// []; site's arguments, read in the caller's window, go to its parameters.
void Machine::Push(int function, int returnPc, const Arg& result, const Site* site) {
    // Function -1 stands for the program's initialisers, as RunInit passes it.
    const FunctionCode& f = function < 0 ? code->init : code->functions[function];
    // The new window starts at the current tops. The frame is built aside and pushed at the end of
    // this method, so until then frames.back() is still the caller.
    const Frame frame(&f, function, returnPc, top[0], top[1], top[2], top[3], result);
    // The stacks grow before anything is written, and the arguments are looked up after that, so
    // the references used below are not left behind by a resize.
    Ensure(nums, static_cast<size_t>(top[CLASS_NUM] + f.registers[CLASS_NUM]));
    Ensure(strs, static_cast<size_t>(top[CLASS_STR] + f.registers[CLASS_STR]));
    Ensure(numLists, static_cast<size_t>(top[CLASS_NUMS] + f.registers[CLASS_NUMS]));
    Ensure(strLists, static_cast<size_t>(top[CLASS_STRS] + f.registers[CLASS_STRS]));
    // Just the named locals are reset. Temporaries above them keep whatever an earlier call left,
    // so code must write a temporary before it reads it.
    for (int i = 0; i < f.locals[CLASS_NUM]; ++i) nums[frame.base[CLASS_NUM] + i] = 0;
    for (int i = 0; i < f.locals[CLASS_STR]; ++i) strs[frame.base[CLASS_STR] + i].Clear();
    for (int i = 0; i < f.locals[CLASS_NUMS]; ++i) numLists[frame.base[CLASS_NUMS] + i].Clear();
    for (int i = 0; i < f.locals[CLASS_STRS]; ++i) strLists[frame.base[CLASS_STRS] + i].Clear();
    // An argument is a value of its own: the callee gets a handle on the
    // caller's payload, and a write of either copies it first.
    for (size_t i = 0; site && i < site->args.size(); ++i) {
        const Arg& arg = site->args[i];
        const int reg = f.paramRegs[i];
        switch (arg.cls) {
            case CLASS_NUM:
                // The argument is read through the caller's frame, which is still the running one,
                // and written to the parameter's place in the new window.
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
    // From here on the next call's window would start above this one.
    for (int k = 0; k < CLASS_COUNT; ++k) top[k] = frame.base[k] + f.registers[k];
}

namespace {

// The value a return hands over: moved out of the callee's own window,
// which is given up, but copied from a global or a constant, which stay.
template <typename Handle>
Handle Returned(Handle& source, int operand) {
    // A local payload changes hands without a copy, which is sound because Return discards the
    // window right after. A global must keep its value for later readers.
    if (OperandSpace(operand) == SPACE_LOCAL) return std::move(source);
    return source;
}

}  // namespace

// The callee's value goes to where its caller wants it. zero: the zero
// value of the result type.
void Machine::Return(const Ins& in, bool zero) {
    // Copied, because the frame is popped below while its bases are still needed to restore the
    // tops.
    const Frame callee = frames.back();
    const FunctionCode& f = *callee.code;
    const int cls = zero ? f.resultClass : static_cast<int16_t>(in.x);
    // Run and RunInit push their frame with returnPc -1. Such a frame has no caller register to
    // write to, so its value goes to the machine's result members, from which Run takes it.
    const bool entry = frames.size() == 1 || callee.returnPc < 0;
    const Frame* caller = entry ? nullptr : &frames[frames.size() - 2];
    const Arg want = entry ? Arg{cls, 0, false} : callee.result;
    // With no class wanted or none returned there is nothing to hand over: a call made for its
    // effect drops the value here.
    if (want.cls != CLASS_NONE && cls != CLASS_NONE) {
        switch (cls) {
            case CLASS_NUM: {
                const double value = zero ? 0 : Num(in.a, &callee);
                (entry ? resultNum : Num(want.operand, caller)) = value;
                break;
            }
            case CLASS_STR: {
                Text value;
                // A constant or global operand is copied through SVal. SReg would answer a
                // constant with the scratch text, not with the constant itself.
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
        // The caller may want the result in a global, which then has to be written back. Numbers
        // are left out, since their destination is a plain register.
        if (!entry && cls != CLASS_NUM) Touch(want.operand, cls);
    }
    // Tells Run which of the result members holds the value.
    if (entry) resultClass = cls;
    frames.pop_back();
    // The callee's bases were the tops at the time of the call, so this gives back exactly its
    // window.
    for (int k = 0; k < CLASS_COUNT; ++k) top[k] = callee.base[k];
}
// Polling ---------------------------------------------------------------

// The interrupt and the time limit, also looked at whenever host code
// returns, since one host call may take longer than a thousand loop turns.
bool Machine::InTime(int line) {
    // Relaxed order is enough: the flag is a lone signal, and no other data is read on the
    // strength of it.
    if (c.interrupt.load(std::memory_order_relaxed)) {
        Fail(5, line, "interrupted");
        return false;
    }
    // A limit of 0 or less means none, and in that case StartRun may not have set the start time,
    // so it must not be read.
    if (c.timeLimit > 0) {
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;
        if (ran.count() >= c.timeLimit) {
            Fail(5, line, "time limit of " + FormatNumber(c.timeLimit) + " s exceeded");
            return false;
        }
    }
    return true;
}

// Runs when ticks are used up, and returns false when the run has to end. The terminator may
// re-enter the machine and grow its stacks, so callers reload their cached pointers after a true
// result.
bool Machine::Poll(int line) {
    // Work charged beyond the slice (Charge) left ticks below 0.
    steps += slice - std::min(ticks, 0);
    const long long budget = c.statementBudget;
    if (budget > 0 && steps > budget) {
        Fail(5, line, "step budget of " + std::to_string(budget) + " exhausted");
        return false;
    }
    if (!InTime(line)) return false;
    // HeldBytes walks the live registers and globals, which is why the total is measured at polls;
    // Grown guards single values in between.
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
        // A terminator is host code and may run script functions, so it is called through CallOut
        // like the others.
        if (e.terminator && CallOut([&] { return e.terminator->Terminate() != 0; })) {
            Fail(5, line, "");
            return false;
        }
    }
    // Near the end of the budget the slice shrinks, so that the next poll falls on the first step
    // beyond it. With a budget of 100 and no steps taken it is 101, and 101 > 100 then stops the
    // run.
    slice = budget > 0 ? static_cast<int>(std::min<long long>(POLL_EVERY, budget - steps + 1))
                       : POLL_EVERY;
    if (slice < 1) slice = 1;
    ticks = slice;
    // The terminator may have raised an error while still answering that the run can go on.
    return !c.engine.errorFlag;
}

// Tests one value's size against the whole budget, before the value is built where its size can be
// known. A false result has already been reported, so callers just leave. A budget of 0 or less
// sets no limit.
bool Machine::Grown(size_t bytes, int line) {
    if (c.memoryBudget <= 0 || static_cast<long long>(bytes) <= c.memoryBudget) return true;
    Fail(4, line, "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
    return false;
}

namespace {

size_t BytesOf(const Text& text) { return text.Get().size(); }
size_t BytesOf(const NumList& list) { return list.Get().size() * sizeof(double); }
size_t BytesOf(const StrList& list) {
    size_t bytes = 0;
    for (const std::string& s : list.Get()) bytes += s.size() + sizeof(std::string);
    return bytes;
}

template <typename Handle>
size_t BytesOf(const std::vector<Handle>& registers, size_t count) {
    size_t bytes = 0;
    // Registers at or beyond count lie above the running frame; what they still hold is left over
    // from finished calls and is not counted.
    for (size_t i = 0; i < count && i < registers.size(); ++i) bytes += BytesOf(registers[i]);
    return bytes;
}

}  // namespace

// A payload that several registers share counts once for each: the budget
// is a bound on what the values could hold once written, not a census.
size_t Machine::HeldBytes() const {
    return BytesOf(strs, static_cast<size_t>(top[CLASS_STR])) +
           BytesOf(numLists, static_cast<size_t>(top[CLASS_NUMS])) +
           BytesOf(strLists, static_cast<size_t>(top[CLASS_STRS])) +
           BytesOf(globalStrs, globalStrs.size()) + BytesOf(globalNumLists, globalNumLists.size()) +
           BytesOf(globalStrLists, globalStrLists.size());
}

void Machine::Fail(int error, int line, const std::string& text) {
    // The first error stands: a nested failure reports its own cause, and the more general message
    // of the code around it is then dropped.
    if (!c.engine.errorFlag) c.Fail(error, line, text);
}

// Host code -------------------------------------------------------------

void Machine::ToVariable(int cls, QN_Variable& variable, double number, const std::string& text,
                         const std::vector<double>& numbers,
                         const std::vector<std::string>& texts) {
    // The old payload goes first, since the cases below overwrite its pointer. A plain number
    // needs no Clear, which keeps repeated calls cheap.
    if (variable.strValue || variable.numList || variable.strList) variable.Clear();
    switch (cls) {
        case CLASS_NUM:
            variable.type = VAR_NUMBER;
            variable.numValue = number;
            break;
        case CLASS_STR:
            variable.type = VAR_STRING;
            variable.strValue = QN_StrDup(text.c_str());
            // A failed copy ends the run as out of memory, so the host is not handed a string
            // without text.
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

// Converts what host code returned into the class the script expects. A value of another type
// becomes 0, "" or an empty list and is no error.
void Machine::FromVariable(const QN_Variable& v, const Arg& arg) {
    switch (arg.cls) {
        case CLASS_NUM:
            Num(arg.operand) = v.type == VAR_NUMBER ? v.numValue : 0;
            // A number goes to a register of the running frame, which has no variable to keep
            // current, so the Touch at the end is skipped.
            return;
        case CLASS_STR:
            SReg(arg.operand).Set(v.type == VAR_STRING && v.strValue ? v.strValue : "");
            break;
        case CLASS_NUMS: {
            std::vector<double> list;
            if (v.type == VAR_NUMLIST && v.numList)
                list.assign(v.numList->dblArray, v.numList->dblArray + v.numList->count);
            NReg(arg.operand).Set(std::move(list));
            break;
        }
        case CLASS_STRS: {
            std::vector<std::string> list;
            for (int i = 0; v.type == VAR_STRLIST && v.strList && i < v.strList->count; ++i)
                list.emplace_back(v.strList->strArray[i] ? v.strList->strArray[i] : "");
            TReg(arg.operand).Set(std::move(list));
            break;
        }
        default:
            return;
    }
    Touch(arg.operand, arg.cls);
}

namespace {

// The arguments of a call out, as the engine's variables; up to eight
// without an allocation, and only as many made as the call has.
class CallArgs {
public:
    explicit CallArgs(size_t count) : size(count) {
        if (count > INLINE) {
            heap = std::make_unique<QN_Variable[]>(count);
            items = heap.get();
            return;
        }
        // Raw storage in which only count objects are constructed, so the destructor has to
        // destroy exactly that many.
        items = reinterpret_cast<QN_Variable*>(small);
        for (size_t i = 0; i < count; ++i) new (items + i) QN_Variable();
    }
    ~CallArgs() {
        // The unique_ptr destroys the heap array itself; items merely points into it.
        if (heap) return;
        for (size_t i = 0; i < size; ++i) items[i].~QN_Variable();
    }
    // A copy would have items pointing into the other object's inline storage and would destroy
    // the same variables twice.
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
    QN_Variable* data() { return items; }
    int count() const { return static_cast<int>(size); }

private:
    static constexpr size_t INLINE = 8;
    size_t size;
    QN_Variable* items;
    alignas(QN_Variable) unsigned char small[INLINE * sizeof(QN_Variable)];
    std::unique_ptr<QN_Variable[]> heap;
};

}  // namespace

// A "#plugin" function. Its library sees only the values it is given (the
// interface hands it no engine), so it cannot re-enter: no write-back of
// the globals around it, and records kept from call to call, since plug-in
// math in a tight loop is the common case.
bool Machine::PluginCall(const Site& site, int line) {
    const size_t count = site.args.size();
    // The array grows to the widest call seen and is then reused. This has to come before
    // references to its elements are taken.
    if (pluginArgs.size() < count) pluginArgs.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Arg& a = site.args[i];
        QN_Variable& v = pluginArgs[i];
        if (a.cls == CLASS_NUM) {
            // The common number argument skips ToVariable. Only a record that held a string or
            // list in an earlier call has anything to release.
            if (v.strValue || v.numList || v.strList) v.Clear();
            v.type = VAR_NUMBER;
            v.numValue = Num(a.operand);
        } else {
            ToVariable(
                a.cls, v, 0, a.cls == CLASS_STR ? Str(a.operand) : EmptyOf<std::string>::value,
                a.cls == CLASS_NUMS ? Nums(a.operand) : EmptyOf<std::vector<double>>::value,
                a.cls == CLASS_STRS ? Strs(a.operand) : EmptyOf<std::vector<std::string>>::value);
        }
    }
    QN_Variable& result = pluginResult;
    // The record is shared by successive calls, so the last result must not show through when the
    // library sets nothing.
    if (result.strValue || result.numList || result.strList) result.Clear();
    result.type = VAR_EMPTY;
    if (!c.procs[site.target](site.index, pluginArgs.data(), static_cast<int>(count), &result)) {
        Fail(24, line, std::string(site.node->token->text) + ": the library cannot compute it");
        return false;
    }
    if (!InTime(line)) return false;
    if (site.result.cls != CLASS_NONE) FromVariable(result, site.result);
    // An error raised while the result was taken over still ends the run.
    return !c.engine.errorFlag;
}

// A host function or another block's node, through the one way out to
// host code.
bool Machine::HostCall(const Site& site, int op, int line) {
    QN_Script& e = c.engine;
    // The arguments are copied out of the registers before the call, because a nested run inside
    // it may move the stacks.
    CallArgs args(site.args.size());
    for (size_t i = 0; i < site.args.size(); ++i) {
        const Arg& a = site.args[i];
        ToVariable(
            a.cls, args.data()[i], a.cls == CLASS_NUM ? Num(a.operand) : 0,
            a.cls == CLASS_STR ? Str(a.operand) : EmptyOf<std::string>::value,
            a.cls == CLASS_NUMS ? Nums(a.operand) : EmptyOf<std::vector<double>>::value,
            a.cls == CLASS_STRS ? Strs(a.operand) : EmptyOf<std::vector<std::string>>::value);
    }
    QN_Variable result;
    const bool ok = CallOut([&] {
        if (op == OP_NATIVE) {
            const Native& native = c.natives[site.target];
            char message[256] = "";
            const int done = native.proc(native.user, args.data(), args.count(), &result, message,
                                         static_cast<int>(sizeof message));
            // The host may have filled the buffer to its last byte without a terminator; this
            // bounds the text before it is read.
            message[sizeof message - 1] = '\0';
            // A host function that itself ran into an engine error has been reported already, and
            // its message would add a second report.
            if (!done && !e.errorFlag)
                Fail(4, line, native.name + ": " + (message[0] ? message : "failed"));
            return done != 0;
        }
        const QN_List* blocks = e.blockList->GetList(BLOCK_COLUMN_BLOCK);
        const int at = site.node->token->blockIndex;
        // An index outside the block list leaves block null, and the call then fails with a
        // report.
        auto block = at >= 0 && at < blocks->count
                         ? reinterpret_cast<QN_ScriptBlock*>(blocks->intArray[at])
                         : nullptr;
        int index = -1;
        const bool done = block && block->ProcessFunction(site.node, index, result) && !e.errorFlag;
        if (!done) Fail(0, line, "the expression failed");
        return done;
    });
    if (!ok || e.errorFlag || !InTime(line)) return false;
    // Stored after CallOut has read the globals back. Done inside the call, a result meant for a
    // global would be overwritten by that reading.
    if (site.result.cls != CLASS_NONE) FromVariable(result, site.result);
    return !e.errorFlag;
}

// Another block's statement inside a function. Its stop marks and a moved
// index are honoured as the executor would: 0 ends the run before it, 1
// after it; an index moved within the function jumps there.
bool Machine::Statement(int statement, int line, bool& stop, int& jump) {
    // Returns false for an error alone. An ordinary end of the run comes back as true with stop
    // set, and jump then tells the loop whether the statement moved the index.
    QN_Script& e = c.engine;
    auto tree = reinterpret_cast<TokenTree*>(e.program->intArray[statement]);
    const int mark = tree->token->keywordId;
    stop = mark == 0;
    if (stop) return true;
    // Passed on by reference: a block that wants to continue elsewhere changes it, and the loop
    // compares it with the statement it asked for.
    int index = statement;
    const bool ok = CallOut([&] {
        QN_Variable scratchResult;
        return e.ProcessFunction(tree, index, scratchResult) != 0;
    });
    if (!ok || e.errorFlag) {
        Fail(0, line, "the statement failed");
        return false;
    }
    if (!InTime(line)) return false;
    stop = mark == 1;
    jump = index;
    return true;
}

bool Machine::Print(const Site& site, int at, bool error) {
    // The whole line is put together before any host code runs, so a sink that re-enters the
    // machine cannot change what is being printed. Values follow one another with no separator.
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
    if (error) {
        // The host's error sink may call back into the engine too.
        if (!c.errorSink) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            // Writing to the standard stream runs no script, so it needs no CallOut, but it may
            // block, hence the look at the clock.
            return InTime(at);
        }
        CallOut([&] {
            c.errorSink(c.errorSinkUser, line.data(), line.size());
            return true;
        });
        return !e.errorFlag && InTime(at);
    }
    if (!e.reporter) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        return InTime(at);
    }
    // The host's sink may call back into the engine. It takes zero-ended
    // texts, so a line holding a NUL byte (chr(0)) goes in the pieces
    // between them: the NULs are dropped, nothing after them is.
    CallOut([&] {
        for (size_t start = 0; start < line.size() && !e.errorFlag;) {
            // For a line "a", NUL, "b" the first end is 1 and the second is the line's size,
            // because min turns the npos of a failed search into that size. An empty piece is
            // skipped.
            const size_t end = std::min(line.find('\0', start), line.size());
            if (end > start) {
                // The reporter takes a non-const pointer, so it gets a copy of the piece and not
                // the line itself.
                std::string piece = line.substr(start, end - start);
                e.reporter->Print(&piece[0]);
            }
            start = end + 1;
        }
        return true;
    });
    return !e.errorFlag && InTime(at);
}

std::string Machine::ReadLine() {
    std::string line;
    // Input that is not allowed looks like input that has ended: an empty line, and OP_EOF yields
    // 1.
    if (!c.inputAllowed || c.inputEnded) {
        c.inputEnded = true;
        return line;
    }
    int ch;
    while ((ch = std::getchar()) != EOF && ch != '\n') line += static_cast<char>(ch);
    // A last line without a newline is still returned, with the end noted at once. After a last
    // line that has its newline, the end shows up at the next read, which returns "".
    if (ch == EOF) c.inputEnded = true;
    // Takes off the carriage return of a CR LF line end, one at most.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The library's string and list functions, out of the dispatch loop so that
// their code does not crowd the loop's own: each runs once per call and
// does O(n) work, so the call costs nothing that shows. more is the
// instruction after in: the OP_EXTRA that carries a third operand, if in
// has one (the loop then runs it, as an instruction that does nothing).
bool Machine::Library(const Ins& in, const Ins& more, double* n, int line) {
    // Returns false only after a report. n is the running frame's number window and stays valid
    // throughout, as none of these operations resizes the number stack.
    switch (in.op) {
        case OP_IDIV: {
            if (n[in.c] == 0) {
                Fail(4, line, "idiv(" + FormatNumber(n[in.b]) + ", 0): division by 0");
                return false;
            }
            // Rounds down and not towards zero: idiv(-7, 2) is floor(-3.5), which is -4. The plain
            // division operators report no error for 0; this one does, above.
            n[in.a] = std::floor(n[in.b] / n[in.c]);
        } break;
        case OP_LMINMAX: {
            const std::vector<double>& list = Nums(in.b);
            if (list.empty()) {
                Fail(4, line, std::string(in.x == ID_MIN ? "min" : "max") + " of an empty list");
                return false;
            }
            double best = list[0];
            if (in.x == ID_MIN) {
                // fmin and fmax pass over nan when the other value is a number, so the minimum of
                // nan and 2 is 2. The result is nan just when the list holds nothing else.
                for (double x : list) best = std::fmin(best, x);
            } else {
                for (double x : list) best = std::fmax(best, x);
            }
            n[in.a] = best;
        } break;
        case OP_FORMAT: {
            const double digits = n[in.c];
            if (!(digits >= 0 && digits <= 17 && digits == std::floor(digits))) {
                Fail(4, line,
                     "format: " + FormatNumber(digits) +
                         " is not a count of decimals (a whole number from 0 to 17)");
                return false;
            }
            SReg(in.a).Set(FormatFixed(n[in.b], static_cast<int>(digits)));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_PAD: {
            size_t width = 0;
            if (!Whole(n[in.c], width) || width > MAX_TEXT) {
                Fail(4, line, FormatNumber(n[in.c]) + " is not a width");
                return false;
            }
            const std::string& text = Str(in.b);
            // A text that is already wide enough is not cut. Its payload is shared, and when
            // source and destination are one register there is nothing to do.
            if (text.size() >= width) {
                if (in.a != in.b) SReg(in.a) = SVal(in.b);
            } else {
                if (!Grown(width, line)) return false;
                std::string padded;
                padded.reserve(width);
                // x chooses the side: 0 puts the blanks before the text, anything else after it.
                // "ab" at width 5 gets three blanks. Width counts bytes.
                if (in.x == 0) padded.append(width - text.size(), ' ');
                padded += text;
                if (in.x != 0) padded.append(width - text.size(), ' ');
                SReg(in.a).Set(std::move(padded));
            }
            Touch(in.a, CLASS_STR);
        } break;
        case OP_ORD: {
            const std::string& text = Str(in.b);
            const double at = n[in.c];
            size_t index;
            if (!IndexOk(at, text.size(), index)) {
                Fail(4, line,
                     "ord: position " + FormatNumber(at) + " of a string of " +
                         std::to_string(text.size()) + " bytes");
                return false;
            }
            // Through unsigned char, so that bytes above 127 give 128 to 255 and not negative
            // numbers, which is the range OP_CHR takes back.
            n[in.a] = static_cast<unsigned char>(text[index]);
        } break;
        case OP_CHR: {
            const double value = n[in.b];
            size_t byte;
            if (!IndexOk(value, 256, byte)) {
                Fail(4, line, "chr: " + FormatNumber(value) + " is not a byte (0 to 255)");
                return false;
            }
            SReg(in.a).Set(std::string(1, static_cast<char>(byte)));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_SFINDAT: {
            size_t start = 0;
            if (!Whole(n[more.a], start)) {
                Fail(4, line, "find: " + FormatNumber(n[more.a]) + " is not a position");
                return false;
            }
            const std::string& text = Str(in.b);
            // A start past the end finds nothing. A start exactly at the end is allowed and can
            // match an empty text there, giving the length.
            const size_t at = start > text.size() ? std::string::npos : text.find(Str(in.c), start);
            n[in.a] = at == std::string::npos ? -1 : static_cast<double>(at);
        } break;
        case OP_TRIM: {
            const std::string& text = Str(in.b);
            size_t first = 0, last = text.size();
            while (first < last && IsBlank(text[first])) ++first;
            while (last > first && IsBlank(text[last - 1])) --last;
            if (first == 0 && last == text.size()) {
                if (in.a != in.b) SReg(in.a) = SVal(in.b);
            } else {
                // Copied out before Set, since text may be the destination's own payload. A text
                // made of blanks alone ends with first equal to last and gives "".
                std::string part = text.substr(first, last - first);
                SReg(in.a).Set(std::move(part));
            }
            Touch(in.a, CLASS_STR);
        } break;
        case OP_REPLACE: {
            const std::string& text = Str(in.b);
            const std::string& from = Str(in.c);
            const std::string& to = Str(more.a);
            if (from.empty()) {
                Fail(4, line, "replace: the text to replace is empty");
                return false;
            }
            std::string result;
            if (!Replace(text, from, to, result, c.memoryBudget)) {
                Fail(4, line,
                     "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
                return false;
            }
            SReg(in.a).Set(std::move(result));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_AFFIX: {
            const std::string& text = Str(in.b);
            const std::string& part = Str(in.c);
            // x set asks for the end of the text, otherwise for its beginning. The length test
            // comes first, as the subtraction would wrap for a part longer than the text. An empty
            // part matches at either end.
            n[in.a] = part.size() <= text.size() &&
                      text.compare(in.x ? text.size() - part.size() : 0, part.size(), part) == 0;
        } break;
        case OP_REPEAT: {
            size_t times = 0;
            if (!Whole(n[in.c], times)) {
                Fail(4, line, "repeat: " + FormatNumber(n[in.c]) + " is not a count");
                return false;
            }
            const std::string& text = Str(in.b);
            // Holds the number of copies to make. It is 0 for an empty text, so that a huge count
            // of nothing does not spin the loop below.
            const size_t bytes = text.empty() ? 0 : times;
            if (bytes > 0 &&
                (bytes > MAX_TEXT / text.size() || !Grown(text.size() * times, line))) {
                // Grown may have refused the size and reported it; the message here is for the
                // MAX_TEXT case, where dividing first kept the product from overflowing.
                if (!c.engine.errorFlag)
                    Fail(4, line,
                         "repeat: " + std::to_string(times) + " copies of " +
                             std::to_string(text.size()) + " bytes are too long");
                return false;
            }
            std::string result;
            result.reserve(text.size() * bytes);
            for (size_t i = 0; i < bytes; ++i) result += text;
            SReg(in.a).Set(std::move(result));
            Touch(in.a, CLASS_STR);
        } break;
        case OP_SORT: {
            if (in.x == CLASS_NUMS) {
                // Sorts a copy, so the source list keeps its order even where another register
                // shares its payload.
                std::vector<double> sorted(Nums(in.b));
                std::stable_sort(sorted.begin(), sorted.end(), NumberBefore);
                NReg(in.a).Set(std::move(sorted));
            } else {
                std::vector<std::string> sorted(Strs(in.b));
                // Compares bytes, so "B" comes before "a". Equal strings cannot be told apart, so
                // stability does not matter here.
                std::sort(sorted.begin(), sorted.end());
                TReg(in.a).Set(std::move(sorted));
            }
            Touch(in.a, in.x);
        } break;
        case OP_REVERSE: {
            if (in.x == CLASS_STR) {
                std::string text(Str(in.b));
                // Works byte by byte; a character of several bytes comes out with its bytes
                // reversed.
                std::reverse(text.begin(), text.end());
                SReg(in.a).Set(std::move(text));
            } else if (in.x == CLASS_NUMS) {
                const std::vector<double>& list = Nums(in.b);
                NReg(in.a).Set(std::vector<double>(list.rbegin(), list.rend()));
            } else {
                const std::vector<std::string>& list = Strs(in.b);
                TReg(in.a).Set(std::vector<std::string>(list.rbegin(), list.rend()));
            }
            Touch(in.a, in.x);
        } break;
        case OP_SLICE: {
            size_t start = 0, count = 0;
            for (int i = 0; i < 2; ++i) {
                const double value = n[i == 0 ? in.c : more.a];
                if (!Whole(value, i == 0 ? start : count)) {
                    Fail(4, line, FormatNumber(value) + " is not a position or a count");
                    return false;
                }
            }
            if (in.x == CLASS_NUMS) {
                const std::vector<double>& list = Nums(in.b);
                // Both ends are clamped, so a slice past the end is short and no error. With 5
                // elements, start 3 and count 10, from is 3 and to is 3 + min(10, 2) = 5; a start
                // of 9 gives an empty list.
                const size_t from = std::min(start, list.size());
                const size_t to = from + std::min(count, list.size() - from);
                NReg(in.a).Set(std::vector<double>(list.begin() + from, list.begin() + to));
            } else {
                const std::vector<std::string>& list = Strs(in.b);
                const size_t from = std::min(start, list.size());
                const size_t to = from + std::min(count, list.size() - from);
                TReg(in.a).Set(std::vector<std::string>(list.begin() + from, list.begin() + to));
            }
            Touch(in.a, in.x);
        } break;
        case OP_INDEXOF: {
            // Stays -1 when nothing matches. A nan is not found even where the list holds one,
            // since it equals nothing.
            double found = -1;
            if (in.x == CLASS_NUMS) {
                const std::vector<double>& list = Nums(in.b);
                const double x = n[in.c];
                for (size_t i = 0; i < list.size(); ++i) {
                    if (list[i] == x) {
                        found = static_cast<double>(i);
                        break;
                    }
                }
            } else {
                const std::vector<std::string>& list = Strs(in.b);
                const std::string& x = Str(in.c);
                for (size_t i = 0; i < list.size(); ++i) {
                    if (list[i] == x) {
                        found = static_cast<double>(i);
                        break;
                    }
                }
            }
            n[in.a] = found;
        } break;
        case OP_INSERT: {
            const double at = n[in.b];
            const bool strings = in.x == CLASS_STRS;
            const size_t size = strings ? Strs(in.a).size() : Nums(in.a).size();
            size_t index;
            // The limit is size + 1, so inserting at the length itself appends.
            if (!IndexOk(at, size + 1, index)) {
                Fail(4, line, "insert at " + Describe(at, size));
                return false;
            }
            if (size + 1 > MAX_LIST_LENGTH) {
                Fail(4, line,
                     "a list holds at most " + std::to_string(MAX_LIST_LENGTH) + " elements");
                return false;
            }
            if (strings) {
                // Copied before the list is edited, because the insertion may move the list's
                // strings.
                std::string element = Str(in.c);
                if (!Grown((size + 1) * sizeof(std::string) + element.size(), line)) return false;
                std::vector<std::string>& own = TReg(in.a).Edit();
                own.insert(own.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
            } else {
                const double element = n[in.c];
                if (!Grown((size + 1) * sizeof(double), line)) return false;
                std::vector<double>& own = NReg(in.a).Edit();
                own.insert(own.begin() + static_cast<std::ptrdiff_t>(index), element);
            }
            // The third operand receives the new length.
            n[more.a] = static_cast<double>(size + 1);
            Touch(in.a, in.x);
        } break;
        case OP_REMOVE:
        case OP_POP: {
            const bool strings = in.x == CLASS_STRS;
            const size_t size = strings ? Strs(in.a).size() : Nums(in.a).size();
            const bool pop = in.op == OP_POP;
            const int dest = pop ? in.b : in.c;
            // The last element, as pop wants it. For an empty list this wraps around, but the test
            // below leaves before it is used; for remove, IndexOk replaces it.
            size_t index = size - 1;
            if (pop ? size == 0 : !IndexOk(n[in.b], size, index)) {
                Fail(4, line,
                     pop ? std::string("pop of an empty list")
                         : "remove at " + Describe(n[in.b], size));
                return false;
            }
            if (strings) {
                std::vector<std::string>& own = TReg(in.a).Edit();
                // Taken out before erase shifts the later elements down over it.
                std::string element = std::move(own[index]);
                own.erase(own.begin() + static_cast<std::ptrdiff_t>(index));
                Touch(in.a, CLASS_STRS);
                SReg(dest).Set(std::move(element));
                Touch(dest, CLASS_STR);
            } else {
                std::vector<double>& own = NReg(in.a).Edit();
                const double element = own[index];
                own.erase(own.begin() + static_cast<std::ptrdiff_t>(index));
                Touch(in.a, CLASS_NUMS);
                n[dest] = element;
            }
        } break;
        case OP_STATUS: {
            // Whether the value of main has to be an exit status is the host's choice; without
            // that setting the instruction does nothing.
            if (!c.checkExitStatus) break;
            const double status = n[in.a];
            size_t status8;
            if (!IndexOk(status, 256, status8)) {
                Fail(4, line,
                     "main returns " + FormatNumber(status) +
                         ": an exit status is a whole number from 0 to 255");
                return false;
            }
        } break;
        default:
            Fail(0, line, "unknown instruction");
            return false;
    }
    return true;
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

// Runs from pc in the top frame until the frame at index entry returns. The result is 1 for an
// ordinary end and 0 after a reported error. In the latter case frames of unfinished calls stay
// behind, and Run or RunInit removes them.
int Machine::Execute(size_t entry, int pc) {
    const FunctionCode* fc = nullptr;
    const Ins* ins = nullptr;
    double* n = nullptr;
    const double* k = code->numbers.data();
    // The running frame's windows of list registers, for the element
    // instructions of tight loops.
    NumList* lw = nullptr;
    StrList* tw = nullptr;
    // The cached pointers go stale when a stack is resized or another frame becomes the running
    // one. Any operation that can do either must come through here before it touches n, lw or tw
    // again.
    auto reload = [&] {
        const Frame& f = frames.back();
        fc = f.code;
        ins = fc->code.data();
        n = nums.data() + f.base[CLASS_NUM];
        lw = numLists.data() + f.base[CLASS_NUMS];
        tw = strLists.data() + f.base[CLASS_STRS];
    };
    reload();
    const Ins* ip = ins + pc;
    // Counted from this run's own entry frame. With entry 0 and a limit of 3, calls pass while
    // there are 1, 2 or 3 frames and fail at 4, so three calls can nest below the entry function.
    const size_t depthLimit = entry + static_cast<size_t>(c.maxCallDepth);
// ip already points past the instruction being executed, hence the - 1. It holds only until an
// operation changes ip.
#define QN_LINE (fc->lines[ip - ins - 1])
    const OutOfMemoryLine noteLine([&] { return ip > ins ? QN_LINE : -1; });
// Avoids looking up frames.back() for each element access, at the price of depending on a current
// lw.
#define QN_NUMS(operand)                                                           \
    (OperandSpace(operand) == SPACE_GLOBAL ? globalNumLists[OperandIndex(operand)] \
                                           : lw[OperandIndex(operand)])
#define QN_STRS(operand)                                                           \
    (OperandSpace(operand) == SPACE_GLOBAL ? globalStrLists[OperandIndex(operand)] \
                                           : tw[OperandIndex(operand)])
// For use where a return of 0 is right and no pointer taken from n or a register is needed
// afterwards, since the poll may move the stacks.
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
// Only a jump backwards ticks, because a loop needs one to repeat. The tick comes before ip
// changes, so that a report names the line of the jump. The target stays valid across a poll, as
// it points into code and not into a stack.
#define QN_JUMP(target)                 \
    do {                                \
        const Ins* to = ins + (target); \
        if (to < ip) QN_TICK();         \
        ip = to;                        \
    } while (0)
    const Ins* in = nullptr;
#ifdef QN_THREADED
#define QN_LABEL(op) &&L_##op,
    // Indexed by opcode, so the list QN_OPS must stand in the order of the opcodes themselves. The
    // assertion below checks the length alone, not the order.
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
// In this form the macro leaves the nearest switch or loop, so it must stand directly in the
// dispatch switch and not within an inner switch or loop of an operation.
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
                // Read from the engine's variable each time, so a change by host code is seen
                // without any sync. A variable of another type reads as 0.
                const QN_Variable& v = *numGlobals[in->b];
                n[in->a] = v.type == VAR_NUMBER ? v.numValue : 0;
            }
            QN_NEXT();
            QN_CASE(OP_SETG) {
                QN_Variable& v = *numGlobals[in->a];
                // A host may have left a string or list in the variable; Clear releases it before
                // the type changes.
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
                // The opcodes from OP_ADD to OP_NE must be consecutive and in Apply's order:
                // OP_POW lies 5 after OP_ADD and so reaches case 5.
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
            // A nan is not equal to 0, so it counts as true: its negation is 0, and OP_TRUTH below
            // turns it into 1.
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
                // x is the outcome that takes the jump, so x 0 jumps when the comparison fails.
                // That is not the same as the opposite comparison: with a nan operand, not less
                // jumps, while greater or equal would not.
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
                // Copies the handle and not the text; the payload is shared until one side is
                // written.
                if (in->a != in->b) SReg(in->a) = SVal(in->b);
                Touch(in->a, CLASS_STR);
            }
            QN_NEXT();
            QN_CASE(OP_SMOVE) {
                // For a source whose value is no longer needed: its payload goes to the
                // destination without a copy.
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
                // Measured before the destination changes, because either operand may be the
                // destination's own text.
                const size_t work = left.size() + right.size();
                if (!Grown(work, QN_LINE)) return 0;
                Text& dest = SReg(in->a);
                if (in->a == in->b) {
                    // The case s = s + x: appending to the text in place spares a loop that builds
                    // a string from copying it all at each turn.
                    dest.Edit().append(right);
                } else if (in->a == in->c) {
                    // The destination is also the right operand, so the result is complete before
                    // it replaces that text.
                    dest.Set(left + right);
                } else {
                    // Neither operand is the destination, so a payload of
                    // the destination's own is no operand's either.
                    std::string& out = dest.Fresh();
                    out.assign(left);
                    out.append(right);
                }
                Touch(in->a, CLASS_STR);
                // Comes last, since a poll may move the registers that left, right and dest refer
                // to. A result of 1 MiB costs 256 extra steps, one per 4 KiB.
                QN_CHARGE(work);
            }
            QN_NEXT();
            QN_CASE(OP_SAPPEND) {
                Text& dest = SReg(in->a);
                const std::string& tail = Str(in->b);
                const size_t work = tail.size();
                if (!Grown(dest.Get().size() + tail.size(), QN_LINE)) return 0;
                if (in->a == in->b) {
                    std::string& own = dest.Edit();
                    // Doubling a string appends a copy of it, so the source does not move while
                    // the text grows.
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
                if (!ReadNumber(text.c_str(), text.size(), true, value) &&
                    !ReadSpecial(text, value)) {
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
                // compare promises no more than a sign, so the result is reduced to -1, 0 or 1.
                n[in->a] = order < 0 ? -1 : order > 0 ? 1 : 0;
            }
            QN_NEXT();
            QN_CASE(OP_SFIND) {
                const std::string& text = Str(in->b);
                const size_t at = text.find(Str(in->c));
                n[in->a] = at == std::string::npos ? -1 : static_cast<double>(at);
                // Charged by how far the search went: the whole text when nothing was found,
                // otherwise the position of the match.
                QN_CHARGE(at == std::string::npos ? text.size() : at);
            }
            QN_NEXT();
            QN_CASE(OP_SUBSTR) {
                size_t start = 0, count = 0;
                for (int i = 0; i < 2; ++i) {
                    // Start and count sit in two neighbouring registers, c and c + 1, so the
                    // compiled code has to place them side by side.
                    if (!Whole(n[in->c + i], i == 0 ? start : count)) {
                        Fail(4, QN_LINE,
                             FormatNumber(n[in->c + i]) + " is not a position or a count");
                        return 0;
                    }
                }
                const std::string& text = Str(in->b);
                // A start at or past the end gives "", and substr cuts a count that is too long:
                // start 3 and count 10 on "hello" give "lo".
                std::string part = start < text.size() ? text.substr(start, count) : std::string();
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
                    // toupper and tolower are undefined for negative values other than EOF, which
                    // a plain char above 127 can be.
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
                if (!Grown(work + parts.size() * sizeof(std::string), QN_LINE)) return 0;
                TReg(in->a).Set(std::move(parts));
                Touch(in->a, CLASS_STRS);
                QN_CHARGE(work + parts.size() * sizeof(std::string));
            }
            QN_NEXT();
            QN_CASE(OP_JOIN) {
                const std::vector<std::string>& parts = Strs(in->b);
                const std::string& separator = Str(in->c);
                std::string text;
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (i) text += separator;
                    text += parts[i];
                    // Checked after each part, so an oversized result is given up early and not
                    // first built in full.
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
            // Becomes 1 after a read has met the end, not as soon as the last line has been taken.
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
                // The length after the push is measured, before Edit, which may have to copy a
                // shared payload.
                if (!Grown((list.Get().size() + 1) * sizeof(double), QN_LINE)) return 0;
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
                if (!IndexOk(at, list.size(), index)) {
                    Fail(4, QN_LINE, Describe(at, list.size()));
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
                // A write may name an index beyond the end, so the bound is the greatest length
                // and not the present one.
                if (!IndexOk(at, MAX_LIST_LENGTH, index)) {
                    Fail(4, QN_LINE, Describe(at, size));
                    return 0;
                }
                if (index >= size && !Grown((index + 1) * sizeof(double), QN_LINE)) return 0;
                std::vector<double>& own = list.Edit();
                // Fills the gap: writing index 5 of a list of 2 makes 6 elements, with 0 at
                // indices 2 to 4.
                if (index >= size) own.resize(index + 1, 0.0);
                own[index] = n[in->c];
                Touch(in->a, CLASS_NUMS);
            }
            QN_NEXT();
            QN_CASE(OP_VEC) {
                // x packs three things: bit 16 for a list on the left, bit 32 for one on the
                // right, and Apply's operator in the low four bits. At least one list bit must be
                // set, as the length of the result comes from a list.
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
                const size_t work = (left ? left->size() : right->size()) * sizeof(double);
                if (!Grown(work, QN_LINE)) return 0;
                NumList& dest = NReg(in->a);
                // In place only while no other register shares the payload. For v = v + v both
                // sides are the same vector, which works because element i is read before it is
                // written and is not read again.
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
                    Fail(4, QN_LINE, Describe(at, list.size()));
                    return 0;
                }
                // Copied out of the list before the destination is written, so the list and the
                // register do not share the text.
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
                    Fail(4, QN_LINE, Describe(at, size));
                    return 0;
                }
                if (index >= size && !Grown((index + 1) * sizeof(std::string), QN_LINE)) return 0;
                // Taken before Edit and the resize, so the new element does not depend on the list
                // staying where it is.
                std::string element = Str(in->c);
                std::vector<std::string>& own = list.Edit();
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
                    // For an append in place the existing elements count by their slots alone, so
                    // that the measure need not walk all their texts at each append.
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
                        // A copy, because in t = t + t the right side is the list being grown, and
                        // inserting a vector's own range into itself is not allowed.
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
                // Checked before the frame is made, so a runaway recursion ends in a report and
                // not in exhausted memory.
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
                        // The resize moved the caller's window, and the arguments below are read
                        // through n.
                        n = nums.data() + frames.back().base[CLASS_NUM];
                    }
                    double* callee = nums.data() + base;
                    // Parameters come first among the locals; the rest start at 0.
                    const int count = static_cast<int>(site.args.size());
                    const Arg* args = site.args.data();
                    // Relies on the parameters being registers 0 to count - 1, in argument order.
                    // Locals from count upwards get their starting 0; temporaries are left as they
                    // are.
                    for (int i = count; i < f.locals[CLASS_NUM]; ++i) callee[i] = 0;
                    for (int i = 0; i < count; ++i) callee[i] = n[args[i].operand];
                    frames.emplace_back(&f, site.target, static_cast<int>(ip - ins),
                                        static_cast<int>(base), top[1], top[2], top[3],
                                        site.result);
                    // Only the number stack moves. lw and tw keep their old values, so a numeric
                    // function must not use list registers of its own.
                    top[CLASS_NUM] = static_cast<int>(end);
                    fc = &f;
                    ins = f.code.data();
                    n = callee;
                } else {
                    // ip already points at the instruction after the call, so its offset is the
                    // place to return to.
                    Push(site.target, static_cast<int>(ip - ins), site.result, &site);
                    reload();
                }
                ip = ins;
            }
            QN_NEXT();
            QN_CASE(OP_RET) QN_CASE(OP_RETZERO) {
                const bool entryFrame = frames.size() - 1 == entry;
                const Frame& callee = frames.back();
                // Read now: the frame that holds it is popped before it is used.
                const int back = callee.returnPc;
                if (!entryFrame && in->op == OP_RET && static_cast<int16_t>(in->x) == CLASS_NUM &&
                    (callee.result.cls == CLASS_NUM || callee.result.cls == CLASS_NONE)) {
                    // A number back to a number register: the short path.
                    const double value = n[in->a];
                    const int wantClass = callee.result.cls;
                    const int wantReg = callee.result.operand;
                    // Done before the pop, as callee refers to the frame that the pop removes.
                    for (int i = 0; i < CLASS_COUNT; ++i) top[i] = callee.base[i];
                    frames.pop_back();
                    const Frame& caller = frames.back();
                    fc = caller.code;
                    ins = fc->code.data();
                    n = nums.data() + caller.base[CLASS_NUM];
                    lw = numLists.data() + caller.base[CLASS_NUMS];
                    tw = strLists.data() + caller.base[CLASS_STRS];
                    if (wantClass == CLASS_NUM) n[wantReg] = value;
                    ip = ins + back;
                    QN_NEXT();
                }
                Return(*in, in->op == OP_RETZERO);
                // The entry frame's value is in the result members by now, and there is no caller
                // in this loop to go on with.
                if (entryFrame) return 1;
                reload();
                ip = ins + back;
            }
            QN_NEXT();
            QN_CASE(OP_PLUGIN) {
                // No reload follows, because a plug-in call does not go through CallOut and so
                // cannot resize the stacks.
                if (!PluginCall(code->sites[in->a], QN_LINE)) return 0;
            }
            QN_NEXT();
            QN_CASE(OP_NATIVE) QN_CASE(OP_FOREIGN) {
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
                // A stop mark ends this run as a success, from whatever depth of calls the
                // statement was reached.
                if (stop) return 1;
                if (jump != in->a) {
                    const Function& f = c.functions[frames.back().function];
                    // A target outside the function's statements has no code in this frame, so the
                    // run ends there without an error.
                    if (jump < f.head || jump > f.close) return 1;
                    // Turns a statement number into an instruction offset, counted from the
                    // function's head. A jump backwards ticks like any loop.
                    QN_JUMP(fc->statementPc[jump - f.head]);
                }
            }
            QN_NEXT();
            QN_CASE(OP_PRINT) {
                if (!Print(code->sites[in->a], QN_LINE, in->x != 0)) return 0;
                reload();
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
#undef QN_CHARGE
#undef QN_LINE
#undef QN_NUMS
#undef QN_STRS
}

#ifdef QN_THREADED
#pragma GCC diagnostic pop
#undef QN_THREADED
#endif

bool Machine::StartRun() {
    code = c.code.get();
    if (!code) return false;
    // Only the outermost run resets the counters and clocks. A run started from host code inside
    // another one goes on spending the same steps and the same time.
    if (depth == 0) {
        c.interrupt.store(false, std::memory_order_relaxed);
        steps = 0;
        const long long budget = c.statementBudget;
        // One more than the budget, as in Poll, so that a small budget is noticed at its first
        // excess step.
        slice =
            budget > 0 ? static_cast<int>(std::min<long long>(POLL_EVERY, budget + 1)) : POLL_EVERY;
        ticks = slice;
        // The clocks are read only when they are needed: a host that calls
        // a short function a million times pays nothing for them.
        if (c.timeLimit > 0) started = std::chrono::steady_clock::now();
        lastPoll = -1;
        frames.clear();
        // Room for ordinary call depths, so that the first calls need no reallocation of the
        // frames.
        if (frames.capacity() < 64) frames.reserve(64);
        for (int& t : top) t = 0;
    }
    return true;
}

// May be entered again from host code while an outer run is waiting. It works above the outer
// run's frames, and puts back frames and tops whatever happened.
int Machine::Run(int function, int pc, const QN_Variable* args, int count, QN_Variable* result) {
    if (!StartRun()) return c.Fail(0, -1, "the program is not compiled");
    const size_t entry = frames.size();
    // After a failure unfinished frames have not given back their windows, so the tops cannot be
    // derived from the last return and are saved.
    int saved[CLASS_COUNT];
    std::copy(std::begin(top), std::end(top), saved);
    int ok = 0;
    ++depth;
    // The engine refuses to load another program under a running one.
    c.engine.EnterRun();
    try {
        Adopt();
        SyncIn();
        // Pushed without a site, since the arguments come from the host as variables. The
        // parameters start at their zero values, so arguments the host leaves out read as 0, "" or
        // an empty list.
        Push(function, -1, Arg{CLASS_NONE, 0, false}, nullptr);
        const FunctionCode& f = code->functions[function];
        // Surplus arguments are ignored. FromVariable writes through the running frame, which is
        // the new one by now; it wants a bare register for a number and a packed operand for the
        // other classes.
        for (int i = 0; i < count && i < static_cast<int>(f.paramRegs.size()); ++i)
            FromVariable(args[i],
                         Arg{f.paramClasses[i],
                             f.paramClasses[i] == CLASS_NUM ? f.paramRegs[i]
                                                            : Operand(f.paramRegs[i], SPACE_LOCAL),
                             false});
        // A run can end without a return, for instance at a stop mark. The host then gets an empty
        // variable and not the class of an earlier result.
        resultClass = CLASS_NONE;
        ok = Execute(entry, pc);
        // Done after a failed run as well, so that what the script wrote to its globals before the
        // error reaches the engine's variables.
        SyncOut();
        if (ok && result) {
            ToVariable(resultClass, *result, resultNum, resultStr.Get(), resultNums.Get(),
                       resultStrs.Get());
        }
    } catch (const std::bad_alloc&) {
        Fail(4, TakeOutOfMemoryLine(), "out of memory");
        ok = 0;
    }
    // Releases the payload, which could otherwise stay in memory until the next run.
    resultStr.Clear();
    resultNums.Clear();
    resultStrs.Clear();
    c.engine.LeaveRun();
    --depth;
    // Removes what an error or a stop mark left above the entry; after an ordinary return there is
    // nothing to erase.
    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(entry), frames.end());
    std::copy(saved, saved + CLASS_COUNT, top);
    // SyncOut or an error inside a nested call may have set the flag although the loop itself
    // ended well.
    return ok && !c.engine.errorFlag;
}

// Runs the code of the global initialisers, as function -1, with no arguments and no result. It
// belongs outside any other run: it takes its own frame to be number 0 and clears frames and tops
// at the end.
int Machine::RunInit() {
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
        Fail(4, TakeOutOfMemoryLine(), "out of memory");
        ok = 0;
    }
    --depth;
    frames.clear();
    for (int& t : top) t = 0;
    return ok && !c.engine.errorFlag;
}

}  // namespace qnstd
