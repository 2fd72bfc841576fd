// Program fuzzer: arbitrary bytes as a program file (and, after the first
// zero byte, a second file that the first may #include as "inc.qn"), loaded
// with the standard blocks and run from "main" under a statement budget.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

// Every clock read moves four seconds on, so the executor asks the
// terminator before every statement and the budget counts statements.
long long fakeNow = 0;
long long FastClock() { return fakeNow += 4; }

class BudgetTerminator : public QN_Terminator {
public:
    int Terminate() override { return ++polls > 5000 ? 1 : 0; }

private:
    int polls = 0;
};

class SilentReporter : public QN_Reporter {
public:
    int Print(char* text) override { return text ? static_cast<int>(std::strlen(text)) : 0; }
};

void NoBox(const char*, const char*, unsigned) {}

// Only the math library may be loaded: any other #plugin name would make
// the fuzzer open arbitrary libraries of the machine.
void RestrictPlugins(std::string& text) {
    const std::string directive = "#plugin";
    for (size_t at = text.find(directive); at != std::string::npos;
         at = text.find(directive, at + 1)) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        if (line.find("\"libqnmath.so\"") == std::string::npos) text[at + 1] = 'P';
    }
}

void WriteFile(const char* name, const std::string& text) {
    if (FILE* file = std::fopen(name, "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char directory[4096];
    if (QN_Platform::ExecutableDirectory(directory, sizeof directory)) {
        std::string data = std::string(directory) + "/../quillgate";
        mkdir(data.c_str(), 0755);
        mkdir((data + "/data").c_str(), 0755);
    }
    char scratch[] = "/tmp/qn_fuzz_XXXXXX";
    if (mkdtemp(scratch) && chdir(scratch) != 0) std::abort();
    // readline() must never wait for a terminal.
    if (!std::freopen("/dev/null", "rb", stdin)) std::abort();
    QN_Platform::SetMessageSink(&NoBox);
    QN_Platform::SetClock(&FastClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    std::string program = input.substr(0, split);
    std::string included = split == std::string::npos ? std::string() : input.substr(split + 1);
    RestrictPlugins(program);
    RestrictPlugins(included);
    WriteFile("main.qn", program);
    WriteFile("inc.qn", included);

    SilentReporter reporter;
    QN_Script engine(nullptr);
    engine.reporter = &reporter;
    engine.SetTerminator(new BudgetTerminator);
    QN_AddStdBlocks(engine);
    char mainName[] = "main.qn";
    if (engine.LoadProgramCompiled(mainName)) {
        char entryName[] = "main";
        const int entry = engine.FindEntryPoint(entryName);
        if (entry >= 0) engine.RunCompiled(entry);
    }
    return 0;
}
