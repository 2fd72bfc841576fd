// The allocation-failure sweep. For every N, the Nth allocation made while
// an engine is constructed, given the standard blocks, loads a program,
// runs it and is destroyed fails: once (Once), or from N on (From). Each
// N must end either in success with the program's whole output and no
// report, or in exactly one report with the engine stopped, the failing
// call's failure value and only a beginning of the output; and whatever
// the engine allocated must be freed again.
//
// QN_SWEEP_STRIDE (default 1) sweeps every stride-th N only; the normal
// test run sets a stride (see tests/CMakeLists.txt), the target
// qn_alloc_sweep_full runs every N. QN_SWEEP_ONLY=N sweeps that N alone,
// to look at one failure (under the asan preset LeakSanitizer then shows
// where a leaked block was made), and QN_SWEEP_TRACE=1 with it writes a
// backtrace of each allocation that the hook fails.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AllocHook.h"
#include "QN_StdBlocks.h"
#include "qnscript.h"

namespace {

namespace fs = std::filesystem;

// Keeps what the engine reports and what the program prints apart; its
// own bookkeeping is paused, so only the engine's allocations can fail.
class SweepEngine final : public QN_Script {
public:
    struct Report {
        int code;
        std::string text;
        std::string message;
    };

    SweepEngine() : QN_Script(nullptr) { reporter = &sink; }

    // Only what reaches the reporter counts as a report.
    void ErrorReport(int code, int offset, int line, char* text) override {
        {
            qnalloc::Pause pause;
            reports.push_back({code + offset, text ? text : "", ""});
        }
        sink.reporting = true;
        QN_Script::ErrorReport(code, offset, line, text);
        sink.reporting = false;
        if (reports.back().message.empty()) reports.pop_back();
    }

    class Sink : public QN_Reporter {
    public:
        int Print(char* text) override {
            qnalloc::Pause pause;
            const std::string s = text ? text : "";
            if (reporting) {
                owner->reports.back().message += s;
            } else {
                owner->output += s;
            }
            return static_cast<int>(s.size());
        }
        SweepEngine* owner = nullptr;
        bool reporting = false;
    };

    Sink sink;
    std::vector<Report> reports;
    std::string output;
};

struct Outcome {
    bool ok = false;       // loaded and ran with result 1
    bool stopped = false;  // errorFlag after the last call
    std::vector<SweepEngine::Report> reports;
    std::string output;
};

fs::path ProgramDir() { return fs::path(QN_TEST_SOURCE_DIR) / "alloc" / "programs"; }

// A sweep's program: its file, loaded and run that many times by one engine
// (a second load releases what the first one made).
struct Program {
    std::string file;
    int loads;
};

// "NAME.qn" once, "NAME.qn twice" twice.
Program ProgramOf(const std::string& param) {
    const size_t blank = param.find(' ');
    return {param.substr(0, blank), blank == std::string::npos ? 1 : 2};
}

// One life of an engine, all of it inside the armed stretch: the destructor
// must free what the failure left behind, and may meet failures too.
Outcome Live(const Program& program, const std::string& workingDir) {
    const std::string& file = program.file;
    Outcome outcome;
    auto* engine = new (std::nothrow) SweepEngine;
    if (!engine) {
        outcome.stopped = true;  // nothing was made: the host sees new fail
        return outcome;
    }
    engine->sink.owner = engine;
    engine->SetWorkingDirectory(workingDir.c_str());
    QN_AddStdBlocks(*engine);
    std::vector<char> name;
    std::vector<char> entry;
    {
        qnalloc::Pause pause;  // the host's own strings
        name.assign(file.begin(), file.end());
        name.push_back('\0');
        entry = {'m', 'a', 'i', 'n', '\0'};
    }
    outcome.ok = true;
    for (int load = 0; load < program.loads && outcome.ok; ++load) {
        outcome.ok = false;
        if (engine->LoadProgramCompiled(name.data())) {
            const int start = engine->FindEntryPoint(&entry[0]);
            if (start >= 0) outcome.ok = engine->RunCompiled(start) == 1;
        }
    }
    outcome.stopped = engine->errorFlag != 0;
    {
        qnalloc::Pause pause;
        outcome.reports = engine->reports;
        outcome.output = engine->output;
    }
    delete engine;
    return outcome;
}

std::string Expected(const fs::path& program) {
    std::ifstream in(program);
    std::string expected;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("// expect: ");
        if (at != std::string::npos) expected += line.substr(at + 11) + "\n";
    }
    return expected;
}

long Stride() {
    const char* text = std::getenv("QN_SWEEP_STRIDE");
    const long stride = text ? std::atol(text) : 1;
    return stride > 0 ? stride : 1;
}

std::string Describe(const Outcome& outcome) {
    std::ostringstream text;
    text << "ok " << outcome.ok << ", stopped " << outcome.stopped << ", " << outcome.reports.size()
         << " report(s)";
    for (const auto& r : outcome.reports)
        text << "\n  code " << r.code << " (" << r.text << "): " << r.message;
    text << "\noutput:\n" << outcome.output;
    return text.str();
}

// QN_SWEEP_STRICT=1 (the test run and the full sweep set it) fails also the
// allocations that the standard blocks' own code asks for; without it they
// are spared (see SpareStandardBlocks), to sweep the engine alone.
bool Strict() {
    const char* text = std::getenv("QN_SWEEP_STRICT");
    return text && *text && std::strcmp(text, "0") != 0;
}

constexpr const char* STD_LIBRARY = "libqn_std.so";
constexpr const char* ENGINE_LIBRARY = "libqn_script.so";

bool IsRuntime(const char* object) {
    for (const char* runtime :
         {"libc.so", "libstdc++", "libgcc", "libasan", "libubsan", "ld-linux"}) {
        if (std::strstr(object, runtime)) return true;
    }
    return false;
}

// The utility functions (lists, string copies) allocate for whoever called them.
bool IsUtility(const char* symbol) {
    if (!symbol) return false;
    for (const char* name : {"QN_StrDup", "7QN_List", "11QN_ListMath", "14QN_ListWrapper"}) {
        if (std::strstr(symbol, name)) return true;
    }
    return false;
}

// The library and offset of the first of frames outside this test, the C
// and C++ runtime, the utility functions (the lists and string copies
// allocate for whoever called them) and the engine's unnamed helpers: whose
// code asked for the allocation.
// Allocates nothing, since the hook asks it from inside malloc.
bool Requester(void* const* frames, int depth, Dl_info& found, void*& address) {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&Strict), &self);
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
        if (self.dli_fname && std::strcmp(info.dli_fname, self.dli_fname) == 0) continue;
        if (IsRuntime(info.dli_fname) || IsUtility(info.dli_sname)) continue;
        // An engine function without a symbol of its own (a helper inside a
        // file) says nothing yet: its caller does.
        if (!info.dli_sname && std::strstr(info.dli_fname, ENGINE_LIBRARY)) continue;
        found = info;
        address = frames[i];
        return true;
    }
    return false;
}

std::string RequesterText(void* const* frames, int depth) {
    Dl_info info{};
    void* address = nullptr;
    if (!Requester(frames, depth, info, address)) return "?";
    std::ostringstream text;
    text << fs::path(info.dli_fname).filename().string() << "+0x" << std::hex
         << (reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) -
             1);
    return text.str();
}

// The standard blocks' own code does not yet meet running out of memory
// soundly: a result it does not check, a tree it holds in a raw pointer, a
// list it frees before the new one is made. Their rewrite mends that; until
// then the normal run spares the allocations their code asks for itself
// (the engine calls they make still fail), and the strict run fails them too.
bool SpareStandardBlocks(void* const* frames, int depth) {
    Dl_info info{};
    void* address = nullptr;
    return Requester(frames, depth, info, address) && std::strstr(info.dli_fname, STD_LIBRARY);
}

class AllocationSweep : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        // The math library is loaded by its full path once, before any
        // sweep: what the loader keeps for it is not the engine's to free.
        QN_Platform::OpenLibrary((std::string(QN_TEST_PLUGIN_DIR) + "/libqnmath.so").c_str());
    }

    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(ProgramDir());
        char scratch[] = "/tmp/qn_sweep_XXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        workingDir = scratch;
    }

    void TearDown() override {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(workingDir, ignored);
    }

    void Sweep(qnalloc::Mode mode, const std::string& file, const std::string& expected,
               long total) {
        if (const char* only = std::getenv("QN_SWEEP_ONLY")) {
            qnalloc::Trace(std::getenv("QN_SWEEP_TRACE") != nullptr);
            CheckCounted(mode, std::atol(only), file, expected);
            qnalloc::Trace(false);
            return;
        }
        const long stride = Stride();
        // The stride starts at an offset that differs per mode, so two
        // strided modes together cover twice as many values of N.
        const long first = mode == qnalloc::Mode::Once ? 1 : 1 + stride / 2;
        for (long n = first; n <= total + 1 && failedChecks < MaxFailedChecks(); n += stride)
            CheckCounted(mode, n, file, expected);
        CheckCounted(mode, total, file, expected);  // the last allocation is always swept
    }

    // Runs Check and counts the values of N that failed; past a few of them
    // (MaxFailedChecks) the sweep stops, as the rest would mostly repeat the
    // same fault.
    void CheckCounted(qnalloc::Mode mode, long n, const std::string& file,
                      const std::string& expected) {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result->total_part_count();
        Check(mode, n, file, expected);
        if (result->total_part_count() != before) ++failedChecks;
    }

    // The first rule the outcome breaks, or "" when it keeps them all.
    static std::string Problem(const Outcome& outcome, long failed, long live, long n,
                               const std::string& expected) {
        if (live != 0) return std::to_string(live) + " block(s) left allocated";
        if (outcome.ok) {
            if (!outcome.reports.empty()) return "success with a report";
            if (outcome.stopped) return "success with the engine stopped";
            if (outcome.output != expected) return "success with the wrong output";
            return "";
        }
        if (failed == 0) return "failed with no allocation failing";
        if (!outcome.stopped) return "the engine goes on after the failure";
        // The engine object itself not made: new failed, there is no engine.
        if (outcome.reports.empty() && outcome.output.empty() && n == 1) return "";
        if (outcome.reports.size() != 1) return "not exactly one report";
        const auto& report = outcome.reports.front();
        if (report.code == 4 && report.text != "out of memory") return "error 4 without its text";
        if (expected.compare(0, outcome.output.size(), outcome.output) != 0)
            return "output that the program does not print";
        return "";
    }

    void Check(qnalloc::Mode mode, long n, const std::string& file, const std::string& expected) {
        qnalloc::Arm(mode, n);
        const Outcome outcome = Live(current, workingDir);
        const long failed = qnalloc::Failed();
        const long live = qnalloc::Live();
        spared += qnalloc::Spared();
        qnalloc::Disarm();
        const std::string problem = Problem(outcome, failed, live, n, expected);
        if (problem.empty()) return;
        std::ostringstream where;
        where << file << ": allocation " << n << " fails ("
              << (mode == qnalloc::Mode::Once ? "once" : "from") << "), " << failed
              << " failed: " << problem;
        void* frames[40];
        const int depth = qnalloc::FirstFailure(frames, 40);
        ADD_FAILURE() << where.str() << "\nthe first failed allocation was asked for by "
                      << RequesterText(frames, depth) << "\n"
                      << Describe(outcome);
    }

    // QN_SWEEP_MAX_FAILURES (default 12) values of N that fail end a sweep.
    static int MaxFailedChecks() {
        const char* text = std::getenv("QN_SWEEP_MAX_FAILURES");
        return text && std::atoi(text) > 0 ? std::atoi(text) : 12;
    }
    int failedChecks = 0;
    long spared = 0;
    Program current;  // the program being swept
    fs::path previous;
    std::string workingDir;
};

TEST_P(AllocationSweep, EveryFailureEndsInSuccessOrOneReport) {
    const Program program = ProgramOf(GetParam());
    const std::string& file = program.file;
    std::string expected;
    for (int load = 0; load < program.loads; ++load) expected += Expected(ProgramDir() / file);
    ASSERT_FALSE(expected.empty());
    current = program;
    // A first life warms what the process keeps for good (the loader's
    // records of the library, the C library's buffers); a second one,
    // counted, must succeed and gives the number of allocations to sweep.
    Live(program, workingDir);
    qnalloc::Arm(qnalloc::Mode::Count, 0);
    const Outcome clean = Live(program, workingDir);
    const long total = qnalloc::Counted();
    const long live = qnalloc::Live();
    qnalloc::Disarm();
    ASSERT_TRUE(clean.ok) << Describe(clean);
    ASSERT_EQ(clean.output, expected);
    ASSERT_EQ(live, 0);
    ASSERT_GT(total, 100);
    std::cout << file << ": " << total << " allocations, stride " << Stride() << "\n";
    qnalloc::SetSpareRule(Strict() ? nullptr : &SpareStandardBlocks);
    Sweep(qnalloc::Mode::Once, file, expected, total);
    Sweep(qnalloc::Mode::From, file, expected, total);
    if (spared > 0) {
        std::cout << file << ": " << spared
                  << " failure(s) spared in the standard blocks' own code "
                     "(QN_SWEEP_STRICT=1 fails them too)\n";
    }
}

std::string ProgramName(const ::testing::TestParamInfo<const char*>& param) {
    const Program program = ProgramOf(param.param);
    return program.file.substr(0, program.file.find('.')) + (program.loads > 1 ? "_twice" : "");
}

INSTANTIATE_TEST_SUITE_P(Programs, AllocationSweep,
                         ::testing::Values("include.qn", "plugin.qn", "lists_strings.qn",
                                           "include.qn twice"),
                         ProgramName);

}  // namespace

// What the C library's loader keeps when backtrace first loads its unwinder
// (or when a dlopen fails part-way) is the loader's, not the engine's.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_map_object_deps\n"; }
