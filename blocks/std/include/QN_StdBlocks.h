// QN_StdBlocks: the standard block library (qn_std). A host links it and
// calls QN_AddStdBlocks, or loads libqn_std.so by file through
// QN_Script::AddBlock, whose CreateBlock adds the same blocks.
#ifndef QN_STDBLOCKS_H
#define QN_STDBLOCKS_H

#include <atomic>

#include "QN_Export.h"

class QN_Script;
class QN_ScriptBlock;
class QN_Variable;

// Default bound on the nesting of script function calls. Script calls run on
// the standard blocks' own frame stack, not on the host's C stack, so the
// bound costs heap memory only (a few dozen bytes a level); a deeper call is
// runtime error 4 naming the function. QN_StdSetMaxCallDepth changes it.
enum { QN_STD_MAX_CALL_DEPTH = 200000 };

// Adds the standard blocks to engine, in their fixed order. The call block is
// added last so that the functions of every "#plugin" library belong to it:
// a host that adds blocks of its own adds them before this call. Returns the
// number of blocks added, or 0 when engine has the standard blocks already.
QN_API int QN_AddStdBlocks(QN_Script& engine);

// The per-engine interrupt flag of the standard blocks, or null when engine
// has none. Setting it to true, from any thread or from a signal handler
// (the flag is lock-free), stops the running script at its next back-jump or
// call with runtime error 5 "interrupted"; each run starts with it false.
// Take the pointer before the run: it stays valid as long as the engine.
QN_API std::atomic<bool>* QN_StdInterruptFlag(QN_Script& engine);

// Sets the flag above; does nothing for an engine without the standard blocks.
QN_API void QN_StdInterrupt(QN_Script& engine);

// Stops each later run after `statements` statements (loop iterations and
// calls count too) with runtime error 5 "statement budget of N exhausted";
// 0, the default, means no budget. Returns 0 when engine has no standard blocks.
QN_API int QN_StdSetStatementBudget(QN_Script& engine, long long statements);

// Sets the bound on nested script calls (default QN_STD_MAX_CALL_DEPTH);
// returns 0 for a bound below 1 or an engine without the standard blocks.
QN_API int QN_StdSetMaxCallDepth(QN_Script& engine, int depth);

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
