// Generator.h: random well-typed programs of the standard language, the same
// text for the same seed on every platform, leaning on what a compiled form
// gets wrong: repeated calls, evaluation order, copies and side effects.
#ifndef QN_TEST_GENERATOR_H
#define QN_TEST_GENERATOR_H

#include <cstdint>
#include <string>

namespace qndiff {

struct GeneratorOptions {
    bool hostFunctions = true;     // hget, hset, hcat, hfail (the tester registers them)
    bool scriptArguments = false;  // argc() and argv() (programs for the qn command)
    int maxCallDepth = 60;         // the bound the run uses, so recursion reaches it now and then
};

// One program: globals, a few functions and main, one statement a line.
std::string Generate(uint64_t seed, const GeneratorOptions& options);

}  // namespace qndiff

#endif
