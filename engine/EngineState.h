// The engine object's whole state: every layer's part (lexer, parser,
// runtime, loading), made with the engine and destroyed with it, and the
// pointers through which each layer finds its own (diagnostics/
// ScriptState.h). Only the engine object includes this header.
#ifndef QN_ENGINE_STATE_H
#define QN_ENGINE_STATE_H

#include "LexState.h"
#include "LoadState.h"
#include "ParseState.h"
#include "QN_Script.h"
#include "RunState.h"
#include "ScriptState.h"

struct QN_EngineState final : QN_ScriptState {
    explicit QN_EngineState(QN_Script& engine) : runState(engine) {
        lexState.names = &runState.names;
        lex = &lexState;
        parse = &parseState;
        run = &runState;
        load = &loadState;
    }
    ~QN_EngineState() = default;
    QN_EngineState(const QN_EngineState&) = delete;
    QN_EngineState& operator=(const QN_EngineState&) = delete;

    // The engine's whole state, as the engine object made it.
    static void Destroy(QN_ScriptState* state) { delete static_cast<QN_EngineState*>(state); }

    QN_LexState lexState;
    QN_ParseState parseState;
    QN_RunState runState;
    QN_LoadState loadState;
};

#endif
