// The standard library as a host uses it: add the blocks (linked, or loaded
// by file), load, find the entry point, run, destroy; after a failure a new
// engine. Deep recursion must end in a report, also on a 1 MB thread stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QN_StdBlocks.h"
#include "TestEngine.h"

namespace {

namespace fs = std::filesystem;

// A program file in a folder of its own, removed with the fixture.
class HostFlow : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qn_host_flow_" + std::to_string(qntest::ProcessId()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Loads and runs entry; the output print wrote, or "" after a failure.
    static std::string Run(qntest::RecordingEngine& engine, const std::string& file,
                           const char* entry = "main") {
        qntest::Text name(file), entryName(entry);
        if (!engine.LoadProgramCompiled(name)) return "";
        const int start = engine.FindEntryPoint(entryName);
        if (start < 0 || !engine.RunCompiled(start)) return "";
        std::string out;
        for (const std::string& text : engine.printed.texts) out += text;
        return out;
    }

    fs::path dir;
};

const char* const COUNTER =
    "num calls = 0;\n"
    "num next() {\n"
    "  calls = calls + 1;\n"
    "  return calls;\n"
    "}\n"
    "void main() {\n"
    "  num local;\n"
    "  local = local + next();\n"
    "  print(local, \" \", calls);\n"
    "}\n";

TEST_F(HostFlow, FailedLoadThenNewEngineRuns) {
    const std::string bad = Write("bad.qn", "void main() {\n  print(nope);\n}\n");
    const std::string good = Write("good.qn", COUNTER);
    {
        qntest::RecordingEngine engine;
        QN_AddStdBlocks(engine);
        EXPECT_EQ(Run(engine, bad), "");
        EXPECT_EQ(engine.Only().code, 27);
        // The engine stays stopped: the good program does not load on it.
        qntest::Text name(good);
        EXPECT_EQ(engine.LoadProgramCompiled(name), 0);
    }
    qntest::RecordingEngine fresh;
    QN_AddStdBlocks(fresh);
    EXPECT_EQ(Run(fresh, good), "1 1\n");
    EXPECT_TRUE(fresh.reports.empty());
}

// Running the entry point again starts from the program's state as the
// first run left it: globals keep their values, locals start fresh.
TEST_F(HostFlow, SecondRunKeepsGlobalsAndResetsLocals) {
    const std::string file = Write("counter.qn", COUNTER);
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    ASSERT_EQ(Run(engine, file), "1 1\n");
    qntest::Text entry("main");
    ASSERT_NE(engine.RunCompiled(engine.FindEntryPoint(entry)), 0);
    ASSERT_EQ(engine.printed.texts.size(), 2u);
    EXPECT_EQ(engine.printed.texts[1], "2 2\n");
}

TEST_F(HostFlow, BlocksLoadedByFileRunTheSameProgram) {
    const std::string file = Write("counter.qn", COUNTER);
    qntest::RecordingEngine engine;
    qntest::Text library(qntest::PluginPath("qn_std"));
    ASSERT_NE(engine.AddBlock(library), nullptr);
    EXPECT_EQ(engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->count, 5);
    EXPECT_EQ(Run(engine, file), "1 1\n");
    EXPECT_TRUE(engine.reports.empty());
}

struct DeepRun {
    std::string file;
    int code = -1;
    std::string output;
};

void* RunDeep(void* argument) {
    auto* run = static_cast<DeepRun*>(argument);
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    qntest::Text name(run->file), entry("main");
    if (engine.LoadProgramCompiled(name)) engine.RunCompiled(engine.FindEntryPoint(entry));
    if (!engine.reports.empty()) run->code = engine.reports.front().code;
    for (const std::string& text : engine.printed.texts) {
        if (engine.reports.empty() || text != engine.reports.front().message) run->output += text;
    }
    return nullptr;
}

// Script calls do not nest on the host's stack: the deepest legal call runs
// on a 1 MB thread, and a runaway recursion ends in error 4 at the bound.
TEST_F(HostFlow, CallDepthFitsOneMegabyteStack) {
    const char* const deep =
        "num down(num n) {\n"
        "  if (n == 0) {\n"
        "    return 0;\n"
        "  }\n"
        "  return 1 + down(n - 1);\n"
        "}\n"
        "void main() {\n"
        "  print(down(%d));\n"
        "}\n";
    struct Case {
        int depth;
        int code;
    };
    const Case CASES[] = {
        {100000, -1}, {QN_STD_MAX_CALL_DEPTH - 1, -1}, {QN_STD_MAX_CALL_DEPTH, 4}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.depth);
        char text[512];
        std::snprintf(text, sizeof text, deep, c.depth);
        DeepRun run;
        run.file = Write("deep" + std::to_string(c.depth) + ".qn", text);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 1 << 20);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, RunDeep, &run), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.output, c.code < 0 ? std::to_string(c.depth) + "\n" : "");
    }
}

}  // namespace

namespace {

// A host block with one keyword, "answer", that stands for a number: the
// standard evaluator asks its ProcessFunction for the value.
class AnswerBlock : public QN_ScriptBlock {
public:
    explicit AnswerBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    void Register(QN_Script* owner) override {
        qntest::Text text("answer"), none("");
        owner->tokenTable->Add(text, 500, TOKEN_KEYWORD,
                               owner->blockList->GetList(BLOCK_COLUMN_BLOCK)->count, none,
                               TOKEN_NUMBER, 0, nullptr, none);
    }
    TokenTree* Parse(int& line) override {
        auto leaf = new TokenTree(engine->currentToken->Clone(), nullptr, nullptr);
        engine->GetToken1(line);
        return leaf;
    }
    int ProcessFunction(TokenTree*, int&, QN_Variable& result) override {
        result.type = VAR_NUMBER;
        result.numValue = 42;
        return 1;
    }
};

TEST_F(HostFlow, AnotherBlocksNodeIsComputedByThatBlock) {
    const std::string file = Write("answer.qn", "void main() {\n  print(answer + 1);\n}\n");
    qntest::RecordingEngine engine;
    qntest::Text name("answer");
    engine.AddBlock(new AnswerBlock(&engine), 0, name);
    QN_AddStdBlocks(engine);
    EXPECT_EQ(Run(engine, file), "43\n");
    EXPECT_TRUE(engine.reports.empty());
}

}  // namespace

namespace {

// The standard call block computes library functions through
// QN_CallFunction; a library that lacks it fails the load, where the
// function is used, with error 8 naming the entry point.
TEST_F(HostFlow, LibraryWithoutTheCallEntryPointFailsTheLoad) {
    const std::string program = "#plugin \"" + qntest::PluginPath("test_functions") +
                                "\"\nvoid main() {\n  print(sqr(3));\n}\n";
    const std::string file = Write("no_entry.qn", program);
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    qntest::Text name(file);
    EXPECT_EQ(engine.LoadProgramCompiled(name), 0);
    EXPECT_EQ(engine.Only().code, 8);
    EXPECT_EQ(engine.Only().text, QN_CALL_FUNCTION_NAME);
    EXPECT_EQ(engine.Only().line, 3);
}

}  // namespace

namespace {

// A second load on one engine replaces the program: the blocks link the new
// one afresh (a function's name stays taken, so the second file defines
// another).
TEST_F(HostFlow, SecondLoadReplacesTheProgram) {
    const std::string first = Write("first.qn", "void main() {\n  print(\"first\");\n}\n");
    const std::string second =
        Write("second.qn",
              "num twice(num x) {\n  return 2 * x;\n}\nvoid start() {\n  print(twice(21));\n}\n");
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    ASSERT_EQ(Run(engine, first), "first\n");
    ASSERT_EQ(Run(engine, second, "start"), "first\n42\n");
    qntest::Text main("main");
    EXPECT_EQ(engine.FindEntryPoint(main), -1);
    EXPECT_TRUE(engine.reports.empty());
}

}  // namespace

namespace {

// A clock that advances one second every 100 reads: no single executor run
// of a short callee ever sees 3 seconds pass, only the whole computation does.
long long clockReads = 0;
long long SlowClock() { return ++clockReads; }

class AlwaysBreak : public QN_Terminator {
public:
    int Terminate() override { return 1; }
};

// The user can break a long computation made of many short calls: the call
// block polls the terminator, so the run stops inside fib, before print.
TEST_F(HostFlow, UserBreakReachesALongChainOfCalls) {
    const std::string file = Write("fib.qn",
                                   "num fib(num n) {\n"
                                   "  if (n < 2) {\n"
                                   "    return n;\n"
                                   "  }\n"
                                   "  return fib(n - 1) + fib(n - 2);\n"
                                   "}\n"
                                   "void main() {\n"
                                   "  print(fib(18));\n"
                                   "}\n");
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    qntest::Text name(file), entry("main");
    ASSERT_NE(engine.LoadProgramCompiled(name), 0);
    engine.SetTerminator(new AlwaysBreak);
    clockReads = 0;
    QN_Platform::Clock previous = QN_Platform::SetClock(&SlowClock);
    EXPECT_EQ(engine.RunCompiled(engine.FindEntryPoint(entry)), 0);
    QN_Platform::SetClock(previous);
    EXPECT_EQ(engine.Only().code, 5);
    EXPECT_EQ(engine.printed.texts.size(), 1u);  // the report, and no output
}

}  // namespace

namespace {

// readline() reads standard input a line at a time, without the line end
// (CR LF or LF), and gives "" at the end of the input and for an empty
// line; eof() tells the two apart.
TEST_F(HostFlow, ReadlineReadsStandardInput) {
    const std::string input = Write("input.txt", "first\r\n\nlast");
    ASSERT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);
    const std::string file = Write("readline.qn",
                                   "void main() {\n"
                                   "  num i = 0;\n"
                                   "  while (i < 4) {\n"
                                   "    print(\"[\", readline(), \"]\", eof());\n"
                                   "    i = i + 1;\n"
                                   "  }\n"
                                   "}\n");
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    EXPECT_EQ(Run(engine, file), "[first]0\n[]0\n[last]1\n[]1\n");
    // Let go of the file, which cannot be removed while it is open everywhere.
    EXPECT_NE(std::freopen(qntest::NullDevice().c_str(), "rb", stdin), nullptr);
}

}  // namespace

namespace {

// The standard blocks go into an engine once, however they are added.
TEST_F(HostFlow, StandardBlocksAreAddedOnce) {
    const std::string file = Write("counter.qn", COUNTER);
    qntest::RecordingEngine engine;
    EXPECT_EQ(QN_AddStdBlocks(engine), 5);
    EXPECT_EQ(QN_AddStdBlocks(engine), 0);
    qntest::Text library(qntest::PluginPath("qn_std"));
    qntest::MessageCapture boxes;
    EXPECT_EQ(engine.AddBlock(library), nullptr);
    EXPECT_EQ(engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->count, 5);
    EXPECT_EQ(Run(engine, file), "1 1\n");
}

}  // namespace
