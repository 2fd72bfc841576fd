// QN_StdBlocks: the standard block library (qn_std). A host links it and
// calls QN_AddStdBlocks, or loads libqn_std.so by file through
// QN_Script::AddBlock, whose CreateBlock adds the same blocks.
#ifndef QN_STDBLOCKS_H
#define QN_STDBLOCKS_H

#include <atomic>
#include <cstddef>
#include <cstdio>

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
// number of blocks added, or 0 when engine has the standard blocks already
// or memory ran out (reported as error 4 "out of memory").
QN_STD_API int QN_AddStdBlocks(QN_Script& engine);

// The per-engine interrupt flag of the standard blocks, or null when engine
// has none. Setting it to true, from any thread or from a signal handler
// (the flag is lock-free), stops the running script at its next back-jump or
// call with runtime error 5 "interrupted"; each run starts with it false.
// Take the pointer before the run: it stays valid as long as the engine.
QN_STD_API std::atomic<bool>* QN_StdInterruptFlag(QN_Script& engine);

// Sets the flag above; does nothing for an engine without the standard blocks.
QN_STD_API void QN_StdInterrupt(QN_Script& engine);

// Stops each later run after `steps` steps with runtime error 5 "step budget
// of N exhausted". A step is a loop turn (a back jump) or a call; a built-in
// or an operator whose work grows with its input counts one step more per
// 4 KiB it reads or makes, so a split of megabytes is not one step. 0, the
// default, means no budget. Returns 0 when engine has no standard blocks.
QN_STD_API int QN_StdSetStepBudget(QN_Script& engine, long long steps);
// The same, under the name it had first.
QN_STD_API int QN_StdSetStatementBudget(QN_Script& engine, long long statements);

// Sets the bound on nested script calls (default QN_STD_MAX_CALL_DEPTH);
// returns 0 for a bound below 1 or an engine without the standard blocks.
QN_STD_API int QN_StdSetMaxCallDepth(QN_Script& engine, int depth);

// Stops each later run once it has run `seconds` of wall-clock time, with
// runtime error 5 "time limit of S s exceeded"; 0 (the default) means none.
QN_STD_API int QN_StdSetTimeLimit(QN_Script& engine, double seconds);

// Bounds the bytes that a run's strings and lists may hold at once (their
// elements and characters); a run that needs more stops with runtime error 4
// "memory budget of N bytes exceeded". 0 (the default) means no budget.
QN_STD_API int QN_StdSetMemoryBudget(QN_Script& engine, long long bytes);

// Whether readline() may read standard input (default yes). When not, it
// gives "" and eof() gives 1, as at the end of input.
QN_STD_API int QN_StdAllowInput(QN_Script& engine, bool allowed);

// Where eprint(...) writes: each call hands sink one line of length bytes,
// its line end included (a NUL byte, from chr(0), among them). Null, the
// default, is standard error. Returns 0 when engine has no standard blocks.
typedef void (*QN_StdErrorSink)(void* user, const char* text, size_t length);
QN_STD_API int QN_StdSetErrorSink(QN_Script& engine, QN_StdErrorSink sink, void* user);

// The number that the last run of main (started by the engine's executor)
// returned: its exit status, 0 to 255; 0 when it returned no number.
QN_STD_API int QN_StdExitStatus(QN_Script& engine);

// For a host whose programs end with an exit status (qn): with check set,
// a num main() that returns anything but a whole number from 0 to 255 is
// runtime error 4 at that return. Off by default: for other hosts main is a
// function like any other. Returns 0 when engine has no standard blocks.
QN_STD_API int QN_StdCheckExitStatus(QN_Script& engine, int check);

// A host function that scripts call like a built-in. args holds count values
// of the declared types (VAR_NUMBER numValue, VAR_STRING strValue,
// VAR_NUMLIST numList, VAR_STRLIST strList), owned by the caller. The
// function sets result->type and value (strValue malloc'ed, lists new'ed:
// the caller takes them) and returns 1; or returns 0 after writing a
// zero-terminated message of at most errorSize bytes to error, which stops
// the run with runtime error 4 and that message.
typedef int (*QN_StdNativeProc)(void* user, const QN_Variable* args, int count, QN_Variable* result,
                                char* error, int errorSize);

// Declares a host function before the program loads: its name, result type
// (8, 16, 32, 64, or -1 for none) and argument types (8, 16, 32 or 64 each).
// Calls are checked at load like built-ins (arity error 3, type error 24).
// Returns 0 for a name already declared or a built-in's, a type outside
// those, or an engine without the standard blocks.
QN_STD_API int QN_StdAddFunction(QN_Script& engine, const char* name, int resultType,
                                 const int* argTypes, int argCount, QN_StdNativeProc proc,
                                 void* user);

// The signature of script function name of the loaded program: returns its
// argument count and fills resultType and up to maxArgs argTypes; -1 when the
// program has no such function.
QN_STD_API int QN_StdFunctionSignature(QN_Script& engine, const char* name, int* resultType,
                                       int* argTypes, int maxArgs);

// The signature of built-in or host function name (print, num(s) and str(n)
// excepted): returns its argument count (its most; 3 for a built-in of any
// number of arguments) and fills resultType (8, 16, 32, 64, -1 for none; for
// a result of its first argument's type, or of that list's element type, the
// mask of those types) and up to
// maxArgs argument masks (a bit-or of the types a built-in accepts there);
// -1 when name is neither. For editors and tools
// that describe the language; the engine needs no program loaded.
QN_STD_API int QN_StdBuiltinSignature(QN_Script& engine, const char* name, int* resultType,
                                      int* argMasks, int maxArgs);

// Calls script function name of the loaded program with count arguments
// typed as its signature says, and fills result (type VAR_EMPTY for a void
// function; strValue malloc'ed and lists new'ed, which the caller takes).
// Returns 1, or 0 after one report (runtime errors as in a run). Arity or
// type that differs from the signature is error 3 or 24, nothing run.
QN_STD_API int QN_StdCall(QN_Script& engine, const char* name, const QN_Variable* args, int count,
                          QN_Variable* result);

// A script function of the loaded program found once, for hosts that call
// it many times: QN_StdCallHandle skips the lookups by name. A handle stays
// valid until the engine loads another program (then the call is refused
// with error 27) and must not outlive its engine.
struct QN_StdFunctionHandle {
    void* context = nullptr;
    int function = -1;
    unsigned load = 0;
};

// Fills handle for function name; returns its argument count, or -1 (and
// leaves handle alone) when the program has no such function.
QN_STD_API int QN_StdFindFunction(QN_Script& engine, const char* name,
                                  QN_StdFunctionHandle* handle);

// QN_StdCall through a handle from QN_StdFindFunction on the same engine.
QN_STD_API int QN_StdCallHandle(QN_Script& engine, const QN_StdFunctionHandle& handle,
                                const QN_Variable* args, int count, QN_Variable* result);

// Writes the compiled form of the loaded program to out, for people who
// read what the compiler made of it (qn dump --code): the global
// initialisers, then each function with its registers and one instruction
// a line (index, source line, operation, operands). The text depends on the
// program alone, the same on every platform. Returns 1; 0 with nothing
// written for a null out, an engine without the standard blocks, before a
// load, or while errorFlag is set (a load that failed, or a run that failed
// and was not cleared), and 0 when a write fails.
QN_STD_API int QN_StdDumpCode(QN_Script& engine, FILE* out);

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
QN_STD_API QN_ScriptBlock* CreateBlock(QN_Script* engine);
}

#define QN_CALL_FUNCTION_NAME "QN_CallFunction"

#endif
