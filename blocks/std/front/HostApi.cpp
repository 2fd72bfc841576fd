// The host's C interface to the standard blocks (QN_StdBlocks.h): the
// controls of a run, host functions, and calls of script functions by name
// or by handle. Every call that allocates is guarded: running out of memory
// is one report and the call's failure value.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "StdContext.h"

namespace {

// Runs one of the host's calls: running out of memory in it is one report
// and the call's failure value, never an exception in the host.
template <typename Body>
int Guarded(QN_Script& engine, int failure, Body body) {
    // Only std::bad_alloc is caught; an exception of another type passes through to the host. The
    // body's own return value, success or failure, goes back unchanged.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        qnstd::ReportOutOfMemory(engine);
        return failure;
    }
}

// The shared context of engine's standard blocks, or null.
qnstd::Context* FindContext(QN_Script& engine) {
    // The context is looked up afresh on each call through the block registered under this name,
    // so nothing here caches a pointer to it.
    char name[] = "std.lexical";
    if (!engine.blockList) return nullptr;
    const int index = engine.blockList->Find(name);
    if (index < 0) return nullptr;
    // The cast yields null for a block of this name that is not a StdBlock, and callers then
    // behave as if the standard blocks were absent.
    auto* std = dynamic_cast<qnstd::StdBlock*>(engine.blockList->Blocks().At(index));
    return std ? std->Shared() : nullptr;
}

}  // namespace

// The pointer aims into the shared context and does not keep it alive: the host must drop it
// before the context goes. Null means the engine has no standard blocks.
std::atomic<bool>* QN_StdInterruptFlag(QN_Script& engine) {
    qnstd::Context* context = FindContext(engine);
    return context ? &context->interrupt : nullptr;
}

void QN_StdInterrupt(QN_Script& engine) {
    if (std::atomic<bool>* flag = QN_StdInterruptFlag(engine)) flag->store(true);
}

int QN_StdSetStepBudget(QN_Script& engine, long long steps) {
    qnstd::Context* context = FindContext(engine);
    // A refused value leaves the earlier budget in force. Zero is accepted.
    if (!context || steps < 0) return 0;
    context->statementBudget = steps;
    return 1;
}

int QN_StdSetStatementBudget(QN_Script& engine, long long statements) {
    // Both names write the one statementBudget field, so the later call of either wins.
    return QN_StdSetStepBudget(engine, statements);
}

int QN_StdSetMaxCallDepth(QN_Script& engine, int depth) {
    qnstd::Context* context = FindContext(engine);
    if (!context || depth < 1) return 0;
    context->maxCallDepth = depth;
    return 1;
}

int QN_StdSetTimeLimit(QN_Script& engine, double seconds) {
    qnstd::Context* context = FindContext(engine);
    // Written as a negated >= so that NaN is refused too: every comparison with NaN is false, and
    // "seconds < 0" would let it through.
    if (!context || !(seconds >= 0)) return 0;
    context->timeLimit = seconds;
    return 1;
}

int QN_StdSetMemoryBudget(QN_Script& engine, long long bytes) {
    qnstd::Context* context = FindContext(engine);
    if (!context || bytes < 0) return 0;
    context->memoryBudget = bytes;
    return 1;
}

int QN_StdAllowInput(QN_Script& engine, bool allowed) {
    qnstd::Context* context = FindContext(engine);
    if (!context) return 0;
    context->inputAllowed = allowed;
    return 1;
}

int QN_StdSetErrorSink(QN_Script& engine, QN_StdErrorSink sink, void* user) {
    qnstd::Context* context = FindContext(engine);
    if (!context) return 0;
    // The user pointer is stored as given, so what it points to must live as long as the sink may
    // be called.
    context->errorSink = sink;
    context->errorSinkUser = user;
    return 1;
}

int QN_StdCheckExitStatus(QN_Script& engine, int check) {
    qnstd::Context* context = FindContext(engine);
    if (!context) return 0;
    context->checkExitStatus = check != 0;
    return 1;
}

int QN_StdExitStatus(QN_Script& engine) {
    qnstd::Context* context = FindContext(engine);
    // Zero is also the answer when there is no context, so it does not by itself prove that a run
    // ended with status 0.
    return context ? context->exitStatus : 0;
}

namespace {

// Checks everything before it changes anything, then records the function twice: in the token
// table, so that scripts can name it, and in natives, which holds its types and procedure.
int AddFunction(QN_Script& engine, const char* name, int resultType, const int* argTypes,
                int argCount, QN_StdNativeProc proc, void* user) {
    qnstd::Context* context = FindContext(engine);
    // Compared by equality, not as a mask: each argument of a host function has exactly one type,
    // whereas a built-in's mask may allow several.
    const auto isValue = [](int type) {
        return type == TOKEN_NUMBER || type == TOKEN_STRING || type == TOKEN_NUMLIST ||
               type == TOKEN_STRLIST;
    };
    // A null argTypes is accepted only with argCount 0, and a resultType of -1 is the one value
    // allowed that is not a value type.
    if (!context || !name || !*name || !proc || argCount < 0 || (argCount > 0 && !argTypes) ||
        (resultType != -1 && !isValue(resultType)) || context->blockIndex[qnstd::ROLE_CALL] < 0)
        return 0;
    for (int i = 0; i < argCount; ++i) {
        if (!isValue(argTypes[i])) return 0;
    }
    for (const char* p = name; *p; ++p) {
        // The cast is needed because isalnum and isdigit are undefined for negative char values.
        // Bytes above 127 pass, so UTF-8 letters may be used: "sum2" is accepted, "2sum" and "a b"
        // are not.
        const auto ch = static_cast<unsigned char>(*p);
        if (!(std::isalnum(ch) || ch == '_' || ch > 127) || (p == name && std::isdigit(ch)))
            return 0;
    }
    std::string text(name);
    if (engine.tokenTable->Find(&text[0]) >= 0) return 0;  // a keyword, built-in or host function
    // The name and argument types are copied, so the host may release its own arrays after the
    // call; the user pointer is kept as it is.
    qnstd::Native native{text, resultType, std::vector<int>(argTypes, argTypes + argCount), proc,
                         user};
    // The id encodes the entry's position in natives, so it must be taken before the push_back:
    // with two functions present the next gets ID_NATIVE + 2. Removing or reordering entries would
    // break that match.
    const int id = qnstd::ID_NATIVE + static_cast<int>(context->natives.size());
    std::string closing, none;
    engine.tokenTable->Add(&text[0], id, TOKEN_KEYWORD, context->blockIndex[qnstd::ROLE_CALL],
                           &closing[0], resultType, 0, nullptr, &none[0]);
    context->natives.push_back(std::move(native));
    return 1;
}

}  // namespace

int QN_StdAddFunction(QN_Script& engine, const char* name, int resultType, const int* argTypes,
                      int argCount, QN_StdNativeProc proc, void* user) {
    return Guarded(engine, 0, [&] {
        return AddFunction(engine, name, resultType, argTypes, argCount, proc, user);
    });
}

namespace {

int Signature(QN_Script& engine, const char* name, int* resultType, int* argTypes, int maxArgs) {
    qnstd::Context* context = FindContext(engine);
    // LinkProgram resets code before it fills functionByName, so a name found there does not yet
    // mean a compiled program exists.
    if (!context || !name || !context->code) return -1;
    auto found = context->functionByName.find(name);
    if (found == context->functionByName.end()) return -1;
    const qnstd::Function& f = context->functions[found->second];
    if (resultType) *resultType = f.returnType;
    for (int i = 0; argTypes && i < maxArgs && i < static_cast<int>(f.paramTypes.size()); ++i)
        argTypes[i] = f.paramTypes[i];
    // The full parameter count is returned even when maxArgs cut the copy short: with three
    // parameters and maxArgs 2, two types are written and 3 is returned.
    return static_cast<int>(f.paramTypes.size());
}

}  // namespace

int QN_StdFunctionSignature(QN_Script& engine, const char* name, int* resultType, int* argTypes,
                            int maxArgs) {
    // Failure is -1 here because 0 is a valid answer, a function without parameters.
    return Guarded(engine, -1,
                   [&] { return Signature(engine, name, resultType, argTypes, maxArgs); });
}

namespace {

int BuiltinSignature(QN_Script& engine, const char* name, int* resultType, int* argMasks,
                     int maxArgs) {
    qnstd::Context* context = FindContext(engine);
    if (!context || !name) return -1;
    const auto fill = [&](int result, const int* masks, int count) {
        if (resultType) *resultType = result;
        for (int i = 0; argMasks && i < maxArgs && i < count; ++i) argMasks[i] = masks[i];
        return count;
    };
    int count = 0;
    const qnstd::Builtin* builtins = qnstd::Builtins(count);
    for (int i = 0; i < count; ++i) {
        const qnstd::Builtin& row = builtins[i];
        if (std::strcmp(row.name, name) != 0) continue;
        // A built-in of any number of arguments shows three; one whose
        // result has its first argument's type gives that argument's mask.
        const int shown = row.maxArgs == qnstd::MANY_ARGS ? 3 : row.maxArgs;
        int masks[3] = {row.Mask(0), row.Mask(1), row.Mask(2)};
        int result = row.result;
        if (result == qnstd::RESULT_SAME) result = row.Mask(0);
        // An argument that takes either list type gives TOKEN_NUMBER | TOKEN_STRING; one that
        // takes only TOKEN_STRLIST gives TOKEN_STRING.
        if (result == qnstd::RESULT_ELEMENT)
            result = (row.Mask(0) & TOKEN_NUMLIST ? TOKEN_NUMBER : 0) |
                     (row.Mask(0) & TOKEN_STRLIST ? TOKEN_STRING : 0);
        // The cap matches the size of masks, so a built-in never reports more than three
        // arguments; host functions below report their full count.
        return fill(result, masks, std::min(shown, 3));
    }
    for (const qnstd::Native& native : context->natives) {
        if (native.name == name)
            return fill(native.resultType, native.argTypes.data(),
                        static_cast<int>(native.argTypes.size()));
    }
    return -1;
}

}  // namespace

int QN_StdBuiltinSignature(QN_Script& engine, const char* name, int* resultType, int* argMasks,
                           int maxArgs) {
    return Guarded(engine, -1,
                   [&] { return BuiltinSignature(engine, name, resultType, argMasks, maxArgs); });
}

namespace {

int CallByName(QN_Script& engine, const char* name, const QN_Variable* args, int count,
               QN_Variable* result) {
    qnstd::Context* context = FindContext(engine);
    // An error already pending makes the call fail without a second report.
    if (!context || engine.errorFlag) return 0;
    // A null name takes the same path as an unknown one and is reported as undefined.
    auto found = name ? context->functionByName.find(name) : context->functionByName.end();
    if (!context->code || found == context->functionByName.end())
        return context->Fail(QN_ERR_UNDEFINED, -1,
                             std::string("no function named '") + (name ? name : "") + "'");
    return context->CallFromHost(found->second, args, count, result);
}

}  // namespace

int QN_StdCall(QN_Script& engine, const char* name, const QN_Variable* args, int count,
               QN_Variable* result) {
    return Guarded(engine, 0, [&] { return CallByName(engine, name, args, count, result); });
}

namespace {

int FindFunction(QN_Script& engine, const char* name, QN_StdFunctionHandle* handle) {
    qnstd::Context* context = FindContext(engine);
    if (!context || !name || !handle || !context->code) return -1;
    auto found = context->functionByName.find(name);
    if (found == context->functionByName.end()) return -1;
    // The handle is written only on success. It keeps the function's index and the load it belongs
    // to, which lets QN_StdCallHandle skip the lookup by name.
    handle->context = context;
    handle->function = found->second;
    handle->load = context->loads;
    return static_cast<int>(context->functions[found->second].paramTypes.size());
}

}  // namespace

int QN_StdFindFunction(QN_Script& engine, const char* name, QN_StdFunctionHandle* handle) {
    return Guarded(engine, -1, [&] { return FindFunction(engine, name, handle); });
}

int QN_StdCallHandle(QN_Script& engine, const QN_StdFunctionHandle& handle, const QN_Variable* args,
                     int count, QN_Variable* result) {
    auto* context = static_cast<qnstd::Context*>(handle.context);
    // The context is read through the handle, so a handle must not be used after its context is
    // gone. One made for another engine is refused without a report.
    if (!context || &context->engine != &engine || engine.errorFlag) return 0;
    return Guarded(engine, 0, [&] {
        // Linking clears the functions and numbers them anew, so an old index could name a
        // different function or none; the load count catches this.
        if (handle.load != context->loads || !context->code)
            return context->Fail(QN_ERR_UNDEFINED, -1,
                                 "the function handle is of an earlier program");
        return context->CallFromHost(handle.function, args, count, result);
    });
}

int QN_StdDumpCode(QN_Script& engine, FILE* out) {
    qnstd::Context* context = FindContext(engine);
    // After a failed load the code may be in pieces, or an earlier load's
    // whose variables are gone.
    if (!context || !out || !context->code || engine.errorFlag) return 0;
    return Guarded(engine, 0, [&] {
        // The whole listing is built before the first byte is written, so running out of memory
        // while building it leaves the output untouched.
        const std::string text = qnstd::Listing(*context);
        // A short write returns 0, though part of the text may already be out. The stream is
        // neither flushed nor closed here.
        return std::fwrite(text.data(), 1, text.size(), out) == text.size() ? 1 : 0;
    });
}
