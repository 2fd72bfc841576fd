// A block library whose CreateBlock makes no block: nothing may be registered
// and the library must be released.
#include "qnscript.h"

extern "C" QN_PLUGIN_API QN_ScriptBlock* CreateBlock(QN_Script* /*engine*/) { return nullptr; }
