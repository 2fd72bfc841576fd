// What the machine's source files share (Machine.cpp, Globals.cpp,
// Limits.cpp, HostCalls.cpp, Library.cpp): the bounds of lists and indices,
// and the one way out to code that may re-enter the engine.
#ifndef QN_STD_MACHINE_INTERNAL_H
#define QN_STD_MACHINE_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "Machine.h"
#include "Numbers.h"
#include "QN_PointerView.h"

namespace qnstd {

// The host's controls are looked at once per this many back jumps and calls.
inline constexpr int POLL_EVERY = 1024;
// A write may grow a list this far and no further: a stray huge index is a
// report, not an allocation that takes the host down.
inline constexpr size_t MAX_LIST_LENGTH = 16777216;

// The report of an index outside a list.
inline std::string Describe(double index, size_t count) {
    return "index " + FormatNumber(index) + " of a list of " + std::to_string(count);
}

// A valid element index of a list of limit elements (or, for a write, of
// the first elements past its end): a whole number, 0 <= at < limit. Two
// compares and a conversion, with no call of floor.
inline bool IndexOk(double at, size_t limit, size_t& index) {
    if (!(at >= 0 && at < static_cast<double>(limit))) return false;
    index = static_cast<size_t>(at);
    return static_cast<double>(index) == at;
}

// A count or position argument: a whole number at least 0.
inline bool Whole(double value, size_t& out) {
    if (!(value >= 0) || value != std::floor(value) || value > 1e15) return false;
    out = static_cast<size_t>(value);
    return true;
}

// Lists of the engine's kind, made whole or not at all: a failed allocation
// inside them becomes the run's "out of memory", never a shorter list.
QN_ListMath* MakeNumList(const std::vector<double>& values);
QN_List* MakeStrList(const std::vector<std::string>& values);

// Every way out to code that may re-enter the engine (host functions,
// plug-ins, other blocks, print's sink, the terminator) goes through here:
// the engine's variables are current before the call, and what the call
// changed is read back after it. The caller reloads its cached pointers,
// since a nested run may have grown the machine's stacks.
template <typename Call>
bool Machine::CallOut(Call&& call) {
    SyncOut();
    const bool ok = call();
    SyncIn();
    return ok;
}

}  // namespace qnstd

#endif
