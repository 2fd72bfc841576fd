// qn: the command-line host of QN Script. Runs, checks and dumps program
// files with the standard blocks, or offers an interactive prompt.
#include <cstdio>
#include <string>

#include "Lsp.h"
#include "Options.h"
#include "Program.h"
#include "QnSystem.h"
#include "Repl.h"
#include "WorkingFiles.h"

namespace {

// Output to a terminal is line-buffered, so it shows as it is printed;
// output to a file or a pipe is buffered in large blocks, for speed. Every
// exit path flushes it.
void SetUpOutput() {
    static char buffer[1 << 16];
    if (qn_sys::IsTerminal(stdout))
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    else
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

// A write that failed (a full disk, a closed pipe) must not end in success.
int FlushOutput(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("qn: error writing standard output\n", stderr);
        if (status == qn_tool::EXIT_OK) return 74;  // EX_IOERR
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qn_tool;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, qn_sys::IsTerminal(stdin), options, error)) {
        std::fprintf(stderr, "qn: %s\nTry 'qn --help' for more information.\n", error.c_str());
        return EXIT_USAGE;
    }
    SetUpOutput();
    if (options.command == Command::HELP) {
        std::fputs(UsageText(), stdout);
        return FlushOutput(EXIT_OK);
    }
    if (options.command == Command::VERSION) {
        std::fputs(VersionText(), stdout);
        return FlushOutput(EXIT_OK);
    }
    qn_sys::WatchInterrupts(&RemovePrivateDirectory);
    if (options.command == Command::LSP) return FlushOutput(RunLsp(options));
    const int status = options.command == Command::REPL ? RunRepl(options) : RunProgram(options);
    return FlushOutput(status);
}
