// The allocation-failure sweep. For every N, the Nth allocation made while
// a host makes an engine, gives it the standard blocks, loads a program,
// runs it and destroys the engine fails: once (Once), or from N on (From).
// Each N runs cold: in a process of its own, forked for it, on a thread
// that has never run before, so that what a thread or a process makes at
// its first use is swept too. The hosts are the classic interface (a
// QN_Script) over programs with includes, long lines, every value class
// and plug-ins, and a host on the façade (qn::Engine: construction,
// Declare, Function, Load or LoadText, Set, Call, Run, Get).
//
// Each N is classified: a clean report (exactly one report, the engine
// stopped, the failing call's failure value, and only a beginning of the
// full run's output before it), a success (the full run's output, no
// report), or a fault: a crash, a sanitizer error, a leak (a block made
// while armed and not freed when the thread is gone), wrong output, a
// hang, or an exception escaping the engine or the façade. Any fault fails.
//
// QN_SWEEP_STRIDE (default 1) sweeps every stride-th N only; the normal
// test run sets a stride (see tests/CMakeLists.txt), the target
// qn_alloc_sweep_full runs every N. QN_SWEEP_ONLY=N sweeps that N alone,
// to look at one failure, and QN_SWEEP_TRACE=1 with it writes a backtrace
// of each allocation that the hook fails. QN_SWEEP_TIMEOUT (seconds,
// default 60) is how long one N may take before it counts as a hang.
//
// The AllocationFaults tests fail one allocation named by what asks for it
// (the hook's fail rule) rather than by its number, so that each stays on
// its fault however the allocations before it change.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AllocHook.h"
#include "QN_StdBlocks.h"
#include "qn/qn.hpp"
#include "qnscript.h"

namespace {

namespace fs = std::filesystem;

struct Report {
    int code = 0;
    int line = -1;
    std::string text;     // the report's own text ("out of memory")
    std::string message;  // as the host was given it
};

// What one life of an engine gave the host.
struct Outcome {
    bool ok = false;       // every call succeeded
    bool stopped = false;  // the engine stopped (errorFlag), or the call failed
    std::vector<Report> reports;
    std::string output;  // print() output, and for the façade what its calls gave
};

// Keeps what the engine reports and what the program prints apart; its
// own bookkeeping is paused, so only the engine's allocations can fail.
class SweepEngine final : public QN_Script {
public:
    SweepEngine() : QN_Script(nullptr) { reporter = &sink; }

    // Only what reaches the reporter counts as a report.
    void ErrorReport(int code, int offset, int line, char* text) override {
        {
            qnalloc::Pause pause;
            reports.push_back({code + offset, line, text ? text : "", ""});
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

fs::path ProgramDir() { return fs::path(QN_TEST_SOURCE_DIR) / "alloc" / "programs"; }

// A sweep's host and program. A classic host loads and runs the file that
// many times with one engine (a second load releases what the first one
// made); a façade host loads it by name or as a text.
struct Scenario {
    enum Host { CLASSIC, FACADE_FILE, FACADE_TEXT } host = CLASSIC;
    std::string file;
    int loads = 1;
};

// "NAME.qn" once, "NAME.qn twice" twice, "facade NAME.qn" and "facade-text
// NAME.qn" on the façade.
Scenario ScenarioOf(const std::string& param) {
    Scenario scenario;
    std::istringstream words(param);
    std::string word;
    while (words >> word) {
        if (word == "twice") {
            scenario.loads = 2;
        } else if (word == "facade") {
            scenario.host = Scenario::FACADE_FILE;
        } else if (word == "facade-text") {
            scenario.host = Scenario::FACADE_TEXT;
        } else {
            scenario.file = word;
        }
    }
    return scenario;
}

// One life of a classic engine, all of it inside the armed stretch: the
// destructor must free what the failure left behind, and may meet
// failures too.
Outcome ClassicLife(const Scenario& scenario, const std::string& workingDir) {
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
        name.assign(scenario.file.begin(), scenario.file.end());
        name.push_back('\0');
        entry = {'m', 'a', 'i', 'n', '\0'};
    }
    outcome.ok = true;
    for (int load = 0; load < scenario.loads && outcome.ok; ++load) {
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

bool IsOutOfMemory(const qn::Status& status) {
    if (status.Ok()) return false;
    if (status.diagnostics.empty()) return status.message == "out of memory";
    const qn::Diagnostic& first = status.diagnostics.front();
    return first.code == 4 && first.detail == "out of memory";
}

// One life of a host on the façade. Each call's result goes to the output
// as a line; the first call that fails is the outcome's one report (its
// first diagnostic, or its message alone), and the calls after it still
// run, their results unrecorded: none may throw, whatever they meet.
Outcome FacadeLife(const Scenario& scenario, const std::string& workingDir) {
    Outcome outcome;
    bool failed = false;
    // The host's own values, made before: only the façade's allocations fail.
    qn::Options options = [] {
        qnalloc::Pause pause;
        return qn::Options();
    }();
    std::string text;
    qn::Value limit, newLimit, hostText;
    std::string file;
    {
        qnalloc::Pause pause;
        options.workingDirectory = workingDir;
        options.output = [&outcome, &failed](std::string_view printed) {
            qnalloc::Pause pausePrint;
            if (!failed) outcome.output.append(printed.data(), printed.size());
        };
        limit = 3.0;
        newLimit = 4.0;
        hostText = "a text longer than a short string";
        file = scenario.file;
        if (scenario.host == Scenario::FACADE_TEXT) {
            std::ifstream in(ProgramDir() / scenario.file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    auto note = [&](const char* call, const qn::Status& status, const std::string& value) {
        qnalloc::Pause pause;
        if (failed) return;
        if (status.Ok()) {
            outcome.output += std::string(call) + ": " + value + "\n";
            return;
        }
        failed = true;
        Report report;
        if (!status.diagnostics.empty()) {
            const qn::Diagnostic& d = status.diagnostics.front();
            report = {d.code, d.line, d.detail, status.message};
        } else {
            report = {IsOutOfMemory(status) ? 4 : -1, -1, status.message, status.message};
        }
        outcome.reports.push_back(report);
    };
    {
        qn::Engine engine(std::move(options));
        note("declare limit", engine.Declare("limit", std::move(limit)), "");
        note("declare hostText", engine.Declare("hostText", std::move(hostText)), "");
        note("function twice", engine.Function("twice", [](double x) { return 2 * x; }), "");
        note("load",
             scenario.host == Scenario::FACADE_TEXT ? engine.LoadText("host", text)
                                                    : engine.Load(file),
             "");
        note("set limit", engine.Set("limit", std::move(newLimit)), "");
        qn::Result<std::string> called = engine.Call<std::string>("f", 6, "ab");
        note("call f", called.status, called.value);
        note("run", engine.Run("main"), "");
        qn::Result<qn::Numbers> squares = engine.Get<qn::Numbers>("squares");
        std::string shown;
        {
            qnalloc::Pause pause;
            for (double d : squares.value) shown += std::to_string(d) + " ";
        }
        note("get squares", squares.status, shown);
        outcome.ok = !failed;
        outcome.stopped = failed;
    }
    return outcome;
}

Outcome Life(const Scenario& scenario, const std::string& workingDir) {
    return scenario.host == Scenario::CLASSIC ? ClassicLife(scenario, workingDir)
                                              : FacadeLife(scenario, workingDir);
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

long EnvironmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    const long value = text ? std::atol(text) : 0;
    return value > 0 ? value : fallback;
}

long Stride() { return EnvironmentNumber("QN_SWEEP_STRIDE", 1); }

std::string Describe(const Outcome& outcome) {
    std::ostringstream text;
    text << "ok " << outcome.ok << ", stopped " << outcome.stopped << ", " << outcome.reports.size()
         << " report(s)";
    for (const auto& r : outcome.reports)
        text << "\n  code " << r.code << " line " << r.line << " (" << r.text << "): " << r.message;
    text << "\noutput:\n" << outcome.output;
    return text.str();
}

// ---- One N in a process and thread of its own ----

// What a forked sweep point sends back: the outcome and the hook's counts.
struct Point {
    Outcome outcome;
    bool escaped = false;  // an exception left the engine or the façade
    long counted = 0;
    long failed = 0;
    long picked = 0;
    long live = 0;
    void* firstFailure[40] = {};
    int firstFailureDepth = 0;
};

void PutNumber(std::string& out, long long value) { out += std::to_string(value) + "\n"; }
void PutText(std::string& out, const std::string& text) {
    PutNumber(out, static_cast<long long>(text.size()));
    out += text;
}

std::string Encode(const Point& point) {
    std::string out;
    PutNumber(out, point.outcome.ok);
    PutNumber(out, point.outcome.stopped);
    PutNumber(out, point.escaped);
    PutNumber(out, point.counted);
    PutNumber(out, point.failed);
    PutNumber(out, point.picked);
    PutNumber(out, point.live);
    PutText(out, point.outcome.output);
    PutNumber(out, static_cast<long long>(point.outcome.reports.size()));
    for (const Report& r : point.outcome.reports) {
        PutNumber(out, r.code);
        PutNumber(out, r.line);
        PutText(out, r.text);
        PutText(out, r.message);
    }
    PutNumber(out, point.firstFailureDepth);
    for (int i = 0; i < point.firstFailureDepth; ++i)
        PutNumber(out, static_cast<long long>(reinterpret_cast<uintptr_t>(point.firstFailure[i])));
    return out;
}

class Decoder {
public:
    explicit Decoder(const std::string& encoded) : data(encoded) {}
    long long Number() {
        const size_t end = data.find('\n', at);
        if (end == std::string::npos) {
            broken = true;
            return 0;
        }
        const long long value = std::atoll(data.substr(at, end - at).c_str());
        at = end + 1;
        return value;
    }
    std::string Text() {
        const long long size = Number();
        if (broken || size < 0 || at + static_cast<size_t>(size) > data.size()) {
            broken = true;
            return "";
        }
        std::string text = data.substr(at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
        return text;
    }
    bool broken = false;

private:
    const std::string& data;
    size_t at = 0;
};

bool Decode(const std::string& encoded, Point& point) {
    Decoder in(encoded);
    point.outcome.ok = in.Number() != 0;
    point.outcome.stopped = in.Number() != 0;
    point.escaped = in.Number() != 0;
    point.counted = static_cast<long>(in.Number());
    point.failed = static_cast<long>(in.Number());
    point.picked = static_cast<long>(in.Number());
    point.live = static_cast<long>(in.Number());
    point.outcome.output = in.Text();
    const long long reports = in.Number();
    for (long long i = 0; i < reports && !in.broken; ++i) {
        Report r;
        r.code = static_cast<int>(in.Number());
        r.line = static_cast<int>(in.Number());
        r.text = in.Text();
        r.message = in.Text();
        point.outcome.reports.push_back(r);
    }
    point.firstFailureDepth = static_cast<int>(in.Number());
    if (point.firstFailureDepth < 0 || point.firstFailureDepth > 40) return false;
    for (int i = 0; i < point.firstFailureDepth; ++i)
        point.firstFailure[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(in.Number()));
    return !in.broken;
}

void WriteAll(int descriptor, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(descriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The classes of a sweep point; the first two are the sound ones.
enum Verdict {
    CLEAN_REPORT,
    SUCCESS,
    CRASH,
    SANITIZER_ERROR,
    LEAK,
    WRONG_OUTPUT,
    HANG,
    EXCEPTION,
    UNSOUND_REPORT,  // a report that breaks another rule (two reports, going on after it)
    VERDICT_COUNT
};
const char* const VERDICT_NAMES[] = {"clean report",  "success",      "crash", "sanitizer error",
                                     "leak",          "wrong output", "hang",  "exception escaping",
                                     "unsound report"};

// What the parent saw of one forked point.
struct PointRun {
    Verdict verdict = CRASH;
    std::string why;
    Point point;
    std::string errors;  // the child's standard error
};

// Runs life on a fresh thread of a forked process with the hook armed,
// and brings its point back.
PointRun RunCold(const std::function<Outcome()>& life, qnalloc::Mode mode, long n,
                 qnalloc::FailRule rule, bool trace) {
    PointRun run;
    int result[2], errors[2];
    if (pipe(result) != 0 || pipe(errors) != 0) {
        run.why = "no pipe";
        return run;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        close(errors[1]);
        Point point;
        std::thread cold([&] {
            qnalloc::Trace(trace);
            qnalloc::SetFailRule(rule);
            qnalloc::Arm(mode, n);
            try {
                point.outcome = life();
            } catch (...) {
                point.escaped = true;
            }
            point.counted = qnalloc::Counted();
            point.failed = qnalloc::Failed();
            point.picked = qnalloc::Picked();
            point.firstFailureDepth = qnalloc::FirstFailure(point.firstFailure, 40);
            qnalloc::Disarm();
        });
        cold.join();
        // Counted once the thread is gone: what it kept for itself must
        // have gone with it.
        point.live = qnalloc::Live();
        WriteAll(result[1], Encode(point));
        _exit(0);
    }
    close(result[1]);
    close(errors[1]);
    if (child < 0) {
        close(result[0]);
        close(errors[0]);
        run.why = "no fork";
        return run;
    }
    std::string encoded;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(EnvironmentNumber("QN_SWEEP_TIMEOUT", 60));
    bool hung = false;
    pollfd watched[2] = {{result[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            hung = true;
            break;
        }
        if (poll(watched, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (pollfd& p : watched) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = read(p.fd, buffer, sizeof buffer);
            if (got > 0) {
                (p.fd == result[0] ? encoded : run.errors).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : watched)
        if (p.fd >= 0) close(p.fd);
    if (hung) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (hung) {
        run.verdict = HANG;
        run.why = "no end within QN_SWEEP_TIMEOUT seconds";
        return run;
    }
    const bool sanitizer = run.errors.find("Sanitizer") != std::string::npos ||
                           run.errors.find("runtime error:") != std::string::npos;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Decode(encoded, run.point)) {
        run.verdict = sanitizer ? SANITIZER_ERROR : CRASH;
        run.why = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                      : "exit " + std::to_string(WEXITSTATUS(status));
        return run;
    }
    if (sanitizer) {
        run.verdict = SANITIZER_ERROR;
        run.why = "a sanitizer reported";
        return run;
    }
    run.verdict = SUCCESS;
    return run;
}

// The verdict on a point that ran to its end: its rules against the full
// run's output (expected).
void Judge(PointRun& run, const std::string& expected, long n) {
    const Point& p = run.point;
    const Outcome& outcome = p.outcome;
    auto fault = [&](Verdict verdict, const std::string& why) {
        run.verdict = verdict;
        run.why = why;
    };
    if (p.escaped) return fault(EXCEPTION, "an exception left the engine");
    if (p.live != 0) return fault(LEAK, std::to_string(p.live) + " block(s) left allocated");
    if (outcome.ok) {
        if (!outcome.reports.empty()) return fault(UNSOUND_REPORT, "success with a report");
        if (outcome.stopped) return fault(UNSOUND_REPORT, "success with the engine stopped");
        if (outcome.output != expected) return fault(WRONG_OUTPUT, "success with other output");
        return fault(SUCCESS, "");
    }
    if (p.failed == 0) return fault(UNSOUND_REPORT, "failed with no allocation failing");
    if (!outcome.stopped) return fault(UNSOUND_REPORT, "the engine goes on after the failure");
    // The classic engine object itself not made: new failed, there is no engine.
    if (outcome.reports.empty() && outcome.output.empty() && n == 1) return fault(CLEAN_REPORT, "");
    if (outcome.reports.size() != 1) return fault(UNSOUND_REPORT, "not exactly one report");
    // Running out of memory is error 4 "out of memory", whatever step met it.
    const Report& report = outcome.reports.front();
    if (report.code != 4 || report.text != "out of memory")
        return fault(UNSOUND_REPORT, "a report other than error 4 \"out of memory\"");
    if (expected.compare(0, outcome.output.size(), outcome.output) != 0)
        return fault(WRONG_OUTPUT, "output that the full run does not begin with");
    fault(CLEAN_REPORT, "");
}

// A child's standard error as a failure shows it: its beginning and its end.
std::string Shortened(const std::string& errors) {
    if (errors.size() <= 8000) return errors;
    return errors.substr(0, 3000) + "\n[...]\n" + errors.substr(errors.size() - 5000);
}

// ---- Naming the code that asked for an allocation ----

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
// and C++ runtime, the utility functions and the engine's unnamed helpers:
// whose code asked for the allocation. Allocates nothing.
bool Requester(void* const* frames, int depth, Dl_info& found, void*& address) {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&Stride), &self);
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
        if (self.dli_fname && std::strcmp(info.dli_fname, self.dli_fname) == 0) continue;
        if (IsRuntime(info.dli_fname) || IsUtility(info.dli_sname)) continue;
        if (!info.dli_sname && (std::strstr(info.dli_fname, ENGINE_LIBRARY) ||
                                std::strstr(info.dli_fname, STD_LIBRARY)))
            continue;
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
    if (info.dli_sname) text << " (in " << info.dli_sname << ")";
    return text.str();
}

// True when one of frames is in a function whose (mangled) name holds part.
// Allocates nothing: the hook asks from inside malloc.
bool InFunction(void* const* frames, int depth, const char* part) {
    for (int i = 0; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_sname && std::strstr(info.dli_sname, part))
            return true;
    }
    return false;
}

// ---- The sweep ----

class Sweeper {
public:
    Sweeper(Scenario s, std::string dir) : scenario(std::move(s)), workingDir(std::move(dir)) {}

    std::function<Outcome()> LifeFunction() const {
        return [this] { return Life(scenario, workingDir); };
    }

    // The full run, cold like every point: its output and its count.
    bool Count(std::string& output, long& total, std::string& problem) {
        PointRun run = RunCold(LifeFunction(), qnalloc::Mode::Count, 0, nullptr, false);
        if (run.verdict != SUCCESS) {
            problem = std::string(VERDICT_NAMES[run.verdict]) + ": " + run.why + "\n" + run.errors;
            return false;
        }
        if (!run.point.outcome.ok || run.point.live != 0) {
            problem = "the full run fails: " + Describe(run.point.outcome) +
                      "\nlive blocks: " + std::to_string(run.point.live);
            return false;
        }
        output = run.point.outcome.output;
        total = run.point.counted;
        return true;
    }

    // One point, judged; a fault is a test failure naming the point.
    Verdict Check(qnalloc::Mode mode, long n, const std::string& expected, bool trace = false) {
        PointRun run = RunCold(LifeFunction(), mode, n, nullptr, trace);
        if (run.verdict == SUCCESS) Judge(run, expected, n);
        ++tally[run.verdict];
        if (run.verdict != CLEAN_REPORT && run.verdict != SUCCESS) {
            ++faults;
            ADD_FAILURE() << Name() << ": allocation " << n << " fails ("
                          << (mode == qnalloc::Mode::Once ? "once" : "from")
                          << "): " << VERDICT_NAMES[run.verdict] << ": " << run.why
                          << "\nthe first failed allocation was asked for by "
                          << RequesterText(run.point.firstFailure, run.point.firstFailureDepth)
                          << "\n"
                          << Describe(run.point.outcome) << "\nstandard error:\n"
                          << Shortened(run.errors);
        }
        return run.verdict;
    }

    std::string Name() const {
        const char* host = scenario.host == Scenario::CLASSIC       ? ""
                           : scenario.host == Scenario::FACADE_FILE ? "façade, "
                                                                    : "façade text, ";
        return host + scenario.file + (scenario.loads > 1 ? " twice" : "");
    }

    std::string Tally() const {
        std::ostringstream text;
        bool first = true;
        for (int v = 0; v < VERDICT_COUNT; ++v) {
            if (tally[v] == 0) continue;
            text << (first ? "" : ", ") << VERDICT_NAMES[v] << " " << tally[v];
            first = false;
        }
        return text.str();
    }

    long Points() const {
        long sum = 0;
        for (long t : tally) sum += t;
        return sum;
    }

    int faults = 0;

private:
    Scenario scenario;
    std::string workingDir;
    long tally[VERDICT_COUNT] = {};
};

// A scratch working directory, the programs' folder current (includes and
// plug-ins are found from there), for each test.
class SweepFixture {
public:
    SweepFixture() {
        previous = fs::current_path();
        fs::current_path(ProgramDir());
        char scratch[] = "/tmp/qn_sweep_XXXXXX";
        if (mkdtemp(scratch)) workingDir = scratch;
    }
    ~SweepFixture() {
        fs::current_path(previous);
        std::error_code ignored;
        if (!workingDir.empty()) fs::remove_all(workingDir, ignored);
    }
    SweepFixture(const SweepFixture&) = delete;
    SweepFixture& operator=(const SweepFixture&) = delete;

    fs::path previous;
    std::string workingDir;
};

// The math library is loaded by its full path once, before any point: what
// the loader keeps for it is not the engine's to free, and a point's
// "#plugin" then finds it loaded.
void LoadMathLibraryOnce() {
    static const bool loaded =
        QN_Platform::OpenLibrary((std::string(QN_TEST_PLUGIN_DIR) + "/libqnmath.so").c_str()) !=
        nullptr;
    (void)loaded;
}

class AllocationSweep : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { LoadMathLibraryOnce(); }
};

TEST_P(AllocationSweep, EveryFailureEndsInSuccessOrOneReport) {
    const Scenario scenario = ScenarioOf(GetParam());
    SweepFixture fixture;
    ASSERT_FALSE(fixture.workingDir.empty());
    Sweeper sweeper(scenario, fixture.workingDir);
    std::string expected;
    long total = 0;
    std::string problem;
    ASSERT_TRUE(sweeper.Count(expected, total, problem)) << problem;
    // A program that says what it prints must print it.
    if (scenario.host == Scenario::CLASSIC) {
        std::string written;
        for (int load = 0; load < scenario.loads; ++load)
            written += Expected(ProgramDir() / scenario.file);
        if (!written.empty()) {
            ASSERT_EQ(expected, written);
        }
    }
    ASSERT_GT(total, 100);
    const auto started = std::chrono::steady_clock::now();
    if (const char* only = std::getenv("QN_SWEEP_ONLY")) {
        const bool trace = std::getenv("QN_SWEEP_TRACE") != nullptr;
        for (qnalloc::Mode mode : {qnalloc::Mode::Once, qnalloc::Mode::From})
            sweeper.Check(mode, std::atol(only), expected, trace);
        return;
    }
    const long stride = Stride();
    // QN_SWEEP_MAX_FAILURES (default 12) faulty points end a sweep: the
    // rest would mostly repeat the same fault.
    const long maxFaults = EnvironmentNumber("QN_SWEEP_MAX_FAILURES", 12);
    for (qnalloc::Mode mode : {qnalloc::Mode::Once, qnalloc::Mode::From}) {
        // The stride starts at an offset that differs per mode, so two
        // strided modes together cover twice as many values of N.
        const long first = mode == qnalloc::Mode::Once ? 1 : 1 + stride / 2;
        for (long n = first; n <= total + 1 && sweeper.faults < maxFaults; n += stride)
            sweeper.Check(mode, n, expected);
        if (sweeper.faults < maxFaults)
            sweeper.Check(mode, total, expected);  // the last allocation is always swept
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << sweeper.Name() << ": " << total << " allocations, stride " << stride << ", "
              << sweeper.Points() << " points in " << seconds << " s: " << sweeper.Tally() << "\n";
}

std::string ScenarioName(const ::testing::TestParamInfo<const char*>& param) {
    const Scenario scenario = ScenarioOf(param.param);
    std::string name = fs::path(scenario.file).stem().string();
    if (scenario.loads > 1) name += "_twice";
    if (scenario.host == Scenario::FACADE_FILE) name = "facade_" + name;
    if (scenario.host == Scenario::FACADE_TEXT) name = "facade_text_" + name;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, AllocationSweep,
                         ::testing::Values("../../../examples/hello.qn", "include.qn",
                                           "include.qn twice", "plugin.qn", "lists_strings.qn",
                                           "values.qn", "long_line.qn", "facade host.qn",
                                           "facade-text host.qn"),
                         ScenarioName);

// ---- Faults at the allocation that causes them ----

// Fails the allocation that rule picks (once, or from it on) in a cold
// point of scenario and gives what the point saw; the rule must pick one.
PointRun FailPicked(const std::string& param, qnalloc::Mode mode, qnalloc::FailRule rule) {
    LoadMathLibraryOnce();
    SweepFixture fixture;
    Sweeper sweeper(ScenarioOf(param), fixture.workingDir);
    std::string expected;
    long total = 0;
    std::string problem;
    PointRun run;
    if (!sweeper.Count(expected, total, problem)) {
        ADD_FAILURE() << problem;
        return run;
    }
    run = RunCold(sweeper.LifeFunction(), mode, 0, rule, std::getenv("QN_SWEEP_TRACE") != nullptr);
    if (run.verdict == SUCCESS) Judge(run, expected, run.point.picked);
    EXPECT_TRUE(run.verdict == CLEAN_REPORT || run.verdict == SUCCESS)
        << VERDICT_NAMES[run.verdict] << ": " << run.why << "\n"
        << Describe(run.point.outcome) << "\n"
        << Shortened(run.errors);
    return run;
}

// The one report of a point that failed, or an empty one.
Report OnlyReport(const PointRun& run) {
    return run.point.outcome.reports.size() == 1 ? run.point.outcome.reports.front() : Report{};
}

std::string ReportText(const PointRun& run) { return Describe(run.point.outcome); }

// getline's buffer cannot grow while a long line is read: the load must
// not take the failure for the end of the file and run a shortened program.
TEST(AllocationFaults, LongLineBufferCannotGrow) {
    const PointRun run = FailPicked("long_line.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind kind, size_t) {
                                        return kind == qnalloc::Kind::Realloc &&
                                               InFunction(frames, depth, "getdelim");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_FALSE(run.point.outcome.ok) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).text, "out of memory");
    // At the long line, which was being read.
    EXPECT_EQ(OnlyReport(run).line, 4) << ReportText(run);
}

// The line reader's first buffer (getline's first 120 bytes) cannot be made.
TEST(AllocationFaults, LineReaderFirstBufferCannotBeMade) {
    const PointRun run =
        FailPicked("values.qn", qnalloc::Mode::Once,
                   [](void* const* frames, int depth, qnalloc::Kind kind, size_t size) {
                       return kind == qnalloc::Kind::Malloc && size == 120 &&
                              InFunction(frames, depth, "getdelim");
                   });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_FALSE(run.point.outcome.ok) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).line, 1) << ReportText(run);
}

// A thread-local object with a destructor, first used by a load on a
// thread, registers that destructor with the C library, which ends the
// process when the registration cannot allocate. The load path has none;
// should one come back, failing its registration must still end cleanly.
TEST(AllocationFaults, ThreadDestructorRegistrationFails) {
    for (const char* scenario : {"include.qn", "values.qn", "plugin.qn", "long_line.qn",
                                 "facade host.qn", "facade-text host.qn"}) {
        const PointRun run = FailPicked(scenario, qnalloc::Mode::Once,
                                        [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                            return InFunction(frames, depth, "__cxa_thread_atexit");
                                        });
        EXPECT_EQ(run.point.picked, 0)
            << scenario << ": a thread destructor is registered on the way";
    }
}

// The copy of a string argument of Call cannot be made: the call fails
// with error 4 rather than passing "" ("0123456" for "ab0123456").
TEST(AllocationFaults, CallStringArgumentCannotBeCopied) {
    const PointRun run = FailPicked("facade host.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "QN_StrDup") &&
                                               InFunction(frames, depth, "CallArray");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_FALSE(run.point.outcome.ok) << ReportText(run);
    EXPECT_EQ(run.point.outcome.output.find("call f: 0123456"), std::string::npos);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// Declare cannot copy its string: error 4.
TEST(AllocationFaults, DeclaredStringCannotBeCopied) {
    const PointRun run = FailPicked("facade host.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "QN_StrDup") &&
                                               InFunction(frames, depth, "Engine7Declare");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_FALSE(run.point.outcome.ok) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// The variable of a global's declaration cannot be made: error 4, not 27
// "Undefined variable" naming it.
TEST(AllocationFaults, GlobalDeclarationCannotBeMade) {
    const PointRun run = FailPicked("values.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "11QN_VarTable6Assign") &&
                                               InFunction(frames, depth, "LoadProgramCompiled");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// A statement's concatenation (41 bytes) cannot be made while it runs:
// error 4 at that statement's line.
TEST(AllocationFaults, RunningStatementHasItsLine) {
    const PointRun run =
        FailPicked("run_line.qn", qnalloc::Mode::Once,
                   [](void* const* frames, int depth, qnalloc::Kind, size_t size) {
                       return size == 42 && InFunction(frames, depth, "RunCompiled");
                   });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).line, 5) << ReportText(run);
}

// fopen of a working file cannot make its stream: error 4, not 6.
TEST(AllocationFaults, WorkingFileStreamCannotBeMade) {
    const PointRun run = FailPicked("include.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "11QN_Platform8OpenFile");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// The stream of an included file cannot be made: error 4, not 26.
TEST(AllocationFaults, IncludedFileStreamCannotBeMade) {
    const PointRun run = FailPicked(
        "include.qn", qnalloc::Mode::Once,
        [](void* const* frames, int depth, qnalloc::Kind, size_t) {
            static int seen =
                0;  // the program file's stream is the first, the include's the second
            return InFunction(frames, depth, "11QN_Platform15OpenRegularFile") && ++seen == 2;
        });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).line, 2) << ReportText(run);  // the #include
}

// The loader runs out of memory opening a plug-in: error 4, not 7. (What
// the loader keeps of a library it opened part-way is its own.)
TEST(AllocationFaults, PluginCannotBeOpened) {
    SweepFixture fixture;
    Sweeper sweeper(ScenarioOf("fresh_plugin.qn"), fixture.workingDir);
    const PointRun run = RunCold(
        sweeper.LifeFunction(), qnalloc::Mode::Once, 0,
        [](void* const* frames, int depth, qnalloc::Kind, size_t) {
            return InFunction(frames, depth, "dlopen") && !InFunction(frames, depth, "backtrace");
        },
        std::getenv("QN_SWEEP_TRACE") != nullptr);
    ASSERT_EQ(run.verdict, SUCCESS) << run.why << "\n" << run.errors;
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run) << Shortened(run.errors);
    EXPECT_EQ(OnlyReport(run).line, 1) << ReportText(run);
}

// The façade's state cannot be made: no call throws, each fails.
TEST(AllocationFaults, FacadeStateCannotBeMade) {
    const PointRun run = FailPicked("facade host.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "_ZN2qn6EngineC");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_FALSE(run.point.outcome.ok);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// Memory runs out from Load's first allocation on (the file name's copy,
// the working directory's preparation): the call fails, nothing is thrown.
TEST(AllocationFaults, LoadRunsOutOfMemory) {
    const PointRun run = FailPicked("facade host.qn", qnalloc::Mode::From,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "_ZN2qn6Engine4Load");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// Call cannot build the function's signature.
TEST(AllocationFaults, CallCannotBuildTheSignature) {
    const PointRun run = FailPicked("facade host.qn", qnalloc::Mode::Once,
                                    [](void* const* frames, int depth, qnalloc::Kind, size_t) {
                                        return InFunction(frames, depth, "SignatureOf");
                                    });
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
}

// The report itself cannot be made while memory stays short (a load of a
// missing file, memory short from the report's first allocation on): a
// status all the same, nothing thrown, nothing left allocated.
TEST(AllocationFaults, FacadeReportCannotBeMade) {
    SweepFixture fixture;
    const std::string dir = fixture.workingDir;
    const auto life = [&dir]() {
        Outcome outcome;
        qn::Options options = [&dir] {
            qnalloc::Pause pause;
            qn::Options made;
            made.workingDirectory = dir;
            return made;
        }();
        qn::Engine engine(std::move(options));
        const qn::Status status = engine.Load("no_such_program.qn");
        qnalloc::Pause pause;
        outcome.stopped = true;
        if (!status.diagnostics.empty()) {
            const qn::Diagnostic& d = status.diagnostics.front();
            outcome.reports.push_back({d.code, d.line, d.detail, status.message});
        } else {
            outcome.reports.push_back({-1, -1, status.message, status.message});
        }
        outcome.ok = status.Ok();
        return outcome;
    };
    PointRun run = RunCold(
        life, qnalloc::Mode::From, 0,
        [](void* const* frames, int depth, qnalloc::Kind, size_t) {
            return InFunction(frames, depth, "_ZN2qn6Engine4Impl6Record");
        },
        false);
    if (run.verdict == SUCCESS) Judge(run, "", run.point.picked);
    EXPECT_EQ(run.verdict, CLEAN_REPORT) << run.why << "\n"
                                         << ReportText(run) << Shortened(run.errors);
    ASSERT_GT(run.point.picked, 0);
    EXPECT_EQ(OnlyReport(run).code, 4) << ReportText(run);
    EXPECT_EQ(OnlyReport(run).text, "out of memory") << ReportText(run);
}

// ---- The classification itself ----

// A sweep point's verdict for lives that go wrong in each way the sweep
// looks for: each must come out as its fault, or the sweep could pass
// over it.
TEST(SweepHarness, EachFaultIsClassifiedAsItself) {
    struct Case {
        const char* name;
        std::function<Outcome()> life;
        Verdict verdict;
    };
    // The lives make their outcomes paused, as the sweep's hosts do: only
    // what a case leaks on purpose is left.
    const auto reported = [](const char* output) {
        qnalloc::Pause pause;
        Outcome outcome;
        outcome.stopped = true;
        outcome.output = output;
        outcome.reports.push_back({4, -1, "out of memory", "out of memory"});
        return outcome;
    };
    const std::string expected = "one\ntwo\n";
    const std::vector<Case> cases = {
        {"a clean report", [&] { return reported("one\n"); }, CLEAN_REPORT},
        {"a success",
         [&] {
             qnalloc::Pause pause;
             Outcome outcome;
             outcome.ok = true;
             outcome.output = expected;
             return outcome;
         },
         SUCCESS},
        {"a crash",
         [] {
             std::abort();  // a signal the sanitizers leave alone
             return Outcome();
         },
         CRASH},
        {"a leak",
         [&] {
             void* volatile kept = std::malloc(16);
             (void)kept;
             return reported("");
         },
         LEAK},
        {"wrong output", [&] { return reported("two\n"); }, WRONG_OUTPUT},
        {"an exception", []() -> Outcome { throw std::bad_alloc(); }, EXCEPTION},
        {"two reports",
         [&] {
             Outcome outcome = reported("");
             qnalloc::Pause pause;
             outcome.reports.push_back(outcome.reports.front());
             return outcome;
         },
         UNSOUND_REPORT},
        {"a report of another code",
         [&] {
             Outcome outcome = reported("");
             outcome.reports.front().code = 27;
             return outcome;
         },
         UNSOUND_REPORT},
        {"a hang",
         [] {
             std::this_thread::sleep_for(std::chrono::seconds(30));
             return Outcome();
         },
         HANG},
    };
    setenv("QN_SWEEP_TIMEOUT", "2", 1);
    for (const Case& c : cases) {
        // From the first allocation on, so that a failure counts as one.
        PointRun run = RunCold(c.life, qnalloc::Mode::Once, 1 << 30, nullptr, false);
        run.point.failed = run.point.failed ? run.point.failed : 1;
        if (run.verdict == SUCCESS) Judge(run, expected, 2);
        EXPECT_EQ(run.verdict, c.verdict)
            << c.name << ": " << VERDICT_NAMES[run.verdict] << ", " << run.why;
    }
    unsetenv("QN_SWEEP_TIMEOUT");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(SweepHarness, ASanitizerReportIsASanitizerError) {
    PointRun run = RunCold(
        [] {
            char* volatile block = static_cast<char*>(std::malloc(8));
            std::free(block);
            block[0] = 1;  // written after it was freed
            return Outcome();
        },
        qnalloc::Mode::Once, 1 << 30, nullptr, false);
    EXPECT_EQ(run.verdict, SANITIZER_ERROR) << VERDICT_NAMES[run.verdict] << ", " << run.why;
}
#endif

}  // namespace

// What the C library's loader keeps when backtrace first loads its unwinder
// (or when a dlopen fails part-way) is the loader's, not the engine's.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_map_object_deps\n"; }
