// Differ.h: runs one program through the engine (qn::Engine in-process, or
// the qn command) and through the reference, compares what each printed and
// how each ended, and shrinks a disagreeing program line by line.
#ifndef QN_TEST_DIFFER_H
#define QN_TEST_DIFFER_H

#include <string>
#include <vector>

#include "Reference.h"

namespace qndiff {

// How a run ended: printed text, then ok, a load error or a runtime error.
struct Ending {
    enum Phase { OK, LOAD, RUN } phase = OK;
    int code = 0;
    std::string output;
    std::string errors;  // what eprint wrote (in-process only)
    std::string detail;
};

struct Setup {
    int maxCallDepth = 60;
    std::string workingDirectory;                    // the engine's working files
    std::string qnCommand;                           // for RunCommand: the qn binary
    std::vector<std::string> arguments{"x", "y z"};  // after "--" (the qn command)
    std::string input = "first\nsecond";             // standard input (the qn command)
};

// The host functions both sides offer: hget() and hset(x) read and write
// the global num hg, hcat(s) appends to the global str hs and gives it,
// hfail(x) gives 2x and fails for a negative x; hcat fails past 100000 bytes.
std::vector<qnref::HostFunction> ReferenceHosts();

Ending RunEngine(const std::string& program, const Setup& setup);
// Through `qn run FILE -- arguments` with the input (no host functions).
Ending RunCommand(const std::string& program, const Setup& setup);
// hosts: the in-process setup (host functions, no input); else the qn command's.
Ending RunReference(const std::string& program, const Setup& setup, bool hosts);

std::string Describe(const Ending& e);
bool Same(const Ending& a, const Ending& b);

// Removes lines (a block with its opening line) while the two still
// disagree and each ends as it did (the same phase and code).
std::string Minimise(const std::string& program, const Setup& setup, const Ending& engine,
                     const Ending& reference);

}  // namespace qndiff

#endif
