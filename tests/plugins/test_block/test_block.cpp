// A block library for the registry tests: CreateBlock gives a block that
// registers two keywords, and every block destruction and the library's
// own unload are told to a hook the test installs through SetTestLog.
#include "qnscript.h"

extern "C" {
typedef void (*TestLogHook)(const char* event);
QN_PLUGIN_API void SetTestLog(TestLogHook hook);
QN_PLUGIN_API int CreatedBlocks();
QN_PLUGIN_API QN_ScriptBlock* CreateBlock(QN_Script* engine);
}

namespace {

// keywordIds of the two keywords; 0 and 1 are the executor's stop marks.
enum { PROBE_ID = 20, PROBE_END_ID = 21 };

TestLogHook logHook = nullptr;
int created = 0;

void Log(const char* event) {
    if (logHook) logHook(event);
}

class ProbeBlock : public QN_ScriptBlock {
public:
    explicit ProbeBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    ~ProbeBlock() override { Log("library block destroyed"); }

    void Register(QN_Script* owner) override {
        const int index = owner->blockList->GetList(BLOCK_COLUMN_BLOCK)->count;
        char probe[] = "probe";
        char probeEnd[] = "probe_end";
        char none[] = "";
        owner->tokenTable->Add(probe, PROBE_ID, TOKEN_KEYWORD, index, none, -1, 0, nullptr, none);
        owner->tokenTable->Add(probeEnd, PROBE_END_ID, TOKEN_KEYWORD, index, none, -1, 0, nullptr,
                               none);
    }
};

// Runs when the loader really unmaps the library, after every block it made
// should already be gone.
__attribute__((destructor)) void OnUnload() { Log("library unloaded"); }

}  // namespace

void SetTestLog(TestLogHook hook) { logHook = hook; }

int CreatedBlocks() { return created; }

QN_ScriptBlock* CreateBlock(QN_Script* engine) {
    ++created;
    return new ProbeBlock(engine);
}
