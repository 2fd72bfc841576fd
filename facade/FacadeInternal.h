// What the façade's files share: the engine class it derives (reports become
// Diagnostic values), the state behind qn::Engine, the conversions between
// qn::Value and QN_Variable, and the standard blocks' host controls.
#ifndef QN_FACADE_INTERNAL_H
#define QN_FACADE_INTERNAL_H

#include <atomic>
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
    explicit OutputReporter(const qn::Options& engineOptions) : options(engineOptions) {}
    int Print(char* text) override;

private:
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

// The sandbox's answer for a "#plugin" library; context is a qn::Sandbox.
int AllowLibrary(void* context, const char* name);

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
    // Loads fileName (shown in reports as shownName when it is not "").
    Status LoadFile(const std::string& fileName, const std::string& shownName);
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
    // The failure of a call that ran out of memory in the façade's own
    // work: code, the message "out of memory" and one diagnostic (error 4
    // "out of memory"), also recorded, both taken from the reserve; with the
    // reserve used up, the message alone. Never throws.
    Status OutOfMemory(Code code) noexcept;
    // Makes the reserve whole again, as far as memory allows: the ready-made
    // out-of-memory diagnostics and room for one more recorded report.
    void Reserve() noexcept;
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
    // The program text of LoadText lives in this file while it loads;
    // reports name it textName.
    std::string textPath;
    std::string textName;
    // The program being loaded, as the host named it, while it loads.
    std::string loading;
    std::atomic<std::atomic<bool>*> interrupt{nullptr};
    // The reserve: each holds one out-of-memory diagnostic, or none while it
    // is used up.
    std::vector<Diagnostic> spareForStatus;
    std::vector<Diagnostic> spareForRecord;
    // Last, so that it goes first: its blocks hold pointers to natives.
    std::unique_ptr<qnfacade::HostEngine> engine;
};

#endif
