// difftest.cpp: qn_difftest runs generated programs (one per seed), given
// programs (--cases) or the golden scripts twice (--twice) through the engine
// and the reference, and reports every disagreement. See tests/README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Differ.h"
#include "Generator.h"
#include "Twice.h"

namespace {

// The texts of a program's "// expect: TEXT" comments, in order.
std::vector<std::string> Expected(const std::string& program) {
    // One entry per marker, holding the rest of that line. An empty text after the marker still
    // counts as an expected empty line.
    std::vector<std::string> lines;
    const std::string marker = "// expect: ";
    // After a hit, at moves past the marker, so the next search goes on from the text and cannot
    // find the same marker again. On a last line without a newline the second find gives npos, and
    // substr then stops at the end of the program.
    for (size_t at = 0; (at = program.find(marker, at)) != std::string::npos;) {
        at += marker.size();
        lines.push_back(program.substr(at, program.find('\n', at) - at));
    }
    return lines;
}

// Whether the reference printed the lines the program's comments expect:
// the model is checked on its own before it judges the engine.
bool ReferenceAsExpected(const std::string& program, const qndiff::Ending& reference) {
    // Output is split by getline, so a missing newline at the very end makes no difference: "1\n2"
    // and "1\n2\n" both give two lines. Number and order of the lines must match, and a program
    // without expect comments passes only if it prints nothing.
    std::vector<std::string> printed;
    std::istringstream in(reference.output);
    for (std::string line; std::getline(in, line);) printed.push_back(line);
    return printed == Expected(program);
}

// Each .qn file of path (a folder, or one file) through both sides; false
// on a disagreement, or when the reference misses the expectations.
bool RunCases(const std::string& path, const std::string& work) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.path().extension() == ".qn") files.push_back(entry.path());
    } else {
        // A path that is not a folder is taken as one program, whatever its extension.
        files.push_back(path);
    }
    // directory_iterator promises no order; sorting keeps the reports in the same order from run
    // to run.
    std::sort(files.begin(), files.end());
    qndiff::Setup setup;
    setup.workingDirectory = work;
    int failures = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        qndiff::Ending engine = qndiff::RunEngine(program, setup);
        qndiff::Ending reference = qndiff::RunReference(program, setup, true);
        // A reference that misses the expectations cannot judge the engine, so the program counts
        // as one failure and the two endings are not compared.
        if (!ReferenceAsExpected(program, reference)) {
            ++failures;
            std::cout << "=== " << file.generic_string()
                      << ": the reference does not print what the comments expect\n--- reference: "
                      << qndiff::Describe(reference) << "===\n";
            continue;
        }
        if (qndiff::Same(engine, reference)) continue;
        ++failures;
        std::cout << "=== " << file.generic_string() << ": the engine and the reference disagree\n"
                  << "--- engine: " << qndiff::Describe(engine)
                  << "--- reference: " << qndiff::Describe(reference) << "===\n";
    }
    std::cout << "qn_difftest --cases: " << files.size() << " programs, " << failures
              << " disagreements\n";
    // A folder without any .qn file fails too, so a wrong path cannot pass as a run without
    // disagreements.
    return failures == 0 && !files.empty();
}

// The defaults describe a plain seed run. When several modes are given, main decides by its order
// of tests: show, then twice, then cases, then seeds.
struct Args {
    uint64_t seed = 1;
    long long count = 1000;
    double minutes = 0;  // > 0: run for this long instead of count programs
    std::string qn;      // the qn command, for every every-th seed
    // ParseArgs raises values below 1 to 1, because RunSeed divides by it: with 50, the seeds 50,
    // 100, 150 and so on also go through the command.
    long long every = 50;
    long long show = -1;   // print this seed's program and exit
    bool command = false;  // --show: the program for the qn command
    std::string twice;     // the golden scripts' folder
    std::string cases;     // a folder of programs, or one program
    std::string work = "difftest_work";
    int reports = 5;  // disagreements printed in full (shrunk)
};

// On a match i moves on to the value, so the loop in ParseArgs continues behind it. An option that
// comes last without its value gives false, matches no other branch either and ends in the usage
// text.
bool Value(int argc, char** argv, int& i, const char* name, std::string& out) {
    if (std::string(argv[i]) != name || i + 1 >= argc) return false;
    out = argv[++i];
    return true;
}

bool ParseArgs(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string v;
        if (Value(argc, argv, i, "--seed", v))
            a.seed = std::stoull(v);
        else if (Value(argc, argv, i, "--count", v))
            a.count = std::stoll(v);
        else if (Value(argc, argv, i, "--minutes", v))
            a.minutes = std::stod(v);
        else if (Value(argc, argv, i, "--qn", v))
            a.qn = v;
        else if (Value(argc, argv, i, "--every", v))
            a.every = std::max(1LL, std::stoll(v));
        else if (Value(argc, argv, i, "--show", v))
            a.show = std::stoll(v);
        else if (Value(argc, argv, i, "--twice", v))
            a.twice = v;
        else if (Value(argc, argv, i, "--work", v))
            a.work = v;
        else if (std::string(argv[i]) == "--command")
            a.command = true;
        else if (Value(argc, argv, i, "--cases", v))
            a.cases = v;
        else if (Value(argc, argv, i, "--reports", v))
            a.reports = std::stoi(v);
        else
            return false;
    }
    return true;
}

// The two endings belong to the full program, so a shrunk program is run again on both sides to
// show its own. An empty shrunk, or one equal to the program, adds nothing and is left out.
void Report(const std::string& work, const char* how, uint64_t seed, const std::string& program,
            const qndiff::Ending& engine, const qndiff::Ending& reference,
            const std::string& shrunk) {
    std::cout << "=== seed " << seed << " (" << how << "): the engine and the reference disagree\n"
              << "--- engine: " << qndiff::Describe(engine)
              << "--- reference: " << qndiff::Describe(reference) << "--- program:\n"
              << program;
    if (!shrunk.empty() && shrunk != program) {
        qndiff::Setup setup;
        setup.workingDirectory = work;
        std::cout << "--- shrunk:\n"
                  << shrunk
                  << "--- engine on it: " << qndiff::Describe(qndiff::RunEngine(shrunk, setup))
                  << "--- reference on it: "
                  << qndiff::Describe(qndiff::RunReference(shrunk, setup, true));
    }
    // Flushed so that the report is out before the next program runs, even if that one ends the
    // process.
    std::cout << "===\n" << std::flush;
}

// One line: how each side ended (after the first few full reports).
void Summary(const char* how, uint64_t seed, const qndiff::Ending& engine,
             const qndiff::Ending& reference) {
    auto end = [](const qndiff::Ending& e) {
        std::string d = qndiff::Describe(e);
        // Cuts the description before its output part, or at 100 characters. When ", output:" is
        // absent, find gives npos and min picks 100.
        return d.substr(0, std::min(d.find(", output:"), size_t(100)));
    };
    std::cout << "seed " << seed << " (" << how << "): disagree; engine " << end(engine)
              << "; reference " << end(reference) << "\n";
}

// Totals over all seeds. programs includes the skipped ones, and one seed can add two
// disagreements: one in-process and one through the command.
struct Tally {
    long long programs = 0, errors = 0, disagreements = 0, commands = 0, skipped = 0;
};

// One seed in-process, and through the qn command when asked; false on a disagreement.
bool RunSeed(uint64_t seed, const Args& a, const qndiff::Setup& setup, Tally& t) {
    qndiff::GeneratorOptions g;
    // The generator gets the same call depth limit that the setup carries to both sides.
    g.maxCallDepth = setup.maxCallDepth;
    std::string program = qndiff::Generate(seed, g);
    qndiff::Ending reference = qndiff::RunReference(program, setup, true);
    ++t.programs;
    // The reference runs first, so a program it cannot judge never reaches the engine. Both cases
    // count as skipped, but only a refused program returns false and so fails the whole run.
    if (reference.phase == qndiff::Ending::LOAD || reference.code == -1) {
        if (reference.code == -1) {  // too long or too big to judge: not run
            ++t.skipped;
            return true;
        }
        // The generator's own fault (a program it should not write): say so.
        std::cout << "seed " << seed << ": the reference refuses the generated program: "
                  << qndiff::Describe(reference) << program;
        ++t.skipped;
        return false;
    }
    t.errors += reference.phase == qndiff::Ending::RUN;
    qndiff::Ending engine = qndiff::RunEngine(program, setup);
    bool agreed = qndiff::Same(engine, reference);
    // The counter moves only on a disagreement, and then also beyond the limit. With 5 reports,
    // the first five disagreements are minimised and printed in full; from the sixth on there is
    // one line each and no time spent on shrinking.
    if (!agreed && t.disagreements++ < a.reports)
        Report(a.work, "in-process", seed, program, engine, reference,
               qndiff::Minimise(program, setup, engine, reference));
    else if (!agreed)
        Summary("in-process", seed, engine, reference);
    if (a.qn.empty() || seed % a.every != 0) return agreed;
    // The command gets a different program from the same seed, made with the two switches that
    // --show sets together with --command.
    g.hostFunctions = false;
    g.scriptArguments = true;
    program = qndiff::Generate(seed, g);
    ++t.commands;
    reference = qndiff::RunReference(program, setup, false);
    engine = qndiff::RunCommand(program, setup);
    // Returns agreed rather than true, so that an earlier in-process disagreement of this seed is
    // not lost.
    if (qndiff::Same(engine, reference)) return agreed;
    // Shares the report limit with the in-process check. The empty last argument means that no
    // shrunk program is shown.
    if (t.disagreements++ < a.reports)
        Report(a.work, "qn command", seed, program, engine, reference, "");
    else
        Summary("qn command", seed, engine, reference);
    return false;
}

int RunSeeds(const Args& a) {
    qndiff::Setup setup;
    setup.workingDirectory = a.work;
    setup.qnCommand = a.qn;
    Tally t;
    // A steady clock, so that setting the system time does not change the length of a --minutes
    // run.
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
    };
    bool ok = true;
    for (uint64_t seed = a.seed;; ++seed) {
        // A positive minutes replaces count. The test comes before each seed, so a program already
        // started is finished even when the time is up. Skipped programs count too: seed 1 with
        // count 1000 ends after seed 1000.
        if (a.minutes > 0 ? elapsed() >= a.minutes : t.programs >= a.count) break;
        // RunSeed stands left of &&, so the remaining seeds still run after a failure.
        ok = RunSeed(seed, a, setup, t) && ok;
    }
    std::cout << "qn_difftest: " << t.programs << " programs from seed " << a.seed << " ("
              << t.errors << " end in a runtime error), " << t.commands
              << " through the qn command, " << t.disagreements << " disagreements, " << t.skipped
              << " skipped (too long or refused by the reference), " << elapsed() * 60 << " s\n";
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, a)) {
        std::cerr
            << "usage: qn_difftest [--seed N] [--count N | --minutes M] [--qn PATH [--every K]]\n"
               "                   [--reports N] [--work DIR] | --show SEED [--command] | --twice "
               "DIR | "
               "--cases PATH\n";
        // A wrong command line has its own exit code, apart from the 1 that stands for
        // disagreements.
        return 64;
    }
    std::filesystem::create_directories(a.work);
    // The default of -1 means not asked for, which leaves seed 0 free to be shown.
    if (a.show >= 0) {
        qndiff::GeneratorOptions g;
        g.hostFunctions = !a.command;
        g.scriptArguments = a.command;
        std::cout << qndiff::Generate(static_cast<uint64_t>(a.show), g);
        return 0;
    }
    if (!a.twice.empty()) return qndiff::RunTwice(a.twice, a.work) ? 0 : 1;
    if (!a.cases.empty()) return RunCases(a.cases, a.work) ? 0 : 1;
    return RunSeeds(a);
}
