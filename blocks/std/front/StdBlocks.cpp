// Entry points of the standard library: QN_AddStdBlocks for hosts that link
// it, CreateBlock for hosts that load it by file, and the registration of
// every standard block's texts.
#include <memory>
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
    engine.AddBlock(new LexicalBlock(&engine, context), 0, lexical);
    engine.AddBlock(new VariableBlock(&engine, context), 0, variable);
    engine.AddBlock(new ControlBlock(&engine, context), 0, control);
    engine.AddBlock(new PrintBlock(&engine, context), 0, print);
    return new CallBlock(&engine, context);
}

}  // namespace

void StdBlock::Register(QN_Script* owner) {
    context->blockIndex[role] = owner->blockList->Blocks().Count();
    RegisterTexts();
}

void StdBlock::AddText(const char* text, int id, int kind, const char* closing, int valueType) {
    std::string t(text), c(closing), none;
    engine->tokenTable->Add(&t[0], id, kind, context->blockIndex[role], &c[0], valueType, 0,
                            nullptr, &none[0]);
}

// Running out of memory is error 4 ("out of memory"), reported once.
void ReportOutOfMemory(QN_Script& engine) {
    if (engine.errorFlag) return;
    char text[] = "out of memory";
    engine.ErrorReport(QN_ERR_OUT_OF_RANGE, 0, -1, text);
}

}  // namespace qnstd

namespace {

// The standard blocks once per engine: a second set would register every
// text again, and the lexer would give all tokens to the first set.
bool HasStdBlocks(QN_Script& engine) {
    char name[] = "std.lexical";
    return engine.blockList && engine.blockList->Find(name) >= 0;
}

}  // namespace

// Running out of memory while the blocks are made is one report; the blocks
// added before stay the engine's.
int QN_AddStdBlocks(QN_Script& engine) {
    if (HasStdBlocks(engine)) return 0;
    const int stoppedBefore = engine.errorFlag;
    try {
        auto context = std::make_shared<qnstd::Context>(engine);
        qnstd::CallBlock* last = qnstd::AddLeadingBlocks(engine, context);
        char name[] = "std.call";
        engine.AddBlock(last, 0, name);
    } catch (const std::bad_alloc&) {
        qnstd::ReportOutOfMemory(engine);
        return 0;
    }
    // A block that could not register (error 4 from AddBlock) fails the call.
    return engine.errorFlag && !stoppedBefore ? 0 : qnstd::ROLE_COUNT;
}

QN_ScriptBlock* CreateBlock(QN_Script* engine) {
    if (!engine || HasStdBlocks(*engine)) return nullptr;
    try {
        auto context = std::make_shared<qnstd::Context>(*engine);
        return qnstd::AddLeadingBlocks(*engine, context);
    } catch (const std::bad_alloc&) {
        qnstd::ReportOutOfMemory(*engine);
        return nullptr;
    }
}
