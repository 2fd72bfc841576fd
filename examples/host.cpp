// Example host: runs QN Script programs with the standard blocks, one fresh
// engine per program, since an engine that has reported an error stays
// stopped. Program output goes to standard output, reports to standard error.
// Usage: qn_example [program.qn ...]   (default: examples/hello.qn)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

// print() and error reports both arrive here; reports go to standard error.
class ConsoleReporter : public QN_Reporter {
public:
    int Print(char* text) override {
        std::fputs(text, reporting ? stderr : stdout);
        return static_cast<int>(std::strlen(text));
    }
    bool reporting = false;
};

class ConsoleEngine : public QN_Script {
public:
    ConsoleEngine() : QN_Script(nullptr) { reporter = &console; }
    void ErrorReport(int code, int offset, int line, char* text) override {
        console.reporting = true;
        QN_Script::ErrorReport(code, offset, line, text);
        console.reporting = false;
    }
    ConsoleReporter console;
};

// The engine writes its working files to <exe dir>/../quillgate/data but
// does not create that folder: the host owns it.
bool MakeWorkingDirectory() {
    char dir[4096];
    if (!QN_Platform::ExecutableDirectory(dir, sizeof dir)) return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir) / ".." / "quillgate" / "data",
                                        error);
    return !error;
}

// One program, one engine: construct, add blocks, load, find the entry
// point, run; the engine is destroyed when it goes out of scope.
bool RunProgram(const std::string& file) {
    ConsoleEngine engine;
    QN_AddStdBlocks(engine);
    std::string name = file, entry = "main";
    if (!engine.LoadProgramCompiled(&name[0])) return false;
    const int start = engine.FindEntryPoint(&entry[0]);
    if (start < 0) {
        engine.ErrorReport(25, 0, -1, &entry[0]);  // "Program contains no entry point"
        return false;
    }
    return engine.RunCompiled(start) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!MakeWorkingDirectory()) {
        std::fprintf(stderr, "cannot create the working directory\n");
        return 2;
    }
    int failures = 0;
    if (argc < 2) return RunProgram(QN_EXAMPLES_DIR "/hello.qn") ? 0 : 1;
    for (int i = 1; i < argc; ++i) failures += RunProgram(argv[i]) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
