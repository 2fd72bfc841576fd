// The engine's own state beyond its public members: what a load needs to
// keep per engine. Hosts and blocks never see it; the engine object holds
// one, made with the engine and destroyed with it.
#ifndef QN_ENGINE_STATE_H
#define QN_ENGINE_STATE_H

#include <string>

#include "QN_Script.h"

struct QN_ScriptState {
    QN_ScriptState();

    // The state of engine; null when it could not be made.
    static QN_ScriptState* Of(QN_Script& engine) { return engine.state; }

    // The host's directory for the working files; empty for the default.
    std::string workingDirectory;
    // Unique to this engine within the process: with the process's id it
    // names the engine's working files while they are being written.
    unsigned long long serial;
};

#endif
