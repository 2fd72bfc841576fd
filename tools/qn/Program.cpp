// Program: loading and running one program file. Each step maps to one exit
// status: the file cannot be read (66), the load reports (65), the run
// reports (70), a signal arrived (128 + signal); else what main returned (0
// when it returns no number).
#include "Program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "Console.h"
#include "QN_StdBlocks.h"
#include "QnSystem.h"
#include "ScriptArguments.h"
#include "WorkingFiles.h"

namespace qn_tool {

namespace {

// The program text read from standard input, saved as a file the engine
// can load.
bool SaveStandardInput(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << std::cin.rdbuf();
    // An empty input leaves failbit on the copy; the file is still good.
    out.clear();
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
    const int interrupted = qn_sys::InterruptStatus();
    return interrupted ? interrupted : status;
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
        std::fprintf(stderr, "qn: %s\n", error.c_str());
        return EXIT_CANNOT_CREATE;
    }
    std::string file = options.file, shown;
    if (file == "-") {
        file = work.PathOf("stdin.qn");
        shown = "<stdin>";
        if (!SaveStandardInput(file)) {
            std::fprintf(stderr, "qn: cannot save the program from standard input in %s\n",
                         work.Directory().c_str());
            return EXIT_CANNOT_CREATE;
        }
    }
    ConsoleEngine engine(options.errorFormat, file, shown);
    QN_AddStdBlocks(engine);
    if (!work.Attach(engine)) return EXIT_CANNOT_CREATE;
    std::string reason;
    if (!CanReadProgram(file, reason)) return Report(engine, 26, reason, EXIT_NO_INPUT);
    DeclareArguments(engine, options.arguments);
    if (options.command != Command::RUN) AllowInput(engine, false);

    InterruptScope interrupts(engine);
    if (!engine.LoadProgramCompiled(&file[0])) return Finish(EXIT_LOAD_FAILED);
    if (options.command == Command::CHECK) return Finish(EXIT_OK);
    if (options.command == Command::DUMP) {
        if (PrintDump(work.PathOf("compile.txt"))) return Finish(EXIT_OK);
        std::fprintf(stderr, "qn: cannot read the tree dump %s\n",
                     work.PathOf("compile.txt").c_str());
        return EXIT_CANNOT_CREATE;
    }
    std::string entry = options.entry;
    const int start = engine.FindEntryPoint(&entry[0]);
    // "Program contains no entry point", naming the function looked for.
    if (start < 0) return Finish(Report(engine, 25, entry, EXIT_LOAD_FAILED));
    const int result = engine.RunCompiled(start);
    // A main that returns a number gives the exit status (0 to 255).
    return Finish(result && !engine.errorFlag ? QN_StdExitStatus(engine) : EXIT_RUNTIME);
}

}  // namespace qn_tool
