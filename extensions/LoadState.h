// What loading keeps per engine: the host's settings for loads (working
// files, library resolver) and what a load records so that the next one
// can release it. Internal to the engine.
#ifndef QN_LOAD_STATE_H
#define QN_LOAD_STATE_H

#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "QN_Script.h"
#include "ScriptState.h"

class QN_Variable;

struct QN_LoadState {
    QN_LoadState();

    // A load begins: what an earlier load left (its program, text, source
    // map, function names, the variables and plug-in rows it made) goes, and
    // the variables present now are noted as the host's.
    void BeginLoad(QN_Script& engine);
    // The load has ended, well or not: the variables it made are its own.
    void EndLoad(QN_Script& engine);
    // EndLoad for when there is no memory to note the load's variables:
    // they then count as the host's. Allocates nothing.
    void AbandonLoad() noexcept;
    // Plugin entered a row for library while a load runs: the row is the
    // program's and goes at the next load.
    void PluginRow(const char* text, const char* library);
    // True when library has already entered its rows during this load.
    bool Plugged(const char* library) const;

    // The host's directory for the working files; empty for the default.
    std::string workingDirectory;
    // Whether loads write the working files at all (SetWorkingFiles).
    bool workingFiles = true;
    // The program text of LoadProgramText while it loads, and its name:
    // the preprocessor reads the program file named so from here.
    const char* memoryText = nullptr;
    size_t memorySize = 0;
    std::string memoryName;
    // The last load ended whole: a run's failure after it may be cleared.
    bool programWhole = false;
    // The host's resolver of function libraries (SetLibraryResolver).
    QN_LibraryResolver libraryResolver = nullptr;
    void* libraryResolverContext = nullptr;
    // Unique to this engine within the process: with the process's id it
    // names the engine's working files while they are being written.
    unsigned long long serial;

private:
    void ReleaseEarlierLoad(QN_Script& engine);

    int loads = 0;                                                // LoadProgramCompiled calls begun
    bool loading = false;                                         // a load is under way
    std::unordered_set<QN_Variable*> before;                      // variables when the load began
    std::unordered_set<QN_Variable*> made;                        // variables the last load made
    std::vector<std::pair<std::string, std::string>> pluginRows;  // (text, library)
    std::vector<std::string> pluggedNow;  // libraries this load has plugged in
};

// What loading keeps for engine; null for an engine whose construction ran
// out of memory.
inline QN_LoadState* QN_LoadStateOf(QN_Script& engine) {
    QN_ScriptState* state = QN_ScriptState::Of(engine);
    return state ? state->load : nullptr;
}

#endif
