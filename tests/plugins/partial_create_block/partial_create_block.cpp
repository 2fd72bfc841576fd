// A block library whose CreateBlock registers a helper block of its own and
// then gives up with null: the helper's code lives here, so the library must
// stay loaded until the engine has destroyed the helper.
#include "qnscript.h"

namespace {

class HelperBlock : public QN_ScriptBlock {
public:
    explicit HelperBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    // Its vtable and destructor are in this library: destroying the helper
    // after an unload would jump into unmapped code.
    int CanProcess(int kind) override { return kind == TOKEN_NUMBER; }
};

}  // namespace

extern "C" QN_PLUGIN_API QN_ScriptBlock* CreateBlock(QN_Script* engine) {
    char name[] = "helper";
    engine->AddBlock(new HelperBlock(engine), 0, name);
    return nullptr;
}
