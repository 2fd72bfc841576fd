// Options: the qn command line, read into one structure, and the usage text
// that --help prints (docs/qn.1 says the same).
#ifndef QN_TOOL_OPTIONS_H
#define QN_TOOL_OPTIONS_H

#include <string>
#include <vector>

#include "Console.h"

namespace qn_tool {

// Exit statuses, as sysexits.h numbers them.
enum ExitStatus {
    EXIT_OK = 0,
    EXIT_USAGE = 64,         // bad command line
    EXIT_LOAD_FAILED = 65,   // the program did not load
    EXIT_NO_INPUT = 66,      // the file is missing or unreadable
    EXIT_RUNTIME = 70,       // the program failed while it ran
    EXIT_CANNOT_CREATE = 73  // the working directory could not be made
};

enum class Command { RUN, CHECK, DUMP, REPL, LSP, HELP, VERSION };

struct Options {
    Command command = Command::RUN;
    std::string file;  // "-" for standard input
    std::string entry = "main";
    std::vector<std::string> arguments;  // after "--", for the script
    ErrorFormat errorFormat = ErrorFormat::GCC;
    std::string keepDirectory;  // --keep-working-files DIR, "" for none
};

// Reads argv into options. Returns false after writing the reason to error.
// stdinIsTerminal decides what a bare "qn" means.
bool ParseOptions(int argc, char** argv, bool stdinIsTerminal, Options& options,
                  std::string& error);

const char* UsageText();
const char* VersionText();

}  // namespace qn_tool

#endif
