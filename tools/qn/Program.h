// Program: qn run, check and dump: one engine with the standard blocks loads
// one program file, and run then calls its entry function.
#ifndef QN_TOOL_PROGRAM_H
#define QN_TOOL_PROGRAM_H

#include <atomic>
#include <cstddef>
#include <string>

#include "Options.h"

class QN_Script;

namespace qn_tool {

// The most qn reads of a main program that is not a regular file (standard
// input, a pipe, "<(...)"): 64 MiB.
constexpr size_t PROGRAM_TEXT_LIMIT = size_t(64) << 20;

// Runs options.command (RUN, CHECK or DUMP) and returns the exit status.
int RunProgram(const Options& options);

// Makes engine's stop flag the target of Ctrl-C for as long as it lives; it
// must die before the engine does.
class InterruptScope {
public:
    explicit InterruptScope(QN_Script& engine);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// Whether file can be read as a program; the reason when it cannot.
bool CanReadProgram(const std::string& file, std::string& reason);

}  // namespace qn_tool

#endif
