// The façade example: a host function and a host value for the script, a
// run of main, a global read back, and errors as file:line: message.
// Usage: qn_facade_example [program.qn]   (default: examples/facade.qn)
#include <chrono>
#include <cstdio>

#include "qn/qn.hpp"

int main(int argc, char** argv) {
    qn::Engine engine;  // standard blocks, sandboxed: #plugin "libqnmath.so" only
    engine.Function("host_time", [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    });
    engine.Declare("greeting", "Hello");
    qn::Status status = engine.Load(argc > 1 ? argv[1] : QN_EXAMPLES_DIR "/facade.qn");
    if (status) status = engine.Run("main");
    for (const qn::Diagnostic& d : status.diagnostics)
        std::fprintf(stderr, "%s\n", d.ToString().c_str());
    if (!status) return 1;
    std::printf("count = %g\n", engine.Get<double>("count").value_or(0));
    return 0;
}
