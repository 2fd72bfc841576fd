// The engine's own state beyond its public members, as every layer finds
// it: one part per layer, each the layer's own (QN_LexState, QN_ParseState,
// QN_RunState, QN_LoadState, declared in the layers' headers). The engine
// object makes the parts with the engine and sets these pointers
// (engine/EngineState.h); a layer reads its own part through the inline
// accessor its header declares, so reaching it costs no call. Hosts and
// blocks never see any of it.
#ifndef QN_SCRIPT_STATE_H
#define QN_SCRIPT_STATE_H

#include "QN_Script.h"

struct QN_LexState;
struct QN_ParseState;
struct QN_RunState;
struct QN_LoadState;

struct QN_ScriptState {
    QN_LexState* lex = nullptr;
    QN_ParseState* parse = nullptr;
    QN_RunState* run = nullptr;
    QN_LoadState* load = nullptr;

    // The state of engine; null when it could not be made.
    static QN_ScriptState* Of(QN_Script& engine) { return engine.state; }

protected:
    // Made and destroyed only as the engine object's whole state.
    QN_ScriptState() = default;
    ~QN_ScriptState() = default;
};

#endif
