// Executor: runs the compiled program by handing each statement tree to the
// block that owns its root token, polls for a user break between statements
// and finds entry points by name. What a statement does is its block's
// business; the executor only moves from one statement to the next.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "OutOfMemory.h"
#include "QN_BlockList.h"
#include "QN_Errors.h"
#include "QN_Platform.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "QN_ScriptBlock.h"
#include "QN_Terminator.h"
#include "QN_Variable.h"
#include "RunState.h"
#include "TokenInfo.h"
#include "TokenTree.h"

namespace {

// keywordId values with a meaning of their own to the statement loop.
enum { STOP_BEFORE = 0, STOP_AFTER = 1 };

// The terminator is asked only once more than this many whole seconds have
// passed since the run began or since the last poll that did not break.
constexpr long long POLL_AFTER_SECONDS = 3;

// Error codes the executor reports.

// An escaped exception ends the process with this status (EX_SOFTWARE):
// status 0 would tell the host's caller that the script succeeded.
constexpr int FATAL_EXIT_STATUS = 70;
constexpr size_t FATAL_TEXT_LIMIT = 255;

TokenTree* StatementAt(const QN_List* program, int index) {
    return QN_PointerView<TokenTree>(program)[index];
}

// The last thing a run does when a block or the engine threw: show the
// statement's line (it may run on into the next ones) or "Fatal error" when
// no statement was taken yet, then end the process.
[[noreturn]] void ExitAfterException(const char* source) {
    char text[FATAL_TEXT_LIMIT + 1] = "Fatal error";
    if (source) {
        size_t length = 0;
        while (length < FATAL_TEXT_LIMIT && source[length]) ++length;
        std::memcpy(text, source, length);
        text[length] = '\0';
    }
    QN_Platform::ShowMessage(text, "Script Message", QN_Platform::MESSAGE_OK);
    std::exit(FATAL_EXIT_STATUS);
}

int IsStatementKind(int kind) {
    return kind == TOKEN_KEYWORD || kind == TOKEN_FUNCDEF || kind == TOKEN_FUNCCALL;
}

// The statement at index, or null after a report. A host may start anywhere
// and a block may jump anywhere, so an index outside the program (or no
// program at all) is error 4 at the line of the statement that led there.
TokenTree* TakeStatement(QN_Script& engine, int index, int lastLine) {
    char text[96];
    if (!engine.program) {
        std::snprintf(text, sizeof text, "no compiled program");
        engine.ErrorReport(QN_ERR_OUT_OF_RANGE, 0, lastLine, text);
        return nullptr;
    }
    if (index < 0 || index >= engine.program->count) {
        std::snprintf(text, sizeof text, "statement %d of a program of %d statements", index,
                      engine.program->count);
        engine.ErrorReport(QN_ERR_OUT_OF_RANGE, 0, lastLine, text);
        return nullptr;
    }
    TokenTree* tree = StatementAt(engine.program, index);
    if (!tree || !tree->token) {
        std::snprintf(text, sizeof text, "statement %d is empty", index);
        engine.ErrorReport(QN_ERR_SYNTAX, 0, lastLine, text);
        return nullptr;
    }
    return tree;
}

// One clock read per statement; the terminator only after more than three
// whole seconds. Returns 0 after reporting a user break.
int PollForBreak(QN_Script& engine, long long& lastPoll, int line) {
    if (QN_Platform::CurrentTime() - lastPoll <= POLL_AFTER_SECONDS) return 1;
    if (engine.terminator && engine.terminator->Terminate()) {
        char text[] = "";
        engine.ErrorReport(QN_ERR_USER_BREAK, 0, line, text);
        return 0;
    }
    lastPoll = QN_Platform::CurrentTime();
    return 1;
}

}  // namespace

int QN_Script::RunCompiled(int start) {
    if (QN_OutOfMemory::Stopped(*this)) return 0;
    int index = start;
    return RunCompiled1(index);
}

// The statement loop. A statement whose keywordId is 0 ends the run before
// it is dispatched, one whose keywordId is 1 after; a block jumps by moving
// the index, and an unmoved index steps to the next statement.
namespace {

// Counts a run for as long as it lasts, however it ends.
class RunScope {
public:
    explicit RunScope(QN_Script& owner) : engine(owner) { engine.EnterRun(); }
    ~RunScope() { engine.LeaveRun(); }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    QN_Script& engine;
};

}  // namespace

void QN_Script::EnterRun() {
    if (QN_RunState* run = QN_RunStateOf(*this)) ++run->runs;
}

void QN_Script::LeaveRun() {
    QN_RunState* run = QN_RunStateOf(*this);
    if (run && run->runs > 0) --run->runs;
}

int QN_Script::IsRunning() {
    const QN_RunState* run = QN_RunStateOf(*this);
    return run && run->runs > 0 ? 1 : 0;
}

int QN_Script::RunCompiled1(int& index) {
    QN_OutOfMemory::Stopped(*this);  // a constructor's failure is reported now
    RunScope running(*this);
    int result = 1;
    long long lastPoll = QN_Platform::CurrentTime();
    // Kept as plain values: a block that reloads the program releases the
    // trees and the text, so nothing of the taken statement is read again
    // once its block has run, and its line's text only while the text is the
    // one it came from.
    int lastLine = -1;
    const char* lastSource = nullptr;
    const char* lastProgramText = nullptr;
    try {
        for (;;) {
            if (errorFlag) return 0;
            TokenTree* tree = TakeStatement(*this, index, lastLine);
            if (!tree) return 0;
            const TokenInfo& root = *tree->token;
            lastLine = root.line;
            lastSource = root.lineStart;
            lastProgramText = programText;
            if (!PollForBreak(*this, lastPoll, root.line)) return 0;
            if (!IsStatementKind(root.kind)) {
                char text[] = "";
                ErrorReport(QN_ERR_SYNTAX, 0, root.line, text);
                return 0;
            }
            const int mark = root.keywordId;
            if (mark == STOP_BEFORE) return result;
            const int before = index;
            {
                QN_Variable scratch;  // VAR_EMPTY, gone before the run goes on
                result = ProcessFunction(tree, index, scratch);
            }
            if (!result) return 0;
            if (mark == STOP_AFTER) return result;
            if (index == before) ++index;
            if (!program || index >= program->count) return result;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory is a runtime error like any other, not a fatal one.
        QN_OutOfMemory::Report(*this, lastLine);
        return 0;
    } catch (...) {
        ExitAfterException(programText == lastProgramText ? lastSource : nullptr);
    }
}

// A root whose blockIndex names no registered block cannot be dispatched:
// that is reported rather than followed into whatever lies past the list.
int QN_Script::ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) {
    if (!tree || !tree->token) {
        char text[] = "statement without a token";
        ErrorReport(QN_ERR_SYNTAX, 0, -1, text);
        return 0;
    }
    const int owner = tree->token->blockIndex;
    QN_ScriptBlock* block = blockList ? blockList->Blocks().At(owner) : nullptr;
    if (!block) {
        char text[64];
        std::snprintf(text, sizeof text, "no block with index %d", owner);
        ErrorReport(QN_ERR_SYNTAX, 0, tree->token->line, text);
        return 0;
    }
    // A block that runs out of memory stops the run with error 4 at the
    // statement's line; any other exception it throws is fatal (see
    // RunCompiled1). Caught here rather than through a wrapper: script calls
    // nest through this function, and every frame costs host stack.
    try {
        return block->ProcessFunction(tree, index, result);
    } catch (const std::bad_alloc&) {
        QN_OutOfMemory::Report(*this, tree->token->line);
        return 0;
    }
}

int QN_Script::FindEntryPoint(char* name) {
    if (!program || !name) return -1;
    for (int i = 0; i < program->count; ++i) {
        const TokenTree* tree = StatementAt(program, i);
        const TokenInfo* root = tree ? tree->token : nullptr;
        if (root && root->kind == TOKEN_FUNCDEF && root->text && std::strcmp(root->text, name) == 0)
            return i;
    }
    return -1;
}
