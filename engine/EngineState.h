// The engine's own state beyond its public members: what a load needs to
// keep per engine. Hosts and blocks never see it; the engine object holds
// one, made with the engine and destroyed with it.
#ifndef QN_ENGINE_STATE_H
#define QN_ENGINE_STATE_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "QN_Script.h"
#include "TokenInfo.h"
#include "lexer/TreePool.h"

class QN_Variable;
class TokenTree;

// The engine's two character sets as byte tables for the lexer. The zero
// byte belongs to both, so a word or a run stops at the end of the text.
struct QN_CharTables {
    bool delimiter[256] = {};
    bool multi[256] = {};
    const char* delimiters = nullptr;  // the sets the tables were made from
    const char* multiDelimiters = nullptr;
    bool built = false;
};

// What the lexer knows of the token table, as it last found it: its eight
// columns, which (first byte, length) pairs its texts have, so that a word
// whose pair no text has is not looked up (lengths past 31 share one bit),
// and the row of every one-byte text, the punctuation and operators most
// tokens are. Made again whenever the text column or its array or count is
// another than when it was made, as the column's own look-up table is.
struct QN_TableView {
    const void* table = nullptr;
    QN_List* columns[8] = {};
    const void* array = nullptr;  // the text column's array and count
    int count = -1;
    uint32_t lengths[256] = {};
    int singleRow[256] = {};  // -1: no such text
};

// The variables the lexer found last, by a hash of their names: an entry
// counts only while the table still holds its variable at its slot and the
// name is still the variable's, so a removed or moved variable is simply
// looked up again.
struct QN_VariableCache {
    struct Entry {
        QN_Variable* variable = nullptr;
        int slot = -1;
    };
    Entry entries[256];
};

// Destroys the engine's current token. Its text is the lexer's work buffer,
// which the engine keeps.
inline void QN_DropCurrentToken(QN_Script& engine) {
    if (engine.currentToken && engine.currentToken->text == engine.tokenBuffer)
        engine.currentToken->text = nullptr;
    delete engine.currentToken;
    engine.currentToken = nullptr;
}

struct QN_ScriptState {
    QN_ScriptState();

    // The state of engine; null when it could not be made.
    static QN_ScriptState* Of(QN_Script& engine) { return engine.state; }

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
    // Where the trees of this engine's compiles come from.
    qn_pool::Pool pool;
    // The lexer's tables of the character sets.
    QN_CharTables charTables;
    // The lexer's view of the token table and its recent variables.
    QN_TableView tableView;
    QN_VariableCache variables;
    // The node the expression ladder made last and its depth, so that the
    // level above need not walk it again; cleared before any block parses.
    const TokenTree* lastNode = nullptr;
    int lastDepth = 0;
    // Runs under way (QN_Script::EnterRun).
    int runs = 0;

private:
    void ReleaseEarlierLoad(QN_Script& engine);

    int loads = 0;                                                // LoadProgramCompiled calls begun
    bool loading = false;                                         // a load is under way
    std::unordered_set<QN_Variable*> before;                      // variables when the load began
    std::unordered_set<QN_Variable*> made;                        // variables the last load made
    std::vector<std::pair<std::string, std::string>> pluginRows;  // (text, library)
    std::vector<std::string> pluggedNow;  // libraries this load has plugged in
};

#endif
