// qn_run: the WebAssembly engine under Node.js, as `qn run FILE` runs a
// program natively: print() to standard output, each report to standard
// error as "file:line: message: detail". Exit status 0 when the run ended
// well, 65 when the load failed, 70 when the run stopped with a report,
// 64 for a wrong command line. The language benchmark runs it side by side
// with the native qn (bench/lang/run.py --wasm).
#include <cstdio>
#include <string>
#include <string_view>

#include "qn/qn.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qn_run FILE\n");
        return 64;
    }
    qn::Options options;
    options.output = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    };
    options.diagnostics = [](const qn::Diagnostic& d) {
        std::fprintf(stderr, "%s\n", d.ToString().c_str());
    };
    // As the qn command: any library the module has, readline() from standard input.
    options.sandbox.allowAllLibraries = true;
    options.sandbox.allowInput = true;
    qn::Engine engine(std::move(options));
    if (!engine.Load(argv[1])) return 65;
    const bool ran = engine.Run("main").Ok();
    std::fflush(stdout);
    return ran ? 0 : 70;
}
