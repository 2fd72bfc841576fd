// Differ.cpp: the two sides of a differential run, and the comparison. The
// engine side goes through the façade (qn.hpp) or the qn command; the
// reference side through qnref::Interpreter with the same host functions.
#include "Differ.h"

#include <fstream>
#include <sstream>

#include "QN_StdBlocks.h"
#include "qn/qn.hpp"
#ifndef _WIN32
#include "QnProcess.h"
#endif

namespace qndiff {

namespace {

// The longest hs that hcat makes, on both sides.
constexpr size_t HOST_TEXT_LIMIT = 100000;

// Any failure whose code is not loadCode counts as a runtime error. The output printed before the
// failure is kept, because Same compares it too. The code comes from the first diagnostic; a
// failure without diagnostics gets -1 and its plain message as detail.
Ending FromStatus(const qn::Status& status, qn::Code loadCode, std::string output) {
    Ending e;
    e.output = std::move(output);
    if (status.Ok()) return e;
    e.phase = status.code == loadCode ? Ending::LOAD : Ending::RUN;
    e.code = status.diagnostics.empty() ? -1 : status.diagnostics.front().code;
    e.detail = status.diagnostics.empty() ? status.message : status.diagnostics.front().ToString();
    return e;
}

void AddEngineHosts(qn::Engine& engine) {
    // The host functions below keep this address and use it when the script calls them, so the
    // engine must stay where it is for as long as scripts run on it.
    qn::Engine* self = &engine;
    engine.Function("hget", [self]() -> qn::Result<double> { return self->Get<double>("hg"); });
    engine.Function("hset", [self](double x) -> qn::Result<double> {
        // The old number is read before the write because hset gives the previous value. If the
        // read fails, hg is left untouched.
        qn::Result<double> old = self->Get<double>("hg");
        if (!old) return old;
        qn::Status set = self->Set("hg", x);
        if (!set) return set;
        return old;
    });
    engine.Function("hcat", [self](const std::string& s) -> qn::Result<std::string> {
        qn::Result<std::string> old = self->Get<std::string>("hs");
        if (!old) return old;
        // A text that doubles on every call (hs = hs + hs) ends here.
        if (old.value.size() + s.size() > HOST_TEXT_LIMIT) return qn::Fail("hcat: too long");
        std::string now = old.value + s;
        qn::Status set = self->Set("hs", now);
        if (!set) return set;
        return now;
    });
    engine.Function("hfail", [](double x) -> qn::Result<double> {
        if (x < 0) return qn::Fail("hfail: a negative argument");
        return 2 * x;
    });
}

using qnref::Interpreter;
using qnref::Type;
using qnref::Value;

qnref::HostFunction Host(const char* name, Type result, std::vector<Type> params,
                         decltype(qnref::HostFunction::call) call) {
    return {name, result, std::move(params), std::move(call)};
}

// The reference's counterpart of FromStatus. Here the error itself says whether it arose while
// loading, so no code has to be compared.
Ending FromOutcome(const qnref::Outcome& o, std::string output) {
    Ending e;
    e.output = std::move(output);
    e.errors = o.errors;
    if (o.ok) return e;
    e.phase = o.error.load ? Ending::LOAD : Ending::RUN;
    e.code = o.error.code;
    e.detail = o.error.message;
    return e;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The last line also gets a newline, so a program that ended without one gains it on the way
// through Lines and Unlines.
std::string Unlines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// The lines from first to the one that closes the block first opens.
size_t BlockEnd(const std::vector<std::string>& lines, size_t first) {
    // Braces are counted per line, also those inside texts. A line such as "} else {" nets 0, so a
    // block that starts at an if runs on through its else branches. Without a closing line the
    // result is first, and the caller then removes a single line.
    int depth = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        for (char c : lines[i]) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        if (depth <= 0) return i;
    }
    return first;
}

// Output and detail are left out on purpose: both may change while a program shrinks, but the kind
// of failure must not.
bool SameEnd(const Ending& a, const Ending& b) { return a.phase == b.phase && a.code == b.code; }

// Whether program still shows the disagreement: both sides end as before
// and still differ.
bool Disagree(const std::string& program, const Setup& setup, const Ending& engine,
              const Ending& reference) {
    // The reference goes first, and a changed ending returns before the engine is started. Host
    // functions are on, so this checks in-process disagreements, not those of RunCommand.
    Ending r = RunReference(program, setup, true);
    if (!SameEnd(r, reference)) return false;
    Ending e = RunEngine(program, setup);
    return SameEnd(e, engine) && !Same(e, r);
}

}  // namespace

std::vector<qnref::HostFunction> ReferenceHosts() {
    std::vector<qnref::HostFunction> hosts;
    hosts.push_back(Host("hget", Type::Num, {},
                         [](Interpreter& in, const std::vector<Value>&, Value& r, std::string&) {
                             return in.GetGlobal("hg", r);
                         }));
    hosts.push_back(Host("hset", Type::Num, {Type::Num},
                         [](Interpreter& in, const std::vector<Value>& a, Value& r, std::string&) {
                             // The old value goes into r before the write, as on the engine side;
                             // when the read fails, && skips the write.
                             return in.GetGlobal("hg", r) && in.SetGlobal("hg", a[0]);
                         }));
    hosts.push_back(
        Host("hcat", Type::Str, {Type::Str},
             [](Interpreter& in, const std::vector<Value>& a, Value& r, std::string& failure) {
                 Value old;
                 if (!in.GetGlobal("hs", old)) return false;
                 // Texts reach host code through the engine's
                 // variables, which end at a NUL byte.
                 const auto cut = [](const Value& v) {
                     // Without a NUL, find gives npos and substr returns the whole text.
                     const std::string& text = std::get<std::string>(v);
                     return text.substr(0, text.find('\0'));
                 };
                 const std::string held = cut(old), added = cut(a[0]);
                 if (held.size() + added.size() > HOST_TEXT_LIMIT) {
                     failure = "hcat: too long";
                     return false;
                 }
                 r = held + added;
                 return in.SetGlobal("hs", r);
             }));
    hosts.push_back(
        Host("hfail", Type::Num, {Type::Num},
             [](Interpreter&, const std::vector<Value>& a, Value& r, std::string& failure) {
                 // The result and the failure text are both filled in regardless, and the returned
                 // flag decides. The test is !(x < 0) rather than x >= 0 so that a NaN succeeds
                 // here, as it does in the engine's hfail.
                 double x = std::get<double>(a[0]);
                 r = 2 * x;
                 failure = "hfail: a negative argument";
                 return !(x < 0);
             }));
    return hosts;
}

Ending RunEngine(const std::string& program, const Setup& setup) {
    std::string output;
    qn::Options options;
    options.workingDirectory = setup.workingDirectory;
    options.sandbox.allowAllLibraries = true;
    options.output = [&output](std::string_view text) { output += text; };
    options.limits.callDepth = setup.maxCallDepth;
    options.limits.seconds = 10;  // a hang ends as a disagreement, not a stuck test
    qn::Engine engine(options);
    AddEngineHosts(engine);
    // The reference follows qn: main's number is an exit status.
    QN_StdCheckExitStatus(engine.Native(), 1);
    std::string errors;
    QN_StdSetErrorSink(
        engine.Native(),
        [](void* user, const char* text, size_t length) {
            static_cast<std::string*>(user)->append(text, length);
        },
        &errors);
    qn::Status loaded = engine.LoadText("diff.qn", program);
    Ending e;
    if (!loaded) {
        e = FromStatus(loaded, qn::Code::LoadError, output);
    } else {
        qn::Status ran = engine.Run("main");
        e = FromStatus(ran, qn::Code::LoadError, output);
    }
    // The sink was set before LoadText, so this holds what was written from loading to the end of
    // the run.
    e.errors = errors;
    return e;
}

Ending RunCommand(const std::string& program, const Setup& setup) {
    Ending e;
#ifdef _WIN32
    (void)program;
    (void)setup;
    e.phase = Ending::LOAD;
    e.code = -1;
    e.detail = "the qn command is run on POSIX only";
#else
    // Each run writes the same file name, so runs at the same time need working directories of
    // their own.
    std::string file = setup.workingDirectory + "/diff_command.qn";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command starts. Binary mode keeps the newlines as they are.
    std::ofstream(file, std::ios::binary) << program;
    qntest::Launch launch;
    launch.program = setup.qnCommand;
    launch.arguments = {"run", file, "--"};
    launch.arguments.insert(launch.arguments.end(), setup.arguments.begin(), setup.arguments.end());
    launch.input = setup.input;
    qntest::Outcome o = qntest::RunQn(launch, 5);
    e.output = o.out;
    if (o.status == 0) return e;
    // Exit status 65 marks a load error; other nonzero statuses count as runtime errors.
    e.phase = o.status == 65 ? Ending::LOAD : Ending::RUN;
    // The number is taken from the brackets after the message: in "error: no such name [7]", code
    // is the position of " [", adding 2 skips both characters, and atoi stops at "]", giving 7. If
    // either mark is missing, the code is -1.
    size_t open = o.err.find("error: ");
    size_t code = open == std::string::npos ? open : o.err.find(" [", open);
    e.code = code == std::string::npos ? -1 : std::atoi(o.err.c_str() + code + 2);
    e.detail = "exit " + std::to_string(o.status) + ": " + o.err;
#endif
    return e;
}

Ending RunReference(const std::string& program, const Setup& setup, bool hosts) {
    qnref::Options options;
    options.stepLimit = 1000000;  // generated programs take far fewer; a shrunk one may loop
    if (hosts) {
        options.hosts = ReferenceHosts();
        options.maxCallDepth = setup.maxCallDepth;
    } else {
        options.scriptArguments = true;
        options.arguments = setup.arguments;
        options.allowInput = true;
        options.input = setup.input;
    }
    Interpreter in(options);
    qnref::Outcome loaded = in.Load(program, "diff.qn");
    if (!loaded.ok) return FromOutcome(loaded, loaded.output);
    qnref::Outcome run = in.Run("main");
    Ending e = FromOutcome(run, run.output);
    // FromOutcome stored the errors of the run alone. Those of the load go in front, to match the
    // engine's sink, which collects both in order.
    e.errors = loaded.errors + run.errors;
    return e;
}

std::string Describe(const Ending& e) {
    std::string how = e.phase == Ending::OK     ? "ok"
                      : e.phase == Ending::LOAD ? "load error " + std::to_string(e.code)
                                                : "runtime error " + std::to_string(e.code);
    std::string text = how + (e.detail.empty() ? "" : " (" + e.detail + ")") + ", output:\n";
    if (!e.errors.empty())
        text += e.output + "--- eprint:\n" + e.errors;
    else
        text += e.output;
    return text;
}

bool Same(const Ending& a, const Ending& b) {
    // The detail is not compared, so a message worded differently is no disagreement.
    return a.phase == b.phase && a.code == b.code && a.output == b.output && a.errors == b.errors;
}

std::string Minimise(const std::string& program, const Setup& setup, const Ending& engine,
                     const Ending& reference) {
    std::vector<std::string> lines = Lines(program);
    // Passes repeat until one removes nothing, since a later removal can free an earlier line: a
    // declaration can go only after the last use of its variable has gone.
    for (bool shrunk = true; shrunk;) {
        shrunk = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            // A line that opens a block goes together with the block. For "} else {" BlockEnd
            // returns the line itself, so that line goes alone and the two branches become one.
            size_t last = lines[i].find('{') != std::string::npos ? BlockEnd(lines, i) : i;
            std::vector<std::string> fewer(lines.begin(), lines.begin() + i);
            fewer.insert(fewer.end(), lines.begin() + last + 1, lines.end());
            if (!Disagree(Unlines(fewer), setup, engine, reference)) continue;
            lines = fewer;
            shrunk = true;
            // The next candidate has moved into position i, so the loop must look there again. At
            // 0 the unsigned index wraps around and ++i brings it back to 0.
            --i;
        }
    }
    return Unlines(lines);
}

}  // namespace qndiff
