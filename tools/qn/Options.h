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
    EXIT_USAGE = 64,          // bad command line
    EXIT_LOAD_FAILED = 65,    // the program did not load
    EXIT_NO_INPUT = 66,       // the file is missing or unreadable
    EXIT_RUNTIME = 70,        // the program failed while it ran
    EXIT_CANNOT_CREATE = 73,  // the working directory could not be made
    EXIT_IO_ERROR = 74        // standard output could not be written
};

enum class Command { RUN, CHECK, DUMP, REPL, LSP, HELP, VERSION };

struct Options {
    Command command = Command::RUN;
    std::string file;  // "-" for standard input
    std::string code;  // -e CODE: the body of main; file is then ""
    bool codeGiven = false;
    std::string entry = "main";
    std::vector<std::string> arguments;  // after the program (and "--"), for the script
    ErrorFormat errorFormat = ErrorFormat::GCC;
    std::string keepDirectory;  // --keep-working-files DIR, "" for none
    bool dumpCode = false;      // dump --code: the compiled form, not the syntax trees
};

// Reads argv into options. Returns false after writing the reason to error.
// stdinIsTerminal decides what a bare "qn" means.
bool ParseOptions(int argc, char** argv, bool stdinIsTerminal, Options& options,
                  std::string& error);

// The --error-format that argv asks for, read without parsing the rest:
// for the report of a command line that did not parse.
ErrorFormat RequestedErrorFormat(int argc, char** argv);

const char* UsageText();
const char* VersionText();

}  // namespace qn_tool

#endif
