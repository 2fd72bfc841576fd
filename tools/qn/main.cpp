// qn: the command-line host of QN Script. Runs, checks and dumps program
// files with the standard blocks, or offers an interactive prompt.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Console.h"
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

// A write that failed (a full disk, a closed pipe) must not end in success:
// one that failed while the script ran stopped it, and is 74 whatever came
// after; one that fails in the last flush turns a success into 74.
int FlushOutput(int status, qn_tool::ErrorFormat format) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    int reason = qn_tool::OutputError();
    if (reason == 0 && !flushed) reason = errno ? errno : EIO;
    if (reason == 0) return status;
    // Ending by a signal (SIGPIPE) says it all.
    if (qn_sys::PendingSignal() == 0)
        qn_tool::Complain(format,
                          std::string("error writing standard output: ") + std::strerror(reason));
    return qn_tool::OutputError() != 0 || status == qn_tool::EXIT_OK ? qn_tool::EXIT_IO_ERROR
                                                                     : status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qn_tool;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, qn_sys::IsTerminal(stdin), options, error)) {
        Complain(RequestedErrorFormat(argc, argv), error, "Try 'qn --help' for more information.");
        return EXIT_USAGE;
    }
    SetUpOutput();
    if (options.command == Command::HELP) {
        std::fputs(UsageText(), stdout);
        return FlushOutput(EXIT_OK, options.errorFormat);
    }
    if (options.command == Command::VERSION) {
        std::fputs(VersionText(), stdout);
        return FlushOutput(EXIT_OK, options.errorFormat);
    }
    qn_sys::WatchInterrupts(&RemovePrivateDirectory);
    if (options.command == Command::LSP) return FlushOutput(RunLsp(options), options.errorFormat);
    const int status = options.command == Command::REPL ? RunRepl(options) : RunProgram(options);
    const int final = FlushOutput(status, options.errorFormat);
    // A signal that asked qn to end ends it, now that the output is out and
    // the working directory gone: the shell sees the signal.
    if (const int signal = qn_sys::PendingSignal()) {
        RemovePrivateDirectory();
        std::fflush(stderr);
        qn_sys::EndBySignal(signal);
    }
    return final;
}
