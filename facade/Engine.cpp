// qn::Engine: one QN_Script with the standard blocks, built from the host's
// options and built afresh for every load after the first and after any
// error, since an engine that has reported stays stopped. Host functions
// and declared globals are kept here and given to each new engine.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "QN_Platform.h"
#include "QN_StdBlocks.h"
#include "QN_VarTable.h"
#include "QN_util.h"
#include "facade/FacadeInternal.h"

namespace {

namespace fs = std::filesystem;

// How often a fresh name for a text's folder is tried before giving up.
constexpr int TEXT_FOLDER_TRIES = 16;

// The working files' folder: the host's, or the engine's default beside the
// executable. The engine does not create it; the façade does, so that a
// host needs no set-up of its own.
void PrepareWorkingDirectory(const std::string& chosen) {
    fs::path folder = chosen;
    if (folder.empty()) {
        std::vector<char> executable(QN_MAX_PATH, '\0');
        if (!QN_Platform::ExecutableDirectory(executable.data(), executable.size())) return;
        folder = fs::path(executable.data()) / ".." / "quillgate" / "data";
    }
    std::error_code ignored;  // a folder that cannot be made is error 6 at the load
    fs::create_directories(folder, ignored);
}

// The path as the preprocessor records it in the source map.
std::string EnginePath(const std::string& path) {
    std::vector<char> full(QN_MAX_PATH, '\0');
    if (!FullPathFromRelative(full.data(), path.c_str(), 1, full.size())) return path;
    StreamlinePath(full.data());
    return full.data();
}

// A program text on its way into the engine, which loads programs from
// files: a folder of its own, made new under the temporary directory (so no
// existing file is taken for it) and readable by the owner alone, holding
// the text; both go when the load is over.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    // Without the memory to walk the folder, the file it holds and then
    // the folder go by the names kept.
    ~TextFile() {
        if (folder.empty()) return;
        std::error_code ignored;
        try {
            fs::remove_all(folder, ignored);
        } catch (const std::bad_alloc&) {
            if (!filePath.empty()) fs::remove(filePath, ignored);
            fs::remove(folder, ignored);
        }
    }

    // False when the text cannot be written; std::bad_alloc when that is
    // for want of memory.
    bool Write(std::string_view text) {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        if (error) return Failed(error);
        std::random_device seed;
        std::mt19937_64 random((static_cast<unsigned long long>(seed()) << 32) ^ seed());
        for (int i = 0; i < TEXT_FOLDER_TRIES && folder.empty(); ++i) {
            fs::path candidate = temporary / ("qnscript-" + std::to_string(random()));
            if (fs::create_directory(candidate, error)) folder = candidate;
            if (error == std::errc::not_enough_memory) throw std::bad_alloc();
        }
        if (folder.empty()) return false;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) return Failed(error);
        filePath = folder / "program.qn";
        file = filePath.string();
        // The stream says only that it failed; errno says when it was for
        // want of memory (its buffer, the C library's stream).
        errno = 0;
        std::ofstream out(file, std::ios::binary);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (out) out.close();
        if (out) return true;
        if (errno == ENOMEM) throw std::bad_alloc();
        return false;
    }

    const std::string& Path() const { return file; }

private:
    static bool Failed(const std::error_code& error) {
        if (error == std::errc::not_enough_memory) throw std::bad_alloc();
        return false;
    }

    fs::path folder;
    fs::path filePath;
    std::string file;
};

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
    interrupt.store(nullptr);
    engine.reset();
    diagnostics.clear();
    signatures.clear();
    lastSignature = nullptr;
    setup = Status();
    loaded = false;
    textPath.clear();
    textName.clear();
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
        e.SetLibraryPolicy(&qnfacade::AllowLibrary, &options.sandbox);
    if (options.standardBlocks) {
        if (!QN_AddStdBlocks(e)) throw std::bad_alloc();  // its only failure on a fresh engine
        interrupt.store(QN_StdInterruptFlag(e));
    }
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
    if (!QN_StdSetStatementBudget(e, limits.statements))
        return Status(Code::Refused, "the statement budget was refused");
    const int depth = limits.callDepth > 0 ? limits.callDepth : QN_STD_MAX_CALL_DEPTH;
    if (!QN_StdSetMaxCallDepth(e, depth))
        return Status(Code::Refused, "the call depth was refused");
    if (!QN_StdSetTimeLimit(e, limits.seconds))
        return Status(Code::Refused, "the time limit was refused");
    if (!QN_StdSetMemoryBudget(e, limits.memoryBytes))
        return Status(Code::Refused, "the memory budget was refused");
    return Status();
}

Status Engine::Impl::LoadFile(const std::string& fileName, const std::string& shownName) {
    if (loaded || !engine || engine->errorFlag) Rebuild();
    if (!setup) return setup;
    PrepareWorkingDirectory(options.workingDirectory);
    if (!shownName.empty()) {
        textPath = EnginePath(fileName);
        textName = shownName;
    }
    const size_t mark = diagnostics.size();
    std::string name = fileName;
    loading = shownName.empty() ? fileName : shownName;
    loaded = engine->LoadProgramCompiled(&name[0]) && !engine->errorFlag;
    loading.clear();
    if (!loaded) return Failure(Code::LoadError, mark);
    return Status();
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
            return Status(Code::Stopped, "an earlier error stopped the engine: Load or Reset it");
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
                   [&] { return impl->LoadFile(std::string(file), ""); });
}

Status Engine::LoadText(std::string_view name, std::string_view text) {
    return Guarded(impl.get(), Code::LoadError, [&] {
        TextFile file;
        if (!file.Write(text))
            return Status(Code::LoadError,
                          "cannot write the text of " + std::string(name) + " to a temporary file");
        return impl->LoadFile(file.Path(),
                              name.empty() ? std::string("<text>") : std::string(name));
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
        if (!engine.RunCompiled(start) || engine.errorFlag)
            return impl->Failure(Code::RuntimeError, mark);
        return Status();
    });
}

void Engine::Reset() {
    if (impl) impl->Rebuild();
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
