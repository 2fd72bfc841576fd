// Loading pipeline: the working files it leaves, the order in which blocks
// and the type checker see the program, where each pass stops, and what a
// load does when a working file cannot be written.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "loading_support.h"
#include "qnscript.h"

namespace {

using qntest::ReadWhole;
using qntest::RecordingEngine;
using qntest::ScratchDir;
using qntest::Text;

// A block that logs each pass it is asked for, with the program's length,
// and answers 0 to the one it is told to refuse.
class SpyBlock : public QN_ScriptBlock {
public:
    SpyBlock(QN_Script* owner, std::string blockName, std::vector<std::string>& calls,
             std::string refusal)
        : QN_ScriptBlock(owner),
          name(std::move(blockName)),
          log(calls),
          refuse(std::move(refusal)) {}
    int Preprocess(QN_List* program) override { return Answer("Preprocess", program); }
    int VerifyTree(QN_List* program) override { return Answer("VerifyTree", program); }

private:
    int Answer(const std::string& pass, QN_List* program) {
        log.push_back(name + "." + pass + ":" + std::to_string(program ? program->count : -1));
        return pass == refuse ? 0 : 1;
    }
    std::string name;
    std::vector<std::string>& log;
    std::string refuse;
};

// The test block set, numbers x and y, and two spies after the test block.
void Prepare(QN_Script& engine, std::vector<std::string>& log, const std::string& firstRefuses = "",
             const std::string& secondRefuses = "") {
    qntest::AddTestBlocks(engine);
    engine.AddBlock(new SpyBlock(&engine, "first", log, firstRefuses), 0, Text("first"));
    engine.AddBlock(new SpyBlock(&engine, "second", log, secondRefuses), 0, Text("second"));
    engine.varTable->Assign(0.0, Text("x"));
    engine.varTable->Assign(0.0, Text("y"));
}

int Load(QN_Script& engine, const std::string& path) {
    return engine.LoadProgramCompiled(Text(path));
}

std::vector<int> CodesOf(const RecordingEngine& engine) {
    std::vector<int> codes;
    for (const qntest::Report& report : engine.reports) codes.push_back(report.code);
    return codes;
}

// Moves a path aside for its lifetime and puts it back afterwards.
class MovedAside {
public:
    explicit MovedAside(std::string target) : path(std::move(target)), aside(path + ".aside") {
        moved = std::rename(path.c_str(), aside.c_str()) == 0;
    }
    ~MovedAside() {
        if (moved && std::rename(aside.c_str(), path.c_str()) != 0)
            ADD_FAILURE() << "cannot put back " << path;
    }
    MovedAside(const MovedAside&) = delete;
    MovedAside& operator=(const MovedAside&) = delete;
    bool moved = false;

private:
    std::string path;
    std::string aside;
};

TEST(LoaderTest, LoadsProgramAndWritesBothWorkingFiles) {
    ScratchDir dir;
    std::string b = dir.Write("b", "y = 2;\n");
    std::string a = dir.Write("a", "x = 1;\n#include \"" + b + "\"\nx = x + y;\n");
    std::vector<std::string> log;
    RecordingEngine engine;
    Prepare(engine, log);

    ASSERT_EQ(Load(engine, a), 1);
    EXPECT_TRUE(engine.reports.empty());
    EXPECT_EQ(engine.program->count, 3);
    EXPECT_EQ(ReadWhole(qntest::PrecompiledPath()), "x = 1;\n\r\ny = 2;\nx = x + y;\n");
    EXPECT_EQ(ReadWhole(qntest::DumpPath()), "=(x,1)\r\n=(y,2)\r\n=(x,+(x,y))\r\n");
    EXPECT_EQ(log, (std::vector<std::string>{"first.Preprocess:3", "second.Preprocess:3",
                                             "first.VerifyTree:3", "second.VerifyTree:3"}));
}

TEST(LoaderTest, EmptyProgramLoadsAndBlocksSeeTheEmptyList) {
    ScratchDir dir;
    std::string a = dir.Write("a", "");
    std::vector<std::string> log;
    RecordingEngine engine;
    Prepare(engine, log);
    ASSERT_EQ(Load(engine, a), 1);
    EXPECT_EQ(engine.program->count, 0);
    EXPECT_EQ(ReadWhole(qntest::DumpPath()), "");
    EXPECT_EQ(log, (std::vector<std::string>{"first.Preprocess:0", "second.Preprocess:0",
                                             "first.VerifyTree:0", "second.VerifyTree:0"}));
}

// Each of the three passes stops at its first refusal; a refusing block has
// made its own report, so the engine adds none.
TEST(LoaderTest, PassesStopAtTheFirstRefusal) {
    struct Case {
        const char* title;
        const char* program;
        const char* firstRefuses;
        const char* secondRefuses;
        int result;
        std::vector<std::string> log;
        std::vector<int> codes;
    };
    const Case CASES[] = {
        {"first block refuses Preprocess",
         "x = \"s\";\n",
         "Preprocess",
         "",
         0,
         {"first.Preprocess:1"},
         {}},
        {"second block refuses Preprocess",
         "x = \"s\";\n",
         "",
         "Preprocess",
         0,
         {"first.Preprocess:1", "second.Preprocess:1"},
         {}},
        {"type checker rejects a tree",
         "x = \"s\";\n",
         "",
         "",
         0,
         {"first.Preprocess:1", "second.Preprocess:1"},
         {28}},
        {"first block refuses VerifyTree",
         "x = 1;\n",
         "VerifyTree",
         "",
         0,
         {"first.Preprocess:1", "second.Preprocess:1", "first.VerifyTree:1"},
         {}},
        {"every pass accepts",
         "x = 1;\n",
         "",
         "",
         1,
         {"first.Preprocess:1", "second.Preprocess:1", "first.VerifyTree:1", "second.VerifyTree:1"},
         {}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        std::string a = dir.Write("a", c.program);
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log, c.firstRefuses, c.secondRefuses);
        EXPECT_EQ(Load(engine, a), c.result);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(CodesOf(engine), c.codes);
    }
}

TEST(LoaderTest, CallAfterAFailureTouchesNothing) {
    ScratchDir dir;
    std::string good = dir.Write("good", "x = 1;\n");
    std::vector<std::string> log;
    RecordingEngine engine;
    Prepare(engine, log);
    ASSERT_EQ(Load(engine, dir.Path("missing")), 0);
    ASSERT_EQ(CodesOf(engine), std::vector<int>{26});

    for (const std::string& path : {qntest::PrecompiledPath(), qntest::DumpPath()})
        std::ofstream(path, std::ios::binary) << "earlier";
    EXPECT_EQ(Load(engine, good), 0);
    EXPECT_EQ(engine.reports.size(), 1u);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ReadWhole(qntest::PrecompiledPath()), "earlier");
    EXPECT_EQ(ReadWhole(qntest::DumpPath()), "earlier");
}

// Asks to stop at every poll.
class StopAtOnce : public QN_Terminator {
public:
    int Terminate() override { return 1; }
};

// A compile that fails leaves the dump of the earlier load, and no block
// sees the partial program.
TEST(LoaderTest, DumpIsRewrittenOnlyAfterACleanCompile) {
    struct Case {
        const char* title;
        const char* program;
        bool userBreak;
        int code;
    };
    const Case CASES[] = {
        {"syntax error in statement 2", "x = 2;\nx = ;\n", false, 0},
        {"user break", "x = 2;\n", true, 5},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        std::string good = dir.Write("good", "x = 1;\n");
        std::string bad = dir.Write("bad", c.program);
        std::vector<std::string> log;
        {
            RecordingEngine engine;
            Prepare(engine, log);
            ASSERT_EQ(Load(engine, good), 1);
        }
        log.clear();
        RecordingEngine engine;
        Prepare(engine, log);
        if (c.userBreak) engine.SetTerminator(new StopAtOnce);
        EXPECT_EQ(Load(engine, bad), 0);
        EXPECT_EQ(CodesOf(engine), std::vector<int>{c.code});
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(ReadWhole(qntest::PrecompiledPath()), c.program);
        EXPECT_EQ(ReadWhole(qntest::DumpPath()), "=(x,1)\r\n");
        EXPECT_EQ(Load(engine, good), 0);  // the engine stays stopped
    }
}

// The only test that uses the default place, so that no other test process
// writes there meanwhile: both files land beside the executable, a missing
// folder there is error 6 with its path, and null puts a host's choice back.
TEST(LoaderTest, DefaultWorkingDirectoryIsBesideTheExecutable) {
    ScratchDir dir;
    std::string a = dir.Write("a", "x = 1;\n");
    {
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log);
        ASSERT_EQ(engine.SetWorkingDirectory(dir.root.c_str()), 1);
        ASSERT_EQ(engine.SetWorkingDirectory(nullptr), 1);
        ASSERT_EQ(Load(engine, a), 1);
        EXPECT_EQ(ReadWhole(qntest::DefaultWorkingDir() + "/precompile.txt"), "x = 1;\n");
        EXPECT_EQ(ReadWhole(qntest::DefaultWorkingDir() + "/compile.txt"), "=(x,1)\r\n");
    }
    std::vector<std::string> log;
    RecordingEngine engine;
    Prepare(engine, log);
    engine.SetWorkingDirectory(nullptr);
    MovedAside away(qntest::DefaultWorkingDir());
    ASSERT_TRUE(away.moved);

    EXPECT_EQ(Load(engine, a), 0);
    const qntest::Report& report = engine.Only();
    EXPECT_EQ(report.code, 6);
    EXPECT_EQ(report.line, -1);
    EXPECT_EQ(report.text, qntest::EnginePath("precompile.txt"));
    EXPECT_EQ(engine.sourceMap->GetList(0)->count, 0);
    EXPECT_TRUE(log.empty());
}

// Puts a folder where a working file goes, and removes it again afterwards.
class Obstacle {
public:
    explicit Obstacle(std::string target) : path(std::move(target)) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::u8path(path), error);
        placed = std::filesystem::create_directory(std::filesystem::u8path(path), error);
    }
    ~Obstacle() {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(path), ignored);
    }
    Obstacle(const Obstacle&) = delete;
    Obstacle& operator=(const Obstacle&) = delete;
    bool placed = false;

private:
    std::string path;
};

// A working file that cannot be put in place is error 6 with its path, and
// no block is asked to look at the program; no file of the engine's own is
// left behind beside it.
TEST(LoaderTest, WorkingFileThatCannotBeWrittenIsError6) {
    for (const std::string file : {"compile.txt", "precompile.txt"}) {
        SCOPED_TRACE(file);
        ScratchDir dir;
        std::string a = dir.Write("a", "x = 1;\n");
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log);
        ASSERT_EQ(engine.SetWorkingDirectory(dir.root.c_str()), 1);
        int result;
        {
            Obstacle obstacle(dir.Path(file));
            ASSERT_TRUE(obstacle.placed);
            result = Load(engine, a);
        }
        EXPECT_EQ(result, 0);
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, 6);
        EXPECT_EQ(report.line, -1);
        EXPECT_EQ(report.text, dir.Path(file));
        EXPECT_TRUE(log.empty());
        if (file == "compile.txt") {
            EXPECT_EQ(ReadWhole(dir.Path("precompile.txt")), "x = 1;\n");
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.root))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        const std::vector<std::string> expected =
            file == "compile.txt" ? std::vector<std::string>{"a", "precompile.txt"}
                                  : std::vector<std::string>{"a"};
        EXPECT_EQ(left, expected);
    }
}

// In a child process of its own (a death test), which WebAssembly has not.
#if !defined(_WIN32) && GTEST_HAS_DEATH_TEST
// A write that fails part-way (here the file-size limit of the process,
// as a full disk would) is error 6 too: the record would lack its end.
// Run in a child process, since the limit stays with the process.
int LoadUnderSizeLimit(const std::string& program, const std::string& expectedFile) {
    ScratchDir dir;
    std::string a = dir.Write("a", program);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{32, 32};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    std::vector<std::string> log;
    RecordingEngine engine;
    Prepare(engine, log);
    engine.SetWorkingDirectory(dir.root.c_str());
    if (Load(engine, a) != 0 || engine.reports.size() != 1) return 3;
    if (engine.reports[0].code != 6 || engine.reports[0].text != dir.Path(expectedFile)) return 4;
    return log.empty() ? 0 : 5;
}

TEST(LoaderTest, WriteThatFailsPartWayIsError6) {
    // 40 bytes of text; then a text of 19 bytes whose dump is 45.
    EXPECT_EXIT(std::exit(LoadUnderSizeLimit("x = 1;     \nx = 2;     \nx = 3;     \nx=4;\n",
                                             "precompile.txt")),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(LoadUnderSizeLimit("x=1+1+1+1+1+1+1+1;\n", "compile.txt")),
                ::testing::ExitedWithCode(0), "");
}
#endif

// A host-chosen working directory receives both files; one that cannot be
// written is error 6 naming the file there; a name that cannot be a
// directory is refused when it is set.
TEST(LoaderTest, HostChosenWorkingDirectory) {
    ScratchDir dir;
    std::string a = dir.Write("a", "x = 1;\n");
    {
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log);
        ASSERT_EQ(engine.SetWorkingDirectory(dir.root.c_str()), 1);
        ASSERT_EQ(Load(engine, a), 1);
        EXPECT_EQ(ReadWhole(dir.Path("precompile.txt")), "x = 1;\n");
        EXPECT_EQ(ReadWhole(dir.Path("compile.txt")), "=(x,1)\r\n");
    }
    {
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log);
        std::string missing = dir.Path("no/such/folder");
        ASSERT_EQ(engine.SetWorkingDirectory((missing + "/").c_str()), 1);
        EXPECT_EQ(Load(engine, a), 0);
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, 6);
        EXPECT_EQ(report.text, missing + "/precompile.txt");
        EXPECT_TRUE(log.empty());
    }
    for (const std::string& name : {std::string(), std::string(QN_MAX_PATH, 'd')}) {
        SCOPED_TRACE(name.size());
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log);
        ASSERT_EQ(engine.SetWorkingDirectory(dir.root.c_str()), 1);
        EXPECT_EQ(engine.SetWorkingDirectory(name.c_str()), 0);
        EXPECT_EQ(engine.Only().code, 6);
        EXPECT_EQ(engine.Only().text, name);
    }
}

// A second load on one engine replaces the program; the first program's
// trees go with it (the leak check of the sanitizer build watches this).
TEST(LoaderTest, SecondLoadReplacesTheProgram) {
    ScratchDir dir;
    std::string first = dir.Write("first", "x = 1;\ny = 2;\n");
    std::string second = dir.Write("second", "y = x;\n");
    std::vector<std::string> log;
    RecordingEngine engine;
    Prepare(engine, log);
    ASSERT_EQ(Load(engine, first), 1);
    ASSERT_EQ(Load(engine, second), 1);
    EXPECT_EQ(engine.program->count, 1);
    EXPECT_EQ(ReadWhole(qntest::DumpPath()), "=(y,x)\r\n");
    // A file loaded before is read and compiled again.
    ASSERT_EQ(Load(engine, first), 1);
    EXPECT_EQ(engine.program->count, 2);
    EXPECT_EQ(ReadWhole(qntest::DumpPath()), "=(x,1)\r\n=(y,2)\r\n");
    EXPECT_TRUE(engine.reports.empty());
}

// Program A includes B; an error names the file it is in and its line there.
TEST(LoaderTest, ErrorsNameTheirFileAndLine) {
    struct Case {
        const char* title;
        std::string a;  // "@" stands for the path of B
        const char* b;
        const char* file;
        int fileLine;
    };
    const Case CASES[] = {
        {"error in the included file", "x = 1;\n#include \"@\"\nx = 2;\n", "y = 1;\ny = ;\n", "b",
         2},
        {"error after the include", "x = 1;\n#include \"@\"\nx = ;\n", "y = 1;\ny = 2;\n", "a", 3},
        {"error after a line longer than any buffer",
         "x = 1;" + std::string(3000, ' ') + "\n#include \"@\"\nx = ;\n", "y = 1;\n", "a", 3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        std::string b = dir.Write("b", c.b);
        std::string text = c.a;
        text.replace(text.find('@'), 1, b);
        dir.Write("a", text);
        std::vector<std::string> log;
        RecordingEngine engine;
        Prepare(engine, log);
        EXPECT_EQ(Load(engine, dir.Path("a")), 0);
        ASSERT_FALSE(engine.reports.empty());
        std::string expected =
            "file: " + dir.Path(c.file) + "\r\nline: " + std::to_string(c.fileLine) + ", ";
        EXPECT_EQ(engine.reports[0].message.substr(0, expected.size()), expected);
    }
}

// The functions of a #plugin line are keywords of the block registered
// last, which parses their calls.
TEST(LoaderTest, PluginFunctionsCompileAsCalls) {
    ScratchDir dir;
    std::string a = dir.Write(
        "a", "#plugin \"" + qntest::PluginPath("test_functions") + "\"\nx = max2(y, 3);\n");
    RecordingEngine engine;
    qntest::AddTestBlocks(engine);  // last, so the functions are its keywords
    engine.varTable->Assign(0.0, Text("x"));
    engine.varTable->Assign(0.0, Text("y"));
    EXPECT_EQ(Load(engine, a), 1);
    for (const qntest::Report& report : engine.reports) ADD_FAILURE() << report.message;
    EXPECT_EQ(ReadWhole(qntest::DumpPath()), "=(x,max2(y,3))\r\n");
}

}  // namespace

namespace {

// The test block, logging the index of each statement it is asked to run.
class RunLogBlock : public qntest::TestBlock {
public:
    RunLogBlock(QN_Script* owner, std::vector<int>& ranStatements)
        : qntest::TestBlock(owner), ran(ranStatements) {}
    int ProcessFunction(TokenTree*, int& index, QN_Variable&) override {
        ran.push_back(index);
        return 1;
    }

private:
    std::vector<int>& ran;
};

// A library function's identifier is its index, so a statement headed by
// function 0 (sqr) ends a run before it runs, one headed by function 1
// (max2) after it; function 2 (hypot2) is an ordinary statement.
TEST(LoaderTest, LibraryFunctionsZeroAndOneEndARun) {
    struct Case {
        const char* call;
        std::vector<int> ran;
    };
    const Case CASES[] = {
        {"sqr(2)", {0}},
        {"max2(1, 2)", {0, 1}},
        {"hypot2(3, 4)", {0, 1, 2}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.call);
        ScratchDir dir;
        std::string a = dir.Write("a", "#plugin \"" + qntest::PluginPath("test_functions") +
                                           "\"\nx = 1;\n" + c.call + ";\nx = 2;\n");
        std::vector<int> ran;
        RecordingEngine engine;
        engine.AddBlock(new RunLogBlock(&engine, ran), 0, Text("test"));
        engine.varTable->Assign(0.0, Text("x"));
        ASSERT_EQ(Load(engine, a), 1);
        ASSERT_EQ(engine.program->count, 3);
        EXPECT_EQ(engine.RunCompiled(0), 1);
        EXPECT_EQ(ran, c.ran);
        EXPECT_TRUE(engine.reports.empty());
    }
}

}  // namespace
