// The runtime's own state, one per engine: the runs under way, and the
// lexer's names as the variable table answers them. Internal to the engine.
#ifndef QN_RUN_STATE_H
#define QN_RUN_STATE_H

#include <cstddef>

#include "LexState.h"
#include "QN_Script.h"
#include "ScriptState.h"

// The names the lexer meets, looked up in the engine's variable table and
// declared into it, through a cache of the variables found last: an entry
// counts only while the table still holds its variable at its slot and the
// name is still the variable's, so a removed or moved variable is simply
// looked up again. With aliases in the table every name goes to Find,
// which resolves them.
class QN_TableNames final : public QN_Names {
public:
    explicit QN_TableNames(QN_Script& owner) : engine(owner) {}
    QN_Variable* Find(char* name, size_t length, int& valueType) override;
    QN_Variable* Declare(char* name) override;

private:
    struct Entry {
        QN_Variable* variable = nullptr;
        int slot = -1;
    };
    QN_Script& engine;
    Entry entries[256];
};

struct QN_RunState {
    explicit QN_RunState(QN_Script& engine) : names(engine) {}
    QN_TableNames names;
    int runs = 0;  // QN_Script::EnterRun
};

// The runtime's state of engine; null for an engine whose construction ran
// out of memory.
inline QN_RunState* QN_RunStateOf(QN_Script& engine) {
    QN_ScriptState* state = QN_ScriptState::Of(engine);
    return state ? state->run : nullptr;
}

#endif
