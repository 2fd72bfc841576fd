// The loading benchmark's host: one engine with the standard blocks loads
// one program file (preprocessing, compiling, both working files, the
// blocks' passes and the type checker) and is destroyed; the program is not
// run. Prints one line:
//   ok <load seconds> <destruction seconds> <peak resident KiB> <statements>
// or "failed" and the engine's report. With --lex it only cuts the file's
// text into tokens with the standard blocks' token table (the names the
// generated programs use made beforehand as host variables) and prints
//   lex <seconds> <tokens> <bytes>
// bench/load_bench.py runs it.
// Usage: qn_load_host PROGRAM [WORKING_DIRECTORY]
//        qn_load_host --lex PROGRAM
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

class Silent : public QN_Reporter {
public:
    int Print(char* text) override {
        last = text ? text : "";
        return static_cast<int>(last.size());
    }
    std::string last;
};

double Seconds(std::chrono::steady_clock::time_point from,
               std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// The lexer alone over the whole text, best of three passes.
int Lex(const char* file) {
    auto engine = std::make_unique<QN_Script>(nullptr);
    Silent reporter;
    engine->reporter = &reporter;
    QN_AddStdBlocks(*engine);
    for (const char* name : {"value", "index", "other"}) {
        std::string copy = name;
        engine->varTable->Assign(0.0, &copy[0]);
    }
    char* text = LoadFileToBuffer(file, 0);
    if (!text) return 2;
    const double bytes = static_cast<double>(std::strlen(text));
    engine->SetProgram(text);
    double best = 1e9;
    long tokens = 0;
    for (int pass = 0; pass < 3; ++pass) {
        engine->scanPosition = engine->lineStart = text;
        int line = 1;
        tokens = 0;
        const auto start = std::chrono::steady_clock::now();
        do {
            engine->GetToken1(line);
            ++tokens;
        } while (!engine->errorFlag && engine->currentToken->kind != TOKEN_END);
        const double seconds = Seconds(start, std::chrono::steady_clock::now());
        if (engine->errorFlag) {
            std::printf("failed %s\n", reporter.last.c_str());
            return 1;
        }
        if (seconds < best) best = seconds;
    }
    std::printf("lex %.6f %ld %.0f\n", best, tokens, bytes);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--lex") == 0) return Lex(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [WORKING_DIRECTORY]\n", argv[0]);
        return 2;
    }
    std::string file = argv[1];
    Silent reporter;
    auto engine = std::make_unique<QN_Script>(nullptr);
    engine->reporter = &reporter;
    if (argc > 2 && !engine->SetWorkingDirectory(argv[2])) return 2;
    QN_AddStdBlocks(*engine);

    const auto start = std::chrono::steady_clock::now();
    const int loaded = engine->LoadProgramCompiled(&file[0]);
    const auto loadedAt = std::chrono::steady_clock::now();
    const int statements = engine->program ? engine->program->count : 0;
    engine.reset();
    const auto destroyedAt = std::chrono::steady_clock::now();
    if (!loaded) {
        std::printf("failed %s\n", reporter.last.c_str());
        return 1;
    }
    std::printf("ok %.6f %.6f %ld %d\n", Seconds(start, loadedAt), Seconds(loadedAt, destroyedAt),
                PeakKiB(), statements);
    return 0;
}
