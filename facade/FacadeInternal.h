// What the façade's files share: the engine class it derives (reports become
// Diagnostic values), the state behind qn::Engine, the conversions between
// qn::Value and QN_Variable, and the standard blocks' host controls.
#ifndef QN_FACADE_INTERNAL_H
#define QN_FACADE_INTERNAL_H

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QN_Reporter.h"
#include "QN_Script.h"
#include "QN_StdBlocks.h"
#include "qn/qn.hpp"

class QN_Variable;

namespace qnfacade {

// print() output on its way to the host's sink.
class OutputReporter : public QN_Reporter {
public:
    explicit OutputReporter(qn::Engine::Impl& impl);
    int Print(char* text) override;

private:
    qn::Engine::Impl& owner;
    const qn::Options& options;
};

// The engine with its reports turned into values: ErrorReport records a
// Diagnostic (original file and line) and hands it to the host's sink
// instead of the reporter, which carries print() output alone.
class HostEngine final : public QN_Script {
public:
    explicit HostEngine(qn::Engine::Impl& impl);
    void ErrorReport(int code, int offset, int line, char* text) override;

private:
    qn::Engine::Impl& owner;
    OutputReporter output;
};

// A host function as the standard blocks hold it: its address is the user
// pointer of QN_StdAddFunction, so it stays put while engines come and go.
struct NativeEntry {
    std::string name;
    qn::Signature signature;
    qn::NativeFunction function;
    qn::Engine::Impl* owner = nullptr;  // tells the report what kind of failure it is
    // The argument lists of the calls in progress, one per nesting level (a
    // host function may run a script that calls it again), kept for the
    // next calls so that a call allocates nothing for its list. A deque:
    // a new level leaves the lists of the levels below where they are.
    std::deque<std::vector<qn::Value>> argumentLists;
    size_t depth = 0;
};

// A script function's parameters, as the loaded program declares them.
struct ScriptSignature {
    std::string name;
    QN_StdFunctionHandle handle;
    qn::Type result = qn::Type::None;
    std::vector<qn::Type> params;
};

// The standard blocks' native-function entry point for every NativeEntry.
int CallNative(void* user, const QN_Variable* args, int count, QN_Variable* result, char* error,
               int errorSize);

// Value <-> QN_Variable. Store replaces target's value (strings malloc'ed,
// lists new'ed, as the variable owns them). Both throw std::bad_alloc when
// memory runs out, Store leaving target as it was: a value is never passed
// on shortened or empty.
qn::Value Load(const QN_Variable& variable);
void Store(const qn::Value& value, QN_Variable& target);
// The token value type of a script type (8, 16, 32, 64, or -1 for None),
// and back (Type::None for anything else).
int ValueType(qn::Type type);
qn::Type FromValueType(int valueType);
qn::Type FromVariableType(int variableType);

// The sandbox's answer for a "#plugin" library, with the file to open in
// path (size bytes); context is a qn::Sandbox.
int ResolveLibrary(void* context, const char* name, char* path, size_t size);

}  // namespace qnfacade

// The state behind one qn::Engine.
class qn::Engine::Impl {
public:
    explicit Impl(Options engineOptions);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // A fresh engine with the options, host functions and declared globals.
    // Running out of memory leaves setup failed and the engine (when one
    // could be made at all) stopped, so that the next load builds afresh.
    void Rebuild() noexcept;
    // Rebuild's work; throws std::bad_alloc when memory runs out.
    void Build();
    // Applies limits to the current engine; a failure says which one.
    Status ApplyLimits(const Limits& limits);
    // Loads the program file name, or the program text when text is set
    // (reports then name it name).
    Status LoadProgram(const std::string& name, const std::string_view* text);
    // The end of a run or a call that began at report mark: after a runtime
    // error of the outermost one the engine runs again (unless memory ran
    // out), and a Reset refused during it makes an Ok status a refusal.
    Status Finish(Status status, size_t mark);
    // A sink that threw: the run stops with a report naming it.
    void SinkFailed(const char* sink, const char* what);
    // A failure carrying the reports made since mark; its message is the
    // first of them unless text is given. Never throws: without the memory
    // to copy the reports it is OutOfMemory(code).
    Status Failure(Code code, size_t mark, const std::string& text = "") noexcept;
    // The status of an operation that needs a loaded, unstopped program.
    Status Ready() noexcept;
    // Called by HostEngine for each report; never throws. A report that
    // cannot be recorded for want of memory is recorded as running out of
    // memory, from the reserve.
    void Record(int code, int offset, int line, const char* text) noexcept;
    // True once memory ran out since the last load: that stops for good.
    bool MemoryRanOut() const;
    // The failure of a call that ran out of memory in the façade's own
    // work: code, the message "out of memory" and one diagnostic (error 4
    // "out of memory"), also recorded, both taken from the reserve; with the
    // reserve used up, the message alone. Never throws.
    Status OutOfMemory(Code code) noexcept;
    // Makes the reserve whole again, as far as memory allows: the ready-made
    // out-of-memory diagnostics and room for one more recorded report.
    void Reserve() noexcept;
    // Hands the last record to the host's diagnostics sink (Record).
    void Deliver() noexcept;
    // The signature of script function name of the loaded program, looked
    // up once per load; null when there is none.
    const qnfacade::ScriptSignature* SignatureOf(std::string_view name);

    Options options;
    std::vector<std::unique_ptr<qnfacade::NativeEntry>> natives;
    std::vector<std::pair<std::string, Value>> declared;
    std::vector<Diagnostic> diagnostics;
    std::unordered_map<std::string, qnfacade::ScriptSignature> signatures;  // of the loaded program
    const qnfacade::ScriptSignature* lastSignature = nullptr;               // in signatures
    Status setup;  // an option the engine could not take: Load refuses
    bool loaded = false;
    // The program being loaded, as the host named it, while it loads.
    std::string loading;
    // Loads, runs, calls and rebuilds in progress: a host function or a
    // sink inside one may not Load or Reset, which would pull the engine
    // from under the run.
    int busy = 0;
    bool resetRefused = false;  // a Reset came during the outermost operation
    // The kind of the next report, set just before the blocks make it (a
    // host function's failure, a sink's exception).
    Kind pendingKind = Kind::Report;
    std::atomic<std::atomic<bool>*> interrupt{nullptr};
    // The reserve: each holds one out-of-memory diagnostic, or none while it
    // is used up.
    std::vector<Diagnostic> spareForStatus;
    std::vector<Diagnostic> spareForRecord;
    // Last, so that it goes first: its blocks hold pointers to natives.
    std::unique_ptr<qnfacade::HostEngine> engine;
};

#endif
