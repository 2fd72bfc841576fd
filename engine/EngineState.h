// The engine's own state beyond its public members: one state per layer,
// each the layer's own (lexer, parser, runtime, loading), tied together
// here. Hosts and blocks never see it; the engine object holds one, made
// with the engine and destroyed with it. Each layer reaches its part
// through the accessor its own header declares (QN_LexStateOf, ...), which
// the engine object defines, so that no layer includes a header above it.
#ifndef QN_ENGINE_STATE_H
#define QN_ENGINE_STATE_H

#include "LexState.h"
#include "LoadState.h"
#include "ParseState.h"
#include "QN_Script.h"
#include "RunState.h"

struct QN_ScriptState {
    explicit QN_ScriptState(QN_Script& engine) : run(engine) { lex.names = &run.names; }

    // The state of engine; null when it could not be made.
    static QN_ScriptState* Of(QN_Script& engine) { return engine.state; }

    QN_LexState lex;
    QN_ParseState parse;
    QN_RunState run;
    QN_LoadState load;
};

#endif
