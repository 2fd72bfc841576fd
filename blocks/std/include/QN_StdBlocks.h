// QN_StdBlocks: the standard block library (qn_std). A host links it and
// calls QN_AddStdBlocks, or loads libqn_std.so by file through
// QN_Script::AddBlock, whose CreateBlock adds the same blocks.
#ifndef QN_STDBLOCKS_H
#define QN_STDBLOCKS_H

#include "QN_Export.h"

class QN_Script;
class QN_ScriptBlock;
class QN_Variable;

// Deepest nesting of script function calls. Each level costs a few hundred
// bytes of the host's stack per engine frame it passes through, so 200 stays
// well inside a 1 MB thread stack; a deeper call is a runtime error.
enum { QN_STD_MAX_CALL_DEPTH = 200 };

// Adds the standard blocks to engine, in their fixed order. The call block is
// added last so that the functions of every "#plugin" library belong to it:
// a host that adds blocks of its own adds them before this call. Returns the
// number of blocks added, or 0 when engine has the standard blocks already.
QN_API int QN_AddStdBlocks(QN_Script& engine);

extern "C" {
// The entry point, exported under QN_CALL_FUNCTION_NAME, through which the
// standard call block calls function index of a "#plugin" library (the
// index GetFunctionInfo described). args holds count values typed as the
// argument masks allow (VAR_NUMBER with numValue, VAR_STRING with strValue);
// the library sets result->type and its value (a string result is a malloc'ed
// copy that the caller frees). Returns 1, or 0 when it cannot compute the
// function for these arguments.
typedef int (*QN_CallFunctionProc)(int index, QN_Variable* args, int count, QN_Variable* result);

// For hosts that load the library by file: adds every standard block but the
// call block through engine->AddBlock and returns the call block, which the
// engine then registers last; null when engine has the standard blocks already.
QN_API QN_ScriptBlock* CreateBlock(QN_Script* engine);
}

#define QN_CALL_FUNCTION_NAME "QN_CallFunction"

#endif
