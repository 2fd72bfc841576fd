// The host's controls as the machine keeps them: the interrupt, the time
// limit, the statement budget and the terminator (looked at through a
// counter, Poll), and the memory budget over what the registers hold.
#include <chrono>
#include <string>
#include <vector>

#include "MachineInternal.h"

namespace qnstd {

// The interrupt and the time limit, also looked at whenever host code
// returns, since one host call may take longer than a thousand loop turns.
bool Machine::InTime(int line) {
    if (c.interrupt.load(std::memory_order_relaxed)) {
        Fail(QN_ERR_USER_BREAK, line, "interrupted");
        return false;
    }
    if (c.timeLimit > 0) {
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;
        if (ran.count() >= c.timeLimit) {
            Fail(QN_ERR_USER_BREAK, line,
                 "time limit of " + FormatNumber(c.timeLimit) + " s exceeded");
            return false;
        }
    }
    return true;
}

bool Machine::Poll(int line) {
    // Work charged beyond the slice (Charge) left ticks below 0.
    steps += slice - std::min(ticks, 0);
    const long long budget = c.statementBudget;
    if (budget > 0 && steps > budget) {
        Fail(QN_ERR_USER_BREAK, line, "step budget of " + std::to_string(budget) + " exhausted");
        return false;
    }
    if (!InTime(line)) return false;
    if (c.memoryBudget > 0 && static_cast<long long>(HeldBytes()) > c.memoryBudget) {
        Fail(QN_ERR_OUT_OF_RANGE, line,
             "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
        return false;
    }
    // The terminator on the executor's schedule: once 3 seconds have passed
    // since the run's first poll.
    const long long now = QN_Platform::CurrentTime();
    if (lastPoll < 0) lastPoll = now;
    if (now - lastPoll > 3) {
        lastPoll = now;
        QN_Script& e = c.engine;
        if (e.terminator && CallOut([&] { return e.terminator->Terminate() != 0; })) {
            Fail(QN_ERR_USER_BREAK, line, "");
            return false;
        }
    }
    slice = budget > 0 ? static_cast<int>(std::min<long long>(POLL_EVERY, budget - steps + 1))
                       : POLL_EVERY;
    if (slice < 1) slice = 1;
    ticks = slice;
    return !c.engine.errorFlag;
}

bool Machine::Grown(size_t bytes, int line) {
    if (c.memoryBudget <= 0 || static_cast<long long>(bytes) <= c.memoryBudget) return true;
    Fail(QN_ERR_OUT_OF_RANGE, line,
         "memory budget of " + std::to_string(c.memoryBudget) + " bytes exceeded");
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
    if (!c.engine.errorFlag) c.Fail(error, line, text);
}

}  // namespace qnstd
