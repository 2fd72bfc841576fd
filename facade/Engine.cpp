// qn::Engine: one QN_Script with the standard blocks, built from the host's
// options and built afresh for every load after the first and after a load
// error. A runtime error leaves the engine usable: the outermost run or call
// clears it, unless memory ran out. Host functions and declared globals are
// kept here and given to each new engine. Programs load in memory; the
// working files are written only into a folder the host names.
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "FacadeInternal.h"
#include "QN_StdBlocks.h"
#include "QN_VarTable.h"

namespace {

namespace fs = std::filesystem;

// The host's folder for the working files, made when missing so that a
// host needs no set-up of its own.
void PrepareWorkingDirectory(const std::string& chosen) {
    if (chosen.empty()) return;
    std::error_code ignored;  // a folder that cannot be made is error 6 at the load
    fs::create_directories(fs::path(chosen), ignored);
}

// Marks an operation in progress for as long as it lasts.
class Busy {
public:
    explicit Busy(int& counter) : count(counter) { ++count; }
    ~Busy() { --count; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    int& count;
};

const char* const RUNNING = "engine is running";

}  // namespace

namespace qn {

namespace {

const std::vector<Diagnostic> NO_DIAGNOSTICS;

// What Native gives when memory ran out before any engine could be made:
// one engine for the process, made in place without throwing (a constructor
// that runs out of memory leaves it stopped) and never destroyed.
QN_Script& StoppedEngine() {
    alignas(QN_Script) static unsigned char storage[sizeof(QN_Script)];
    static QN_Script* made = new (storage) QN_Script(nullptr);
    return *made;
}

// Runs one of the façade's calls: running out of memory in it is the
// call's failure with code, never an exception in the host. Without the
// engine's state (its constructor ran out of memory) every call fails so.
template <typename Body>
Status Guarded(Engine::Impl* impl, Code code, Body&& body) noexcept {
    if (!impl) return Status(code, "out of memory");
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return impl->OutOfMemory(code);
    }
}

}  // namespace

const char* TypeName(Type type) {
    switch (type) {
        case Type::Number:
            return "num";
        case Type::String:
            return "str";
        case Type::NumberList:
            return "num[]";
        case Type::StringList:
            return "str[]";
        default:
            return "void";
    }
}

Engine::Impl::Impl(Options engineOptions) : options(std::move(engineOptions)) { Rebuild(); }

void Engine::Impl::Rebuild() noexcept {
    Busy rebuilding(busy);
    interrupt.store(nullptr);
    engine.reset();
    diagnostics.clear();
    signatures.clear();
    lastSignature = nullptr;
    setup = Status();
    loaded = false;
    pendingKind = Kind::Report;
    try {
        Build();
    } catch (const std::bad_alloc&) {
        setup = OutOfMemory(Code::LoadError);
        if (engine) engine->errorFlag = 1;  // the next load builds afresh
    }
    Reserve();
}

void Engine::Impl::Build() {
    engine.reset(new (std::nothrow) qnfacade::HostEngine(*this));
    if (!engine) throw std::bad_alloc();
    QN_Script& e = *engine;
    // A constructor that ran out of memory made no tables to add to.
    if (!e.varTable) throw std::bad_alloc();
    if (!options.sandbox.allowAllLibraries)
        e.SetLibraryResolver(&qnfacade::ResolveLibrary, &options.sandbox);
    if (options.standardBlocks) {
        if (!QN_AddStdBlocks(e)) throw std::bad_alloc();  // its only failure on a fresh engine
        interrupt.store(QN_StdInterruptFlag(e));
    }
    e.SetWorkingFiles(options.workingDirectory.empty() ? 0 : 1);
    if (!options.workingDirectory.empty() &&
        !e.SetWorkingDirectory(options.workingDirectory.c_str()))
        setup = Failure(Code::Refused, 0);
    if (setup) setup = ApplyLimits(options.limits);
    if (options.standardBlocks) QN_StdAllowInput(e, options.sandbox.allowInput);
    for (const auto& entry : natives) {
        std::vector<int> types;
        for (Type t : entry->signature.params) types.push_back(qnfacade::ValueType(t));
        // Taken before: only memory can refuse it on a fresh engine.
        if (!QN_StdAddFunction(e, entry->name.c_str(), qnfacade::ValueType(entry->signature.result),
                               types.data(), static_cast<int>(types.size()), &qnfacade::CallNative,
                               entry.get()))
            throw std::bad_alloc();
    }
    for (const auto& [name, value] : declared) {
        std::string text = name;
        QN_Variable* variable = e.varTable->Assign(0.0, &text[0]);
        if (!variable) throw std::bad_alloc();
        qnfacade::Store(value, *variable);
    }
}

Status Engine::Impl::ApplyLimits(const Limits& limits) {
    QN_Script& e = *engine;
    const bool any =
        limits.statements || limits.seconds > 0 || limits.memoryBytes || limits.callDepth;
    if (!options.standardBlocks) {
        if (any) return Status(Code::Refused, "budgets need the standard blocks");
        return Status();
    }
    if (limits.statements < 0 || limits.seconds < 0 || limits.memoryBytes < 0 ||
        limits.callDepth < 0)
        return Status(Code::Refused, "a budget below 0");
    if (!QN_StdSetStepBudget(e, limits.statements))
        return Status(Code::Refused, "the step budget was refused");
    const int depth = limits.callDepth > 0 ? limits.callDepth : QN_STD_MAX_CALL_DEPTH;
    if (!QN_StdSetMaxCallDepth(e, depth))
        return Status(Code::Refused, "the call depth was refused");
    if (!QN_StdSetTimeLimit(e, limits.seconds))
        return Status(Code::Refused, "the time limit was refused");
    if (!QN_StdSetMemoryBudget(e, limits.memoryBytes))
        return Status(Code::Refused, "the memory budget was refused");
    return Status();
}

Status Engine::Impl::LoadProgram(const std::string& name, const std::string_view* text) {
    if (busy) return Status(Code::Refused, std::string("Load refused: ") + RUNNING);
    if (loaded || !engine || engine->errorFlag) Rebuild();
    if (!setup) return setup;
    Busy loadingNow(busy);
    PrepareWorkingDirectory(options.workingDirectory);
    const size_t mark = diagnostics.size();
    pendingKind = Kind::Report;
    resetRefused = false;
    std::string shown = name;
    loading = name;
    const int done = text ? engine->LoadProgramText(&shown[0], text->data(), text->size())
                          : engine->LoadProgramCompiled(&shown[0]);
    loaded = done && !engine->errorFlag;
    loading.clear();
    Status status = loaded ? Status() : Failure(Code::LoadError, mark);
    if (resetRefused && status)
        status = Status(Code::Refused, std::string("Reset refused: ") + RUNNING);
    resetRefused = false;
    return status;
}

Status Engine::Impl::Finish(Status status, size_t mark) {
    if (busy > 0) return status;  // a run inside a host function: the outer run decides
    if (!status && status.code == Code::RuntimeError && !MemoryRanOut())
        engine->ClearRuntimeError();
    pendingKind = Kind::Report;
    if (resetRefused) {
        resetRefused = false;
        if (status)
            return Status(Code::Refused, std::string("Reset refused: ") + RUNNING,
                          std::vector<Diagnostic>(diagnostics.begin() + static_cast<long>(mark),
                                                  diagnostics.end()));
    }
    return status;
}

bool Engine::Impl::MemoryRanOut() const {
    for (const Diagnostic& d : diagnostics) {
        if (d.kind == Kind::OutOfMemory) return true;
    }
    return false;
}

Status Engine::Impl::Failure(Code code, size_t mark, const std::string& text) noexcept {
    try {
        std::vector<Diagnostic> reports;
        if (mark < diagnostics.size())
            reports.assign(diagnostics.begin() + static_cast<long>(mark), diagnostics.end());
        std::string message = text;
        if (message.empty())
            message = reports.empty() ? "failed without a report" : reports.front().ToString();
        return Status(code, std::move(message), std::move(reports));
    } catch (const std::bad_alloc&) {
        return OutOfMemory(code);
    }
}

Status Engine::Impl::Ready() noexcept {
    if (!engine) return OutOfMemory(Code::Stopped);
    try {
        if (engine->errorFlag)
            return Status(Code::Stopped,
                          MemoryRanOut() ? "memory ran out and stopped the engine: Load or Reset it"
                                         : "an earlier error stopped the engine: Load or Reset it");
        if (!loaded) return Status(Code::NotLoaded, "no program is loaded");
    } catch (const std::bad_alloc&) {
        return OutOfMemory(engine->errorFlag ? Code::Stopped : Code::NotLoaded);
    }
    return Status();
}

// The state is made without throwing; a host learns that memory ran out
// from the first call, which fails with it.
Engine::Engine(Options options) : impl(new (std::nothrow) Impl(std::move(options))) {}

Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

Status Engine::Load(std::string_view file) {
    return Guarded(impl.get(), Code::LoadError,
                   [&] { return impl->LoadProgram(std::string(file), nullptr); });
}

Status Engine::LoadText(std::string_view name, std::string_view text) {
    return Guarded(impl.get(), Code::LoadError, [&] {
        return impl->LoadProgram(name.empty() ? std::string("<text>") : std::string(name), &text);
    });
}

Status Engine::Run(std::string_view entry) {
    return Guarded(impl.get(), Code::RuntimeError, [&] {
        if (Status ready = impl->Ready(); !ready) return ready;
        std::string name(entry);
        QN_Script& engine = *impl->engine;
        const int start = engine.FindEntryPoint(&name[0]);
        if (start < 0) return Status(Code::UnknownName, "no function named '" + name + "'");
        const size_t mark = impl->diagnostics.size();
        Status status;
        {
            Busy running(impl->busy);
            if (!engine.RunCompiled(start) || engine.errorFlag)
                status = impl->Failure(Code::RuntimeError, mark);
        }
        return impl->Finish(std::move(status), mark);
    });
}

// Inside a run (from a host function or a sink) the engine cannot be
// replaced: the Reset is refused, and the operation it came in says so.
void Engine::Reset() {
    if (!impl) return;
    if (impl->busy) {
        impl->resetRefused = true;
        return;
    }
    impl->Rebuild();
}

Status Engine::SetLimits(const Limits& limits) {
    return Guarded(impl.get(), Code::Refused, [&] {
        if (!impl->engine) return impl->OutOfMemory(Code::Refused);
        Status applied = impl->ApplyLimits(limits);
        if (applied) {
            impl->options.limits = limits;
        } else {
            impl->ApplyLimits(impl->options.limits);
        }
        return applied;
    });
}

void Engine::Interrupt() {
    if (!impl) return;
    if (std::atomic<bool>* flag = impl->interrupt.load()) flag->store(true);
}

const std::vector<Diagnostic>& Engine::Diagnostics() const {
    return impl ? impl->diagnostics : NO_DIAGNOSTICS;
}

QN_Script& Engine::Native() {
    if (impl && !impl->engine) impl->Rebuild();
    if (impl && impl->engine) return *impl->engine;
    return StoppedEngine();
}

}  // namespace qn
