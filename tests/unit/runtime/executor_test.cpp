// Executor: the statement loop over hand-built statement trees. One scripted
// block plays every statement: it logs where it ran, may jump, refuse,
// report, throw or let time pass on a fake clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

using qntest::RecordingEngine;
using qntest::Text;

// Must differ from every index a test jumps to. -1 is taken, since one case jumps below the
// program on purpose.
constexpr int LEAVE = -1000;   // the block leaves the index alone
constexpr int NORMAL_ID = 10;  // a keywordId without a meaning to the executor
// Zero cannot mean "no report", because 0 is itself the code expected for syntax errors and
// unknown blocks.
constexpr int NO_REPORT = -1;

// One statement: its root token and what its block does with it.
struct Stmt {
    int kind = TOKEN_KEYWORD;
    int keywordId = NORMAL_ID;
    int blockIndex = 0;
    int jump = LEAVE;  // index the block sets
    // Clears the jump after its first use. A backward jump without it would be taken on each visit
    // and the run would not end.
    bool jumpOnce = false;
    // The default 2 stands apart from the two results with a meaning of their own: 0 for a refused
    // or failed run, and 1 for a run that stops before dispatching anything.
    int answer = 2;
    int reportCode = NO_REPORT;  // reported through ErrorReport before answering
    bool throws = false;
    bool replacesText = false;  // as a reload would, before throwing
};

Stmt Normal(int answer = 2) {
    Stmt s;
    s.answer = answer;
    return s;
}
// The ids used here are 0, which stops the run before the statement, and 1, which stops it after
// the statement has run.
Stmt Marked(int keywordId, int answer = 2, int jump = LEAVE) {
    Stmt s = Normal(answer);
    s.keywordId = keywordId;
    s.jump = jump;
    return s;
}
Stmt OfKind(int kind) {
    Stmt s;
    s.kind = kind;
    return s;
}
Stmt Jump(int to, bool once = false, int answer = 2) {
    Stmt s = Normal(answer);
    s.jump = to;
    s.jumpOnce = once;
    return s;
}
Stmt OwnedBy(int blockIndex) {
    Stmt s;
    s.blockIndex = blockIndex;
    return s;
}

// A global because the clock is installed as a plain function pointer and can carry no state.
// Blocks and terminators move it forward, and each test must start it from a known value.
long long fakeNow = 0;
long long FakeClock() { return fakeNow; }

// Plays back the script entry whose position equals the statement's index in the program, so
// statements has to stay parallel to the engine's program list, even for entries that another
// block will run.
class ScriptedBlock : public QN_ScriptBlock {
public:
    explicit ScriptedBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    // The order matters. The visit is logged and the time spent before anything can fail, a report
    // or text swap comes before the throw, and the jump is applied last, so a throwing statement
    // leaves the index where it was.
    int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result) override {
        visited.push_back(index);
        // Latches to false: one statement that receives a used result slot spoils the whole run,
        // however many clean ones follow.
        if (result.type != VAR_EMPTY) freshResults = false;
        result.type = VAR_NUMBER;  // dirty the slot: the next statement needs a fresh one
        result.numValue = 1;
        fakeNow += secondsPerStatement;
        // Taken by reference so that clearing a one-time jump changes the stored script. at()
        // throws for an index without an entry, so a wrong dispatch does not read past the script.
        Stmt& s = statements.at(static_cast<size_t>(index));
        if (s.reportCode != NO_REPORT)
            engine->ErrorReport(s.reportCode, 0, tree->token->line, Text(""));
        if (s.replacesText) {
            std::free(engine->programText);
            engine->programText = QN_StrDup("replaced");
        }
        if (s.throws) throw std::runtime_error("block failed");
        if (s.jump != LEAVE) {
            index = s.jump;
            // With the program {Normal, Jump(0, once), Normal}, statement 1 sends the run to 0 the
            // first time and falls through the second time, which gives the visits 0, 1, 0, 1, 2.
            if (s.jumpOnce) s.jump = LEAVE;
        }
        return s.answer;
    }
    std::vector<Stmt> statements;
    std::vector<int> visited;
    bool freshResults = true;
    long long secondsPerStatement = 0;
};

class CountingTerminator : public QN_Terminator {
public:
    CountingTerminator(int reply, long long costSeconds) : answer(reply), cost(costSeconds) {}
    int Terminate() override {
        ++polls;
        // Lets the poll itself take time, so a test can tell whether the next wait is counted from
        // before or after the question.
        fakeNow += cost;
        return answer;
    }
    int answer;
    long long cost;
    int polls = 0;
};

// An engine with the scripted block as block 0 and a program built by hand.
struct Rig {
    // The engine is declared before the block, so it is already constructed when its address is
    // handed over here.
    Rig() : block(new ScriptedBlock(&engine)) { engine.AddBlock(block, 0, Text("scripted")); }

    // Statement i stands on line i + 1; every root's line starts at source.
    void Load(const std::vector<Stmt>& statements, const char* name = "s") {
        // Appends, so it can be called repeatedly: indexes and line numbers carry on from the
        // statements already loaded.
        for (const Stmt& s : statements) {
            // The token is given a pointer into source, so a test that wants another text has to
            // set source before it calls Load.
            auto* token = new TokenInfo(source.data());
            token->text = QN_StrDup(name);
            token->kind = s.kind;
            token->keywordId = s.keywordId;
            token->blockIndex = s.blockIndex;
            token->line = engine.program->count + 1;
            // The program list stores integers, so the tree pointer goes in as an intptr_t and
            // Root casts it back.
            engine.program->Add(reinterpret_cast<intptr_t>(new TokenTree(token, nullptr, nullptr)));
            // Added to block 0's script whatever blockIndex says, which keeps script positions
            // equal to program indexes. A test with a second block copies this script over.
            block->statements.push_back(s);
        }
    }
    // Returns the live token, so a test can change a statement's mark between two runs. The index
    // must be that of a loaded statement.
    TokenInfo& Root(int index) {
        return *reinterpret_cast<TokenTree*>(engine.program->intArray[index])->token;
    }

    RecordingEngine engine;
    ScriptedBlock* block;  // owned by the engine
    std::string source = "statement text";
};

// Every test runs on the fake clock.
class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeNow = 1000;
        // The clock is process-wide state, so the previous one is kept and put back in TearDown.
        // Otherwise later tests would go on reading the fake time.
        previousClock = QN_Platform::SetClock(&FakeClock);
    }
    void TearDown() override { QN_Platform::SetClock(previousClock); }

    QN_Platform::Clock previousClock = nullptr;
};

// A jump names the next statement itself and is not advanced further. Reaching the count by a jump
// ends the run normally, while starting there is an error: with two statements, start 2 gives code
// 4.
TEST_F(ExecutorTest, StatementLoop) {
    struct Case {
        const char* name;
        std::vector<Stmt> program;
        int start;
        int result;
        int index;  // where the run stopped
        std::vector<int> visited;
        int code;  // the one report, or NO_REPORT
        // Counted from 1 as Load assigns it. A range error after a jump carries the line of the
        // statement that jumped, and -1 when no statement had been taken.
        int line;
    };
    const Case CASES[] = {
        {"runs to the end with the last block's result",
         {Normal(3), Normal(4), Normal(7)},
         0,
         7,
         3,
         {0, 1, 2},
         NO_REPORT,
         0},
        {"starts in the middle", {Normal(3), Normal(4), Normal(5)}, 1, 5, 3, {1, 2}, NO_REPORT, 0},
        {"stop-before mark at the start dispatches nothing",
         {Marked(0), Normal()},
         0,
         1,
         0,
         {},
         NO_REPORT,
         0},
        {"stop-before mark later keeps the last result",
         {Normal(4), Marked(0), Normal()},
         0,
         4,
         1,
         {0},
         NO_REPORT,
         0},
        {"stop-after mark does not advance the index",
         {Normal(), Marked(1, 6), Normal()},
         0,
         6,
         1,
         {0, 1},
         NO_REPORT,
         0},
        {"stop-after mark keeps the block's jump",
         {Normal(), Marked(1, 6, 0), Normal()},
         0,
         6,
         0,
         {0, 1},
         NO_REPORT,
         0},
        {"jump back runs a statement again",
         {Normal(), Jump(0, true), Normal(8)},
         0,
         8,
         3,
         {0, 1, 0, 1, 2},
         NO_REPORT,
         0},
        {"jump forward skips", {Jump(2), Normal(), Normal(9)}, 0, 9, 3, {0, 2}, NO_REPORT, 0},
        {"jump to the statement count ends the run",
         {Jump(3, false, 5), Normal(), Normal()},
         0,
         5,
         3,
         {0},
         NO_REPORT,
         0},
        {"jump far past the end ends the run",
         {Jump(1000, false, 5), Normal()},
         0,
         5,
         1000,
         {0},
         NO_REPORT,
         0},
        {"jump onto a stop-before mark ends there",
         {Jump(2, false, 5), Normal(), Marked(0)},
         0,
         5,
         2,
         {0},
         NO_REPORT,
         0},
        {"block refusal ends the run without a report",
         {Normal(), Normal(0), Normal()},
         0,
         0,
         1,
         {0, 1},
         NO_REPORT,
         0},
        {"refusal keeps the block's jump",
         {Jump(2, false, 0), Normal(), Normal()},
         0,
         0,
         2,
         {0},
         NO_REPORT,
         0},
        {"function heads and calls are dispatched",
         {OfKind(TOKEN_FUNCDEF), OfKind(TOKEN_FUNCCALL)},
         0,
         2,
         2,
         {0, 1},
         NO_REPORT,
         0},
        {"bare number root is a syntax error on its line",
         {Normal(), OfKind(TOKEN_NUMBER), Normal()},
         0,
         0,
         1,
         {0},
         0,
         2},
        {"bare string root is a syntax error", {OfKind(TOKEN_STRING)}, 0, 0, 0, {}, 0, 1},
        {"operator root is a syntax error", {Normal(), OfKind(TOKEN_ARITH)}, 0, 0, 1, {0}, 0, 2},
        {"root naming no block", {Normal(), OwnedBy(5)}, 0, 0, 1, {0}, 0, 2},
        {"root naming block -1", {OwnedBy(-1)}, 0, 0, 0, {}, 0, 1},
        {"jump below the program is out of range", {Normal(), Jump(-1)}, 0, 0, -1, {0, 1}, 4, 2},
        {"start past the end is out of range", {Normal(), Normal()}, 2, 0, 2, {}, 4, -1},
        {"negative start is out of range", {Normal()}, -1, 0, -1, {}, 4, -1},
        {"empty program is out of range", {}, 0, 0, 0, {}, 4, -1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each case, because the error flag outlives a run and would stop the
        // cases that follow.
        Rig rig;
        rig.Load(c.program);
        int index = c.start;
        EXPECT_EQ(rig.engine.RunCompiled1(index), c.result);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(rig.block->visited, c.visited);
        EXPECT_TRUE(rig.block->freshResults);
        if (c.code == NO_REPORT) {
            EXPECT_TRUE(rig.engine.reports.empty());
            EXPECT_EQ(rig.engine.errorFlag, 0);
        } else {
            EXPECT_EQ(rig.engine.Only().code, c.code);
            EXPECT_EQ(rig.engine.Only().line, c.line);
            EXPECT_EQ(rig.engine.errorFlag, 1);
        }
    }
}

TEST_F(ExecutorTest, EachStatementGoesToTheBlockItsRootNames) {
    Rig rig;
    auto* second = new ScriptedBlock(&rig.engine);
    rig.engine.AddBlock(second, 0, Text("second"));
    Stmt jumping = Jump(2, false, 42);
    jumping.blockIndex = 1;
    rig.Load({Normal(), jumping, Normal(7)});
    // The second block looks its entry up by program index, so it needs the whole script, although
    // it runs just statement 1.
    second->statements = rig.block->statements;
    // Statement 0 answers 2 in the first block, statement 1 answers 42 in the second and jumps to
    // 2, and statement 2 answers 7 back in the first. The last answer is the result.
    EXPECT_EQ(rig.engine.RunCompiled(0), 7);
    EXPECT_EQ(rig.block->visited, (std::vector<int>{0, 2}));
    EXPECT_EQ(second->visited, (std::vector<int>{1}));

    // The engine's ProcessFunction passes the index and the answer through.
    int index = 1;
    QN_Variable result;
    EXPECT_EQ(rig.engine.ProcessFunction(
                  reinterpret_cast<TokenTree*>(rig.engine.program->intArray[1]), index, result),
              42);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(result.type, VAR_NUMBER);
    EXPECT_TRUE(rig.engine.reports.empty());
    // A null tree is refused with 0 and reported under code 0, like a root that names no block.
    EXPECT_EQ(rig.engine.ProcessFunction(nullptr, index, result), 0);
    EXPECT_EQ(rig.engine.Only().code, 0);
}

TEST_F(ExecutorTest, UnknownBlockAndRangeReportsNameTheProblem) {
    Rig rig;
    rig.Load({OwnedBy(3)});
    EXPECT_EQ(rig.engine.RunCompiled(0), 0);
    EXPECT_EQ(rig.engine.Only().text, "no block with index 3");

    Rig empty;
    EXPECT_EQ(empty.engine.RunCompiled(4), 0);
    EXPECT_EQ(empty.engine.Only().code, 4);
    EXPECT_EQ(empty.engine.Only().text, "statement 4 of a program of 0 statements");
}

TEST_F(ExecutorTest, ErrorReportedByABlockStopsBeforeTheNextStatement) {
    Rig rig;
    Stmt reporting = Normal(3);
    reporting.reportCode = 27;
    rig.Load({Normal(), reporting, Normal()});
    int index = 0;
    EXPECT_EQ(rig.engine.RunCompiled1(index), 0);
    // The index has already moved past the reporting statement when the run notices the flag,
    // unlike a refusal, which leaves it on the refusing statement. The block's answer 3 is
    // replaced by 0.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(rig.block->visited, (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.engine.Only().code, 27);
    // The flag stays: later runs do nothing.
    EXPECT_EQ(rig.engine.RunCompiled(0), 0);
    index = 0;
    EXPECT_EQ(rig.engine.RunCompiled1(index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(rig.block->visited.size(), 2u);
    // A run refused because of the flag adds no report of its own, so the first error stays the
    // one on record.
    EXPECT_EQ(rig.engine.reports.size(), 1u);
}

TEST_F(ExecutorTest, RunCompiledKeepsTheCallersIndexRunCompiled1MovesIt) {
    Rig rig;
    rig.Load({Normal(), Marked(1, 4), Normal(5), Marked(0)});
    const int start = 0;
    EXPECT_EQ(rig.engine.RunCompiled(start), 4);
    EXPECT_EQ(start, 0);
    int index = 0;
    EXPECT_EQ(rig.engine.RunCompiled1(index), 4);
    EXPECT_EQ(index, 1);
    // Continuing with the same index runs the stop-after statement again...
    EXPECT_EQ(rig.engine.RunCompiled1(index), 4);
    EXPECT_EQ(index, 1);
    // ...and, once it is no longer marked, goes on to the stop-before mark.
    rig.Root(1).keywordId = NORMAL_ID;
    EXPECT_EQ(rig.engine.RunCompiled1(index), 5);
    EXPECT_EQ(index, 3);
    // Already standing on the stop-before mark, the run dispatches nothing and returns 1 instead
    // of the earlier 5.
    EXPECT_EQ(rig.engine.RunCompiled1(index), 1);
    EXPECT_EQ(index, 3);
    // By call: 0, 1 from RunCompiled, 0, 1 from the first RunCompiled1, then 1 alone, then 1, 2
    // after the mark is lifted, and nothing from the last.
    EXPECT_EQ(rig.block->visited, (std::vector<int>{0, 1, 0, 1, 1, 1, 2}));
    EXPECT_TRUE(rig.engine.reports.empty());
}

TEST_F(ExecutorTest, RunWithoutAProgramIsOutOfRange) {
    Rig rig;
    QN_List* program = rig.engine.program;
    rig.engine.program = nullptr;
    EXPECT_EQ(rig.engine.RunCompiled(0), 0);
    EXPECT_EQ(rig.engine.FindEntryPoint(Text("main")), -1);
    // The list is put back before the rig is destroyed, since this local is the one pointer left
    // to the loaded program. Only then are the reports checked: the run made one, the failed
    // search none.
    rig.engine.program = program;
    EXPECT_EQ(rig.engine.Only().code, 4);
    EXPECT_EQ(rig.engine.Only().line, -1);
    EXPECT_EQ(rig.engine.Only().text, "no compiled program");
}

TEST_F(ExecutorTest, UserBreakPoll) {
    struct Case {
        const char* name;
        int statements;
        long long secondsPerStatement;
        bool terminator;
        int reply;
        // With a cost of 2, the first question comes at second 4 and is answered at 6. Two polls
        // in ten statements mean the next wait starts at 6 and ends at 10, before the ninth.
        // Counting from 4 would give three polls.
        long long pollCost;
        size_t visited;
        int polls;
        int breakLine;  // line of the error 5 report, or NO_REPORT
    };
    const Case CASES[] = {
        {"within 3 seconds a yes is never asked", 4, 1, true, 1, 0, 4, 0, NO_REPORT},
        {"the first statement 4 seconds in breaks", 6, 1, true, 1, 0, 4, 1, 5},
        {"one slow statement breaks the next", 3, 10, true, 1, 0, 1, 1, 2},
        {"a no is asked every 4 seconds", 10, 1, true, 0, 0, 10, 2, NO_REPORT},
        {"the time a poll takes counts as waited", 10, 1, true, 0, 2, 10, 2, NO_REPORT},
        {"without a terminator nothing breaks", 10, 5, false, 0, 0, 10, 0, NO_REPORT},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the time spent by the previous case is undone
        // here.
        fakeNow = 1000;
        Rig rig;
        rig.block->secondsPerStatement = c.secondsPerStatement;
        CountingTerminator* terminator = nullptr;
        if (c.terminator) {
            terminator = new CountingTerminator(c.reply, c.pollCost);
            rig.engine.SetTerminator(terminator);
        }
        rig.Load(std::vector<Stmt>(static_cast<size_t>(c.statements), Normal()));
        const int result = rig.engine.RunCompiled(0);
        EXPECT_EQ(rig.block->visited.size(), c.visited);
        if (terminator) {
            EXPECT_EQ(terminator->polls, c.polls);
        }
        if (c.breakLine == NO_REPORT) {
            EXPECT_EQ(result, 2);
            EXPECT_TRUE(rig.engine.reports.empty());
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(rig.engine.Only().code, 5);
            EXPECT_EQ(rig.engine.Only().line, c.breakLine);
            EXPECT_EQ(rig.engine.Only().text, "");
        }
    }
}

// Keywords and calls of the same name are passed over, case and trailing blanks count, and of two
// equal definitions the first wins: "main" gives 4, not 5.
TEST_F(ExecutorTest, FindEntryPointMatchesDefinitionsExactly) {
    struct Root {
        int kind;
        const char* name;
    };
    const Root ROOTS[] = {{TOKEN_KEYWORD, "main"},    {TOKEN_FUNCCALL, "main"},
                          {TOKEN_FUNCCALL, "helper"}, {TOKEN_FUNCDEF, "Main"},
                          {TOKEN_FUNCDEF, "main"},    {TOKEN_FUNCDEF, "main"}};
    Rig rig;
    // One call per root, since Load gives a single name to everything it adds. Root i of the table
    // ends up at index i.
    for (const Root& r : ROOTS) rig.Load({OfKind(r.kind)}, r.name);
    struct Case {
        const char* name;
        int index;
    };
    const Case CASES[] = {{"main", 4},   {"Main", 3},    {"MAIN", -1}, {"mai", -1},
                          {"main ", -1}, {"helper", -1}, {"", -1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.engine.FindEntryPoint(Text(c.name)), c.index);
    }
    EXPECT_EQ(rig.engine.FindEntryPoint(nullptr), -1);
    rig.engine.errorFlag = 1;  // the search does not look at the flag
    EXPECT_EQ(rig.engine.FindEntryPoint(Text("main")), 4);
    EXPECT_TRUE(rig.block->visited.empty());

    Rig empty;
    EXPECT_EQ(empty.engine.FindEntryPoint(Text("main")), -1);
}

// An engine whose own ErrorReport throws: the exception escapes before the
// run has taken any statement.
class ThrowingEngine : public RecordingEngine {
public:
    // Turns an ordinary error report into an exception, which lets a run fail with no current
    // statement whose line could be shown.
    void ErrorReport(int, int, int, char*) override { throw std::runtime_error("report failed"); }
};

// Death tests run in a child process, which WebAssembly has not.
#if GTEST_HAS_DEATH_TEST
using ExecutorDeathTest = ExecutorTest;

TEST_F(ExecutorDeathTest, EscapedExceptionShowsTheLineAndExitsWith70) {
    // The statement's line runs on into the next one; the box shows 255 characters.
    Rig rig;
    // 250 letters, the line break and four more letters make 255. The expected text has a line
    // break right after "bbbb", so a fifth letter in the box would fail the match.
    rig.source = std::string(250, 'a') + "\n" + std::string(49, 'b');
    Stmt throwing;
    throwing.throws = true;
    rig.Load({Normal(), throwing});
    // Spelled out: the simple regular expressions of Windows builds have no {250}.
    EXPECT_EXIT(rig.engine.RunCompiled(0), ::testing::ExitedWithCode(70),
                "Script Message\n" + std::string(250, 'a') + "\nbbbb\n");
}

// The taken statement's text may be gone with the program it came from.
TEST_F(ExecutorDeathTest, ExceptionAfterTheProgramTextChangedShowsFatalError) {
    Rig rig;
    Stmt throwing;
    throwing.throws = true;
    // The swap happens inside the block, after the statement was taken, so its line pointer no
    // longer belongs to the engine's current text and the message falls back to "Fatal error".
    throwing.replacesText = true;
    rig.Load({throwing});
    EXPECT_EXIT(rig.engine.RunCompiled(0), ::testing::ExitedWithCode(70),
                "Script Message\nFatal error\n");
}

TEST_F(ExecutorDeathTest, ExceptionBeforeAnyStatementShowsFatalError) {
    ThrowingEngine engine;
    // The engine has no statements, so index 0 is out of range. Reporting that calls the throwing
    // ErrorReport.
    EXPECT_EXIT(engine.RunCompiled(0), ::testing::ExitedWithCode(70),
                "Script Message\nFatal error\n");
}
#endif

}  // namespace
