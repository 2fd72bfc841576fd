// Program: loading and running one program. Each step maps to one exit
// status: the file cannot be read (66), the load reports (65), the entry
// function takes parameters (64), the run reports (70), a write of the
// output fails (74); otherwise a num main() gives the status itself.
#include "Program.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "Console.h"
#include "QN_StdBlocks.h"
#include "QN_Variable.h"
#include "QnSystem.h"
#include "ReplSource.h"
#include "ScriptArguments.h"
#include "TokenInfo.h"
#include "WorkingFiles.h"

namespace qn_tool {

namespace {

// Reads stream whole into text, up to PROGRAM_TEXT_LIMIT bytes. False with
// the reason when it cannot be read or holds more.
bool ReadLimited(std::istream& in, std::string& text, std::string& reason) {
    char buffer[1 << 16];
    text.clear();
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > PROGRAM_TEXT_LIMIT) {
            reason =
                "it holds more than 64 MiB, the most qn reads of a program that is not "
                "a regular file";
            return false;
        }
    }
    if (in.bad()) {
        reason = std::string("a read failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool SaveText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

// Copies the tree dump the load wrote to standard output.
bool PrintDump(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        std::fwrite(buffer, 1, static_cast<size_t>(in.gcount()), stdout);
    return !in.bad();
}

int Report(ConsoleEngine& engine, int code, const std::string& text, int status) {
    std::string copy = text;
    engine.ErrorReport(code, 0, -1, &copy[0]);
    return status;
}

int Finish(int status) {
    if (OutputError() != 0) return EXIT_IO_ERROR;
    const int interrupted = qn_sys::InterruptStatus();
    return interrupted ? interrupted : status;
}

// Where the engine loads the program from, and what reports call it.
struct Source {
    std::string path;   // the file the engine reads
    std::string shown;  // "" to show path as named
    std::string text;   // when qn read it: the text saved at path
    bool copied = false;
    int lineShift = 0;  // lines qn put before the program's own
};

// A regular file is loaded where it is; standard input, -e CODE and every
// other kind of file (a pipe, "<(...)", a device) are read into memory
// first and loaded from a copy in the working directory. False after
// writing the reason (the file cannot be read, or is too large).
bool FindSource(const Options& options, const WorkingFiles& work, Source& source,
                std::string& reason) {
    if (options.codeGiven) {
        // The code is main's body; the head stands on a line of its own so
        // that "#plugin" and "#include" lines in the code still start lines.
        source.path = work.PathOf("e.qn");
        source.shown = "-e";
        // A last statement may go without its ";", as at the prompt.
        const bool blank = options.code.find_first_not_of(" \t\r\n") == std::string::npos;
        const std::string end = blank || EndsStatement(options.code) ? "\n}\n" : ";\n}\n";
        source.text = "void main() {\n" + options.code + end;
        source.copied = true;
        source.lineShift = 1;
        return true;
    }
    const std::string& file = options.file;
    if (file == "-") {
        source.path = work.PathOf("stdin.qn");
        source.shown = "<stdin>";
        source.copied = true;
        return ReadLimited(std::cin, source.text, reason);
    }
    source.path = file;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found || error) {
        reason = "cannot open '" + file +
                 "': " + (error ? error.message() : std::string(std::strerror(ENOENT)));
        return false;
    }
    if (status.type() == std::filesystem::file_type::directory) {
        reason = "cannot read '" + file + "': it is a directory";
        return false;
    }
    if (status.type() == std::filesystem::file_type::regular) return CanReadProgram(file, reason);
    if (qn_sys::IsTerminalPath(file)) {
        reason = "cannot read '" + file + "': it is a terminal";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        reason = "cannot open '" + file + "': " + std::strerror(errno);
        return false;
    }
    std::string why;
    if (!ReadLimited(in, source.text, why)) {
        reason = "cannot read '" + file + "': " + why;
        return false;
    }
    source.path = work.PathOf("program.qn");
    source.shown = file;
    source.copied = true;
    return true;
}

// The exit status a num main() asks for, or -1 when its value is none.
int ExitStatusOf(double value) {
    if (!(value >= 0 && value <= 255) || value != std::floor(value)) return -1;
    return static_cast<int>(value);
}

// Runs the entry function. A num function's result is the exit status.
int RunEntry(ConsoleEngine& engine, const Options& options, int start) {
    int resultType = -1;
    const int parameters =
        QN_StdFunctionSignature(engine, options.entry.c_str(), &resultType, nullptr, 0);
    if (parameters > 0) {
        Complain(options.errorFormat,
                 "the entry function '" + options.entry + "' takes " + std::to_string(parameters) +
                     (parameters == 1 ? " parameter" : " parameters") +
                     "; qn calls it with none (the script's arguments are argc() and argv(i))");
        return EXIT_USAGE;
    }
    if (resultType != TOKEN_NUMBER) {
        const int ran = engine.RunCompiled(start);
        return Finish(ran && !engine.errorFlag ? EXIT_OK : EXIT_RUNTIME);
    }
    QN_Variable result;
    const int ran = QN_StdCall(engine, options.entry.c_str(), nullptr, 0, &result);
    if (!ran || engine.errorFlag) return Finish(EXIT_RUNTIME);
    const int status = result.type == VAR_NUMBER ? ExitStatusOf(result.numValue) : 0;
    if (status >= 0) return Finish(status);
    // As print() shows it: the shortest digits, "nan", "inf".
    const double value = result.numValue;
    char shown[64] = "nan";
    if (std::isinf(value)) {
        std::snprintf(shown, sizeof shown, "%s", value < 0 ? "-inf" : "inf");
    } else if (!std::isnan(value)) {
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(shown, sizeof shown, "%.*g", digits, value);
            if (std::strtod(shown, nullptr) == value) break;
        }
    }
    return Finish(Report(engine, 4,
                         "'" + options.entry + "' returned " + shown +
                             ": an exit status is a whole number from 0 to 255",
                         EXIT_RUNTIME));
}

}  // namespace

InterruptScope::InterruptScope(QN_Script& engine) {
    qn_sys::SetInterruptTarget(QN_StdInterruptFlag(engine));
}

InterruptScope::~InterruptScope() { qn_sys::SetInterruptTarget(nullptr); }

bool CanReadProgram(const std::string& file, std::string& reason) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        reason = "cannot read '" + file + "': it is a directory";
        return false;
    }
    FILE* probe = std::fopen(file.c_str(), "rb");
    if (!probe) {
        reason = "cannot open '" + file + "': " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    return true;
}

int RunProgram(const Options& options) {
    WorkingFiles work;
    std::string error;
    if (!work.Prepare(options.keepDirectory, error)) {
        Complain(options.errorFormat, error);
        return EXIT_CANNOT_CREATE;
    }
    Source source;
    std::string reason;
    const bool found = FindSource(options, work, source, reason);
    ConsoleEngine engine(options.errorFormat, source.path, source.shown);
    if (source.lineShift > 0) {
        const std::string shown = source.shown;
        const int shift = source.lineShift;
        engine.adjust = [shown, shift](Diagnostic& d) {
            if (d.file == shown && d.line >= 1) d.line = std::max(1, d.line - shift);
        };
    }
    QN_AddStdBlocks(engine);
    // main's number is qn's exit status: a bad one is reported at its return.
    QN_StdCheckExitStatus(engine, 1);
    if (!work.Attach(engine)) return EXIT_CANNOT_CREATE;
    if (!found) return Report(engine, 26, reason, EXIT_NO_INPUT);
    if (source.copied && !SaveText(source.path, source.text)) {
        Complain(options.errorFormat, "cannot save the program text in " + work.Directory() + ": " +
                                          std::strerror(errno));
        return EXIT_CANNOT_CREATE;
    }
    DeclareArguments(engine, options.arguments);
    if (options.command != Command::RUN) AllowInput(engine, false);

    InterruptScope interrupts(engine);
    std::string path = source.path;
    if (!engine.LoadProgramCompiled(&path[0])) return Finish(EXIT_LOAD_FAILED);
    if (options.command == Command::CHECK) return Finish(EXIT_OK);
    if (options.command == Command::DUMP && options.dumpCode) {
        // A write that fails is reported as every failed write of the
        // output is, when qn flushes it (74).
        const int dumped = QN_StdDumpCode(engine, stdout);
        return Finish(dumped || std::ferror(stdout) ? EXIT_OK : EXIT_RUNTIME);
    }
    if (options.command == Command::DUMP) {
        if (PrintDump(work.PathOf("compile.txt"))) return Finish(EXIT_OK);
        Complain(options.errorFormat, "cannot read the tree dump " + work.PathOf("compile.txt"));
        return EXIT_CANNOT_CREATE;
    }
    std::string entry = options.entry;
    const int start = engine.FindEntryPoint(&entry[0]);
    // "Program contains no entry point", naming the function looked for.
    if (start < 0) return Finish(Report(engine, 25, entry, EXIT_LOAD_FAILED));
    return RunEntry(engine, options, start);
}

}  // namespace qn_tool
