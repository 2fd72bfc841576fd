// The parser's own state, one per engine: the pool its trees come from and
// the node the expression ladder made last. Internal to the engine.
#ifndef QN_PARSE_STATE_H
#define QN_PARSE_STATE_H

#include "QN_Script.h"
#include "ScriptState.h"
#include "TreePool.h"

class TokenTree;

struct QN_ParseState {
    // Where the trees of this engine's compiles come from.
    qn_pool::Pool pool;
    // The node the expression ladder made last and its depth, so that the
    // level above need not walk it again; cleared before any block parses.
    const TokenTree* lastNode = nullptr;
    int lastDepth = 0;
};

// The parser's state of engine; null for an engine whose construction ran
// out of memory.
inline QN_ParseState* QN_ParseStateOf(QN_Script& engine) {
    QN_ScriptState* state = QN_ScriptState::Of(engine);
    return state ? state->parse : nullptr;
}

#endif
