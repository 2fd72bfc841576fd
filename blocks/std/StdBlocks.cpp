// Entry points of the standard library: QN_AddStdBlocks for hosts that link
// it, CreateBlock for hosts that load it by file, and what every standard
// block shares (registration, helpers).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "StdContext.h"

namespace qnstd {

namespace {

// Adds every block but the call block, which the caller registers last.
CallBlock* AddLeadingBlocks(QN_Script& engine, const std::shared_ptr<Context>& context) {
    char lexical[] = "std.lexical";
    char variable[] = "std.variable";
    char control[] = "std.control";
    char print[] = "std.print";
    // The order follows BlockRole, with the call block left for last. Each block takes its own
    // copy of the shared_ptr, so all of them work on one Context. The name "std.lexical" matters
    // beyond this function: HasStdBlocks and FindContext recognise the whole set by it, so
    // renaming it here alone would hide the context from every QN_Std function that looks it up.
    engine.AddBlock(new LexicalBlock(&engine, context), 0, lexical);
    engine.AddBlock(new VariableBlock(&engine, context), 0, variable);
    engine.AddBlock(new ControlBlock(&engine, context), 0, control);
    engine.AddBlock(new PrintBlock(&engine, context), 0, print);
    // Made but not added: blockIndex[ROLE_CALL] keeps its initial -1 until the block is
    // registered, and AddFunction refuses host functions until then.
    return new CallBlock(&engine, context);
}

}  // namespace

// Takes the block column's current count as this block's index, so it relies on the block being
// appended after this call: with two blocks already listed, the role gets index 2. The index must
// be set before RegisterTexts, because AddText stamps it on every row and IsStd later compares
// tokens against it.
void StdBlock::Register(QN_Script* owner) {
    context->blockIndex[role] = owner->blockList->GetList(BLOCK_COLUMN_BLOCK)->count;
    RegisterTexts();
}

// The table is handed pointers into local strings, which hold writable copies of the constant
// texts and exist only until this call returns.
void StdBlock::AddText(const char* text, int id, int kind, const char* closing, int valueType) {
    std::string t(text), c(closing), none;
    engine->tokenTable->Add(&t[0], id, kind, context->blockIndex[role], &c[0], valueType, 0,
                            nullptr, &none[0]);
}

// The constant 0 lets a caller report and leave in one return statement, whether it gives an int
// or, as CheckOperandEnd does, a bool. Callers with no source line to name, such as the host calls
// below, pass -1.
int Context::Fail(int error, int line, const std::string& text) {
    std::string copy(text);
    engine.ErrorReport(error, 0, line, &copy[0]);
    return 0;
}

// The identifier alone does not settle it, since a block outside this library may use the same
// number for its own keyword. The token must also belong to one of the indexes that Register
// stored.
bool IsStd(const Context& context, const TokenInfo* token, int id) {
    if (token->keywordId != id) return false;
    for (int index : context.blockIndex) {
        if (index == token->blockIndex) return true;
    }
    return false;
}

// Everything that is not one of the four value types reads as "void", including the -1 that marks
// a function without a result.
const char* TypeName(int valueType) {
    switch (valueType) {
        case TOKEN_NUMBER:
            return "num";
        case TOKEN_STRING:
            return "str";
        case TOKEN_NUMLIST:
            return "num[]";
        case TOKEN_STRLIST:
            return "str[]";
        default:
            return "void";
    }
}

// The token is cloned before GetToken1 moves currentToken on. A lexer error gives null with no
// second report, and on either failure the unique_ptr frees the node.
std::unique_ptr<TokenTree> OpenParenthesis(Context& context, int& line) {
    QN_Script& e = context.engine;
    std::unique_ptr<TokenTree> node(new TokenTree(e.currentToken->Clone(), nullptr, nullptr));
    e.GetToken1(line);
    if (e.errorFlag) return nullptr;
    if (!IsStd(context, e.currentToken, ID_LPAREN)) {
        // The report names the line of the token found in place of "(", which can be later than
        // the keyword's own line.
        context.Fail(12, e.currentToken->line, "");
        return nullptr;
    }
    return node;
}

bool CheckOperandEnd(Context& context, int& line) {
    QN_Script& e = context.engine;
    // Comments after an operand are skipped here, so that the operator or
    // punctuation on the next line still continues the expression.
    while (!e.errorFlag && (IsStd(context, e.currentToken, ID_LINE_COMMENT) ||
                            IsStd(context, e.currentToken, ID_BLOCK_COMMENT)))
        e.GetToken1(line);
    if (e.errorFlag) return false;
    const TokenInfo* t = e.currentToken;
    // The token is judged by kind first: a variable, literal or function name right after an
    // operand cannot continue the expression.
    bool starts = t->kind == TOKEN_VARIABLE || t->kind == TOKEN_NUMBER || t->kind == TOKEN_STRING ||
                  t->kind == TOKEN_FUNCDEF || t->kind == TOKEN_FUNCCALL;
    // Keywords are judged by their place in StdId, so the order from ID_NUM to ID_EOF must hold.
    // Punctuation and operators are numbered below ID_NUM and pass: after "x = 1", a ";" or "+"
    // gives true, while "if" or "len" is reported. IsStd then confirms the owner, so another
    // block's keyword with a number in this range is let through.
    if (t->kind == TOKEN_KEYWORD && t->keywordId >= ID_NUM && t->keywordId <= ID_EOF)
        starts = starts || IsStd(context, t, t->keywordId);
    if (!starts) return true;
    return context.Fail(11, t->line, std::string("found '") + (t->text ? t->text : "") + "'");
}

}  // namespace qnstd

namespace {

// The standard blocks once per engine: a second set would register every
// text again, and the lexer would give all tokens to the first set.
bool HasStdBlocks(QN_Script& engine) {
    char name[] = "std.lexical";
    return engine.blockList && engine.blockList->Find(name) >= 0;
}

// An error already raised is kept, so a failure met while unwinding adds no second report. The
// text is a local array passed straight to ErrorReport, because Context::Fail would build strings
// and so need memory at the moment it has run out.
void ReportOutOfMemory(QN_Script& engine) {
    if (engine.errorFlag) return;
    char text[] = "out of memory";
    engine.ErrorReport(4, 0, -1, text);
}

// Runs one of the host's calls: running out of memory in it is one report
// and the call's failure value, never an exception in the host.
template <typename Body>
int Guarded(QN_Script& engine, int failure, Body body) {
    // Only bad_alloc is turned into a report; other exceptions pass through to the caller. The
    // failure value is a parameter because the calls differ: 0 means failure for most, but the
    // signature lookups need -1, as 0 is a valid argument count.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(engine);
        return failure;
    }
}

// The shared context of engine's standard blocks, or null.
qnstd::Context* FindContext(QN_Script& engine) {
    char name[] = "std.lexical";
    if (!engine.blockList) return nullptr;
    const int index = engine.blockList->Find(name);
    if (index < 0) return nullptr;
    // The column stores block pointers as integers. The dynamic_cast gives null when the block
    // found under this name is not a StdBlock. The context returned is borrowed: the blocks own
    // it, so it must not be kept beyond them.
    auto* block = reinterpret_cast<QN_ScriptBlock*>(
        engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->intArray[index]);
    auto* std = dynamic_cast<qnstd::StdBlock*>(block);
    return std ? std->Shared() : nullptr;
}

}  // namespace

// The pointer leads into the shared context and stays valid while a standard block is alive. A
// caller that keeps it can raise the flag without repeating the block lookup that QN_StdInterrupt
// makes.
std::atomic<bool>* QN_StdInterruptFlag(QN_Script& engine) {
    qnstd::Context* context = FindContext(engine);
    return context ? &context->interrupt : nullptr;
}

void QN_StdInterrupt(QN_Script& engine) {
    if (std::atomic<bool>* flag = QN_StdInterruptFlag(engine)) flag->store(true);
}

int QN_StdSetStepBudget(QN_Script& engine, long long steps) {
    qnstd::Context* context = FindContext(engine);
    // A refused value leaves the earlier setting in place, and no error is raised. This holds for
    // the other limit setters too.
    if (!context || steps < 0) return 0;
    context->statementBudget = steps;
    return 1;
}

// Both names write the same field, so the later call of either one wins.
int QN_StdSetStatementBudget(QN_Script& engine, long long statements) {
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
    // Written as a negated comparison so that NaN is refused as well: every comparison with NaN is
    // false, and "seconds < 0" would let it through.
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

// The sink and its user pointer are replaced together. The pointer is stored as given and never
// freed here, so the host keeps it alive for as long as the sink uses it.
int QN_StdSetErrorSink(QN_Script& engine, QN_StdErrorSink sink, void* user) {
    qnstd::Context* context = FindContext(engine);
    if (!context) return 0;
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

// A 0 can mean a run that returned 0, no run so far, or an engine without the standard blocks.
int QN_StdExitStatus(QN_Script& engine) {
    qnstd::Context* context = FindContext(engine);
    return context ? context->exitStatus : 0;
}

namespace {

int AddFunction(QN_Script& engine, const char* name, int resultType, const int* argTypes,
                int argCount, QN_StdNativeProc proc, void* user) {
    qnstd::Context* context = FindContext(engine);
    const auto isValue = [](int type) {
        return type == TOKEN_NUMBER || type == TOKEN_STRING || type == TOKEN_NUMLIST ||
               type == TOKEN_STRLIST;
    };
    // Every check comes before the first change, so a refused declaration leaves the token table
    // and natives as they were. Refusal is a plain 0 without a report. A result type of -1
    // declares a function without a value, which is not allowed for an argument. The call block
    // must be registered because its index goes on the new token.
    if (!context || !name || !*name || !proc || argCount < 0 || (argCount > 0 && !argTypes) ||
        (resultType != -1 && !isValue(resultType)) || context->blockIndex[qnstd::ROLE_CALL] < 0)
        return 0;
    for (int i = 0; i < argCount; ++i) {
        if (!isValue(argTypes[i])) return 0;
    }
    for (const char* p = name; *p; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        // Names take letters, digits, "_" and bytes above 127, which admits UTF-8 text, and may
        // not start with a digit: "a1" passes, "1a" fails at its first byte. The cast to unsigned
        // char is needed because isalnum is undefined for negative values.
        if (!(std::isalnum(ch) || ch == '_' || ch > 127) || (p == name && std::isdigit(ch)))
            return 0;
    }
    std::string text(name);
    if (engine.tokenTable->Find(&text[0]) >= 0) return 0;  // a keyword, built-in or host function
    qnstd::Native native{text, resultType, std::vector<int>(argTypes, argTypes + argCount), proc,
                         user};
    // The identifier encodes the position the function is about to take in natives: the first gets
    // 1000, the third 1002. Entries must therefore stay in order and never be removed.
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
    if (!context || !name || !context->code) return -1;
    auto found = context->functionByName.find(name);
    if (found == context->functionByName.end()) return -1;
    const qnstd::Function& f = context->functions[found->second];
    if (resultType) *resultType = f.returnType;
    // Fills no more than maxArgs entries, yet the full parameter count is returned: for three
    // parameters and maxArgs 1, one type is written and 3 comes back, so the caller can tell that
    // its array was short.
    for (int i = 0; argTypes && i < maxArgs && i < static_cast<int>(f.paramTypes.size()); ++i)
        argTypes[i] = f.paramTypes[i];
    return static_cast<int>(f.paramTypes.size());
}

}  // namespace

int QN_StdFunctionSignature(QN_Script& engine, const char* name, int* resultType, int* argTypes,
                            int maxArgs) {
    return Guarded(engine, -1,
                   [&] { return Signature(engine, name, resultType, argTypes, maxArgs); });
}

namespace {

int BuiltinSignature(QN_Script& engine, const char* name, int* resultType, int* argMasks,
                     int maxArgs) {
    qnstd::Context* context = FindContext(engine);
    if (!context || !name) return -1;
    // Shared by built-ins and host functions, so both treat null outputs and short arrays alike
    // and return the full count.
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
        // Maps each list type in the mask to its element type. A first argument that may be either
        // list gives TOKEN_NUMBER | TOKEN_STRING, so the result reported for a built-in can be a
        // mask of several types.
        if (result == qnstd::RESULT_ELEMENT)
            result = (row.Mask(0) & TOKEN_NUMLIST ? TOKEN_NUMBER : 0) |
                     (row.Mask(0) & TOKEN_STRLIST ? TOKEN_STRING : 0);
        return fill(result, masks, std::min(shown, 3));
    }
    // A host function's argument types are single type values, which serve as masks of one type
    // each.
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
    // An engine already stopped by an error gets a silent 0. A missing function is reported as
    // error 27, and a null name takes the same path, since it is never passed to the map.
    if (!context || engine.errorFlag) return 0;
    auto found = name ? context->functionByName.find(name) : context->functionByName.end();
    if (!context->code || found == context->functionByName.end())
        return context->Fail(27, -1, std::string("no function named '") + (name ? name : "") + "'");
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
    handle->context = context;
    handle->function = found->second;
    // Function indexes are only meaningful within one compiled program, so the load count is
    // stored beside the index for QN_StdCallHandle to compare. The handle is left untouched when
    // the lookup fails.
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
    // A handle taken from another engine is refused without a report, since its index refers to
    // that engine's functions.
    if (!context || &context->engine != &engine || engine.errorFlag) return 0;
    return Guarded(engine, 0, [&] {
        // A handle taken at load 3 fails once loads is 4, even if the new program has a function
        // of the same name: the old index could now select a different one.
        if (handle.load != context->loads || !context->code)
            return context->Fail(27, -1, "the function handle is of an earlier program");
        return context->CallFromHost(handle.function, args, count, result);
    });
}

int QN_StdDumpCode(QN_Script& engine, FILE* out) {
    qnstd::Context* context = FindContext(engine);
    // After a failed load the code may be in pieces, or an earlier load's
    // whose variables are gone.
    if (!context || !out || !context->code || engine.errorFlag) return 0;
    return Guarded(engine, 0, [&] {
        const std::string text = qnstd::Listing(*context);
        // Success means that the whole listing was written; a short write gives 0.
        return std::fwrite(text.data(), 1, text.size(), out) == text.size() ? 1 : 0;
    });
}

namespace {

// Running out of memory while the blocks are made is error 4 ("out of
// memory"), reported once; the blocks added before stay the engine's.

}  // namespace

int QN_AddStdBlocks(QN_Script& engine) {
    if (HasStdBlocks(engine)) return 0;
    // Remembers an error from before this call, so that the final check blames only errors raised
    // while adding. An engine that was already stopped still gets the block count.
    const int stoppedBefore = engine.errorFlag;
    try {
        auto context = std::make_shared<qnstd::Context>(engine);
        qnstd::CallBlock* last = qnstd::AddLeadingBlocks(engine, context);
        char name[] = "std.call";
        engine.AddBlock(last, 0, name);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(engine);
        return 0;
    }
    // A block that could not register (error 4 from AddBlock) fails the call.
    return engine.errorFlag && !stoppedBefore ? 0 : qnstd::ROLE_COUNT;
}

QN_ScriptBlock* CreateBlock(QN_Script* engine) {
    if (!engine || HasStdBlocks(*engine)) return nullptr;
    try {
        auto context = std::make_shared<qnstd::Context>(*engine);
        // Four blocks are in the engine by now, and only the call block is returned, still
        // unregistered. The set is complete once the caller adds it.
        return qnstd::AddLeadingBlocks(*engine, context);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(*engine);
        return nullptr;
    }
}
