// Running out of memory, as the engine reports it: error 4 ("Out of
// range") with the text "out of memory", once, after which the engine is
// stopped like after any report. Every operation that hosts and blocks call
// turns a std::bad_alloc from inside into that report and its own failure
// value, so none leaves the library. Internal to the engine.
#ifndef QN_OUT_OF_MEMORY_H
#define QN_OUT_OF_MEMORY_H

#include <new>

#include "QN_Errors.h"
#include "QN_Script.h"

struct QN_OutOfMemory {
    static constexpr int CODE = QN_ERR_OUT_OF_RANGE;
    static constexpr const char* TEXT = "out of memory";
    // Values of the engine's outOfMemory member.
    enum { NONE = 0, PENDING = 1, REPORTED = 2 };

    // Reports at line, unless the engine is stopped already: the failure
    // that stopped it has been reported, and one failure is one report.
    static void Report(QN_Script& engine, int line);

    // True when the engine is stopped. A constructor that ran out of memory
    // could not report it (the host had no reporter installed yet): the
    // first call that asks here makes that report.
    static bool Stopped(QN_Script& engine);

    // True once running out of memory has stopped the engine, so that an
    // operation that would add a report of its own after a failure inside
    // it (an unclosed parenthesis, say) leaves it at the one.
    static bool Reported(const QN_Script& engine);
};

// Runs body; a std::bad_alloc from it becomes the report at line and the
// failure value.
template <typename Result, typename Body>
Result GuardMemory(QN_Script& engine, int line, Result failure, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        QN_OutOfMemory::Report(engine, line);
        return failure;
    }
}

// The same for operations without a result.
template <typename Body>
void GuardMemory(QN_Script& engine, int line, Body&& body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        QN_OutOfMemory::Report(engine, line);
    }
}

#endif
