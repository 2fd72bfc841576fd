// Options: the command line of qn. Options stand before the program (FILE
// or -e CODE); for run, every word after the program belongs to the script
// (a "--" right after it is dropped), so that "#!/usr/bin/env qn" scripts
// take their own options. check and dump read options after FILE too.
#include "Options.h"

#include <cstring>

namespace qn_tool {

namespace {

// Turns the argument vector into an Options value in a single left-to-right pass, then checks the
// result as a whole. ParseOptions resets the caller's Options and hands it to a Parser, whose Run
// sends each word to Option or Positional. Those two reject what is wrong by itself or comes too
// late, while Finish judges combinations, since an option may stand before the command it belongs
// to. A failure is a false return with the reason in the shared error string. RequestedErrorFormat
// makes a separate, lenient scan that needs no successful parse.
const char USAGE[] =
    "Usage: qn [OPTIONS] FILE [--] [ARG...]\n"
    "       qn [OPTIONS] -e CODE [--] [ARG...]\n"
    "       qn run [OPTIONS] FILE [--] [ARG...]\n"
    "       qn check [OPTIONS] FILE\n"
    "       qn dump [--code] [OPTIONS] FILE\n"
    "       qn repl [OPTIONS]\n"
    "       qn lsp\n"
    "       qn --help | --version\n"
    "\n"
    "Runs QN Script programs with the standard blocks.\n"
    "\n"
    "Commands:\n"
    "  run FILE      load FILE and run its entry function (the default command)\n"
    "  check FILE    load FILE and check it; nothing runs\n"
    "  dump FILE     load FILE and print its syntax trees; with --code, the\n"
    "                compiled form of each function instead\n"
    "  repl          interactive prompt (also a bare qn on a terminal)\n"
    "  lsp           language server for editors on standard input and output\n"
    "  FILE \"-\" is the program read from standard input. The words after\n"
    "  FILE go to the script: argc() and argv(i).\n"
    "\n"
    "Options:\n"
    "  --code                       dump: print the compiled form\n"
    "  -e CODE                      run CODE as the body of main (no FILE)\n"
    "  --entry NAME                 run function NAME instead of main\n"
    "  --error-format=gcc|json|classic\n"
    "                               form of error reports on standard error\n"
    "                               (default gcc: FILE:LINE: error: MESSAGE [CODE])\n"
    "  --keep-working-files DIR     write the working files to DIR and keep them\n"
    "  -h, --help                   print this text and exit\n"
    "  --version                    print the version and exit\n"
    "\n"
    "Exit status: what num main() returns (0 to 255), else 0 success,\n"
    "64 bad usage, 65 the program did not load, 66 file not found or\n"
    "unreadable, 70 runtime error, 73 no working directory, 74 output not\n"
    "written. A signal (Ctrl-C, SIGTERM, SIGHUP, SIGPIPE, ...) ends qn by\n"
    "that signal, after its output is flushed.\n";

// Writes command only on a match, so a caller may pass it uninitialised as long as it reads it
// only after true.
bool IsCommandName(const std::string& word, Command& command) {
    static const struct {
        const char* name;
        Command command;
    } COMMANDS[] = {{"run", Command::RUN},
                    {"check", Command::CHECK},
                    {"dump", Command::DUMP},
                    {"repl", Command::REPL},
                    {"lsp", Command::LSP}};
    for (const auto& c : COMMANDS) {
        if (word == c.name) {
            command = c.command;
            return true;
        }
    }
    return false;
}

// An unknown value leaves format as it was; RequestedErrorFormat relies on this to keep its
// earlier choice.
bool ParseErrorFormat(const std::string& value, ErrorFormat& format) {
    if (value == "gcc")
        format = ErrorFormat::GCC;
    else if (value == "json")
        format = ErrorFormat::JSON;
    else if (value == "classic")
        format = ErrorFormat::CLASSIC;
    else
        return false;
    return true;
}

// An option that takes a value: "--name=value" or "--name value".
bool OptionValue(const std::string& word, const char* name, int argc, char** argv, int& i,
                 std::string& value, bool& matched, std::string& error) {
    // The return value and matched are separate answers: false means the option is there but lacks
    // its value, while true with matched false means the word is some other option and the caller
    // should try the next name.
    const size_t length = std::strlen(name);
    matched = false;
    if (word.compare(0, length, name) != 0) return true;
    if (word.size() == length) {
        matched = true;
        // The next word is taken as the value whatever it looks like, even with a leading dash.
        // Advancing the caller's i keeps Run from reading it again as a word of its own.
        if (i + 1 >= argc) {
            error = std::string("option ") + name + " needs a value";
            return false;
        }
        value = argv[++i];
        return true;
    }
    // A longer word that merely begins with the name is no match: "--entryX" has 'X' where '='
    // must stand, and ends up as an unknown option. "--entry=" does match, with an empty value.
    if (word[length] != '=') return true;
    matched = true;
    value = word.substr(length + 1);
    return true;
}

// Serves one parse: it writes straight into the caller's Options and error, so both must outlive
// it, and after a failure the options are partly filled.
class Parser {
public:
    Parser(int count, char** words, Options& into, std::string& why)
        : argc(count), argv(words), options(into), error(why) {}

    bool Run(bool stdinIsTerminal) {
        for (i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            // Tested before the script's words below, so only a "--" directly after the program is
            // dropped: "p.qn -- -x" passes "-x", but "p.qn a -- b" passes "a", "--" and "b".
            if (word == "--") {
                for (++i; i < argc; ++i) options.arguments.emplace_back(argv[i]);
                break;
            }
            if (ProgramGiven() && options.command == Command::RUN) {
                // The script's own words, options or not.
                for (; i < argc; ++i) options.arguments.emplace_back(argv[i]);
                break;
            }
            // A lone "-" is no option; it goes to Positional as the file name for standard input.
            if (word.size() > 1 && word[0] == '-') {
                if (!Option(word)) return false;
                // Help and version end the parse at once, without Finish: "--help --bogus"
                // succeeds, while "--bogus --help" fails at its first word.
                if (options.command == Command::HELP || options.command == Command::VERSION)
                    return true;
            } else if (!Positional(word)) {
                return false;
            }
        }
        return Finish(stdinIsTerminal);
    }

private:
    bool ProgramGiven() const { return fileGiven || options.codeGiven; }

    bool Option(const std::string& word) {
        if (word == "-e") {
            if (ProgramGiven()) {
                error = "-e takes the place of FILE: give one program";
                return false;
            }
            if (i + 1 >= argc) {
                error = "option -e needs the code to run";
                return false;
            }
            options.code = argv[++i];
            options.codeGiven = true;
            return true;
        }
        if (word == "-h" || word == "--help") {
            options.command = Command::HELP;
            return true;
        }
        // Editors' clients may name the transport; standard input and
        // output is the only one.
        if (word == "--stdio" && options.command == Command::LSP) return true;
        // Accepted under any command here, because "--code dump FILE" names the command later;
        // Finish does the check.
        if (word == "--code") {
            options.dumpCode = true;
            return true;
        }
        if (word == "--version") {
            options.command = Command::VERSION;
            return true;
        }
        std::string value;
        bool matched = false;
        if (!OptionValue(word, "--error-format", argc, argv, i, value, matched, error))
            return false;
        if (matched) {
            if (ParseErrorFormat(value, options.errorFormat)) return true;
            error = "unknown error format '" + value + "' (gcc, json or classic)";
            return false;
        }
        if (!OptionValue(word, "--entry", argc, argv, i, value, matched, error)) return false;
        if (matched) {
            if (value.empty()) error = "--entry needs a function name";
            options.entry = value;
            entryGiven = true;
            return !value.empty();
        }
        if (!OptionValue(word, "--keep-working-files", argc, argv, i, value, matched, error))
            return false;
        if (matched) {
            if (value.empty()) error = "--keep-working-files needs a directory";
            options.keepDirectory = value;
            return !value.empty();
        }
        error = "unknown option '" + word + "'";
        return false;
    }

    bool Positional(const std::string& word) {
        Command command;
        // Only the first positional word can be a command, and only before a program. In "run
        // check" the second word is therefore a file called "check".
        if (!commandGiven && !ProgramGiven() && IsCommandName(word, command)) {
            options.command = command;
            commandGiven = true;
            return true;
        }
        // For run, Run has already taken the words after the program, so a second file gets this
        // far only under another command, as in "check a b".
        if (ProgramGiven() || options.command == Command::REPL || options.command == Command::LSP) {
            error = "unexpected argument '" + word + "' (script arguments are for run)";
            return false;
        }
        options.file = word;
        fileGiven = true;
        return true;
    }

    bool Finish(bool stdinIsTerminal) {
        if (options.dumpCode && options.command != Command::DUMP) {
            error = "--code is for dump";
            return false;
        }
        if (options.codeGiven && options.command == Command::REPL) {
            error = "the prompt takes no -e CODE";
            return false;
        }
        if (entryGiven && (options.command == Command::REPL || options.codeGiven)) {
            error = options.codeGiven ? "-e CODE is the body of main: --entry means nothing to it"
                                      : "the prompt takes no --entry";
            return false;
        }
        // Code given with -e stands in for the file, so this must return before the tests that
        // demand one.
        if (options.codeGiven) {
            if (options.command == Command::RUN || options.arguments.empty()) return true;
            error = "script arguments are for run";
            return false;
        }
        // Arguments may still be present here, through a leading "--": with piped input, "qn -- a
        // b" reads the program from standard input and passes it "a" and "b".
        if (!commandGiven && !fileGiven) {
            // A bare qn: the prompt on a terminal, else the program on stdin.
            options.command = stdinIsTerminal ? Command::REPL : Command::RUN;
            if (!stdinIsTerminal) options.file = "-";
            if (!options.arguments.empty() && stdinIsTerminal) {
                error = "the prompt takes no script arguments";
                return false;
            }
            return true;
        }
        if (options.command == Command::REPL || options.command == Command::LSP) {
            if (options.arguments.empty()) return true;
            error = options.command == Command::LSP
                        ? "the language server takes no script arguments"
                        : "the prompt takes no script arguments";
            return false;
        }
        // A command was named, so standard input is not assumed: "qn run" fails even with piped
        // input, and "qn run -" is needed.
        if (!fileGiven) {
            error = "no program file given";
            return false;
        }
        if (options.command != Command::RUN && (entryGiven || !options.arguments.empty())) {
            error = "--entry and script arguments are for run";
            return false;
        }
        return true;
    }

    int argc;
    char** argv;
    Options& options;
    std::string& error;
    // Index of the word being read, shared by Run, Option and OptionValue; whoever consumes an
    // extra word must advance it.
    int i = 1;
    bool commandGiven = false;
    // Not the same as a non-empty options.file: an empty word counts as a file, and Finish sets
    // "-" without setting this.
    bool fileGiven = false;
    // Records that --entry was used at all, so Finish refuses it beside -e whichever name it gave,
    // "main" included.
    bool entryGiven = false;
};

}  // namespace

bool ParseOptions(int argc, char** argv, bool stdinIsTerminal, Options& options,
                  std::string& error) {
    // Clears results of an earlier parse; error is left alone and is written only on failure.
    options = Options();
    return Parser(argc, argv, options, error).Run(stdinIsTerminal);
}

ErrorFormat RequestedErrorFormat(int argc, char** argv) {
    ErrorFormat format = ErrorFormat::GCC;
    for (int at = 1; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "--") break;
        std::string value;
        // 15 is the length of "--error-format=". The last recognised value wins, and a missing or
        // unknown one changes nothing, so "--error-format=xml" alone gives GCC.
        if (word.compare(0, 15, "--error-format=") == 0)
            value = word.substr(15);
        else if (word == "--error-format" && at + 1 < argc)
            value = argv[++at];
        else
            continue;
        ParseErrorFormat(value, format);
    }
    return format;
}

const char* UsageText() { return USAGE; }

// QN_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
const char* VersionText() { return "qn (QN Script) " QN_VERSION "\n"; }

}  // namespace qn_tool
