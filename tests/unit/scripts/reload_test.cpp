// Loading with the standard blocks as hosts do it: a second load on one
// engine (the same file edited, another file) runs the new program, and
// engines loading different programs at the same time in two processes of
// one executable each run their own (two threads: tests/unit/threads).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QN_StdBlocks.h"
#include "TestEngine.h"
#include "TestPlatform.h"

namespace {

namespace fs = std::filesystem;

class Reload : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::u8path(qntest::MakeTempDir("qn_reload_"));
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& text) const {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path.u8string();
    }

    fs::path dir;
};

// Loads file on engine and runs main; what print wrote since the last
// call, or "!" and the first report after a failure.
std::string LoadAndRun(qntest::RecordingEngine& engine, const std::string& file) {
    engine.printed.texts.clear();
    qntest::Text name(file), entry("main");
    if (!engine.LoadProgramCompiled(name)) {
        return "!load " + (engine.reports.empty() ? "" : engine.reports.front().message);
    }
    const int start = engine.FindEntryPoint(entry);
    if (start < 0) return "!no main";
    if (!engine.RunCompiled(start)) {
        return "!run " + (engine.reports.empty() ? "" : engine.reports.front().message);
    }
    std::string out;
    for (const std::string& text : engine.printed.texts) out += text;
    return out;
}

int RowsOf(QN_Script& engine, const char* text) {
    const QN_List* texts = engine.tokenTable->GetList(TOKEN_COLUMN_TEXT);
    int rows = 0;
    for (int i = 0; i < texts->count; ++i) rows += std::string(texts->strArray[i]) == text;
    return rows;
}

TEST_F(Reload, EditedFileRunsItsNewText) {
    const std::string file = Write("p.qn",
                                   "num twice(num n) {\n  return 2 * n;\n}\n"
                                   "void main() {\n  print(\"one \", twice(1));\n}\n");
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    ASSERT_EQ(LoadAndRun(engine, file), "one 2\n");
    Write("p.qn",
          "num twice(num n) {\n  return n + n;\n}\n"
          "num thrice(num n) {\n  return 3 * n;\n}\n"
          "void main() {\n  print(\"two \", twice(2), \" \", thrice(2));\n}\n");
    EXPECT_EQ(LoadAndRun(engine, file), "two 4 6\n");
    // The dump is the new program's, and so is every line of a report.
    EXPECT_TRUE(engine.reports.empty());
    Write("p.qn", "void main() {\n  print(\"three\");\n  print(nope);\n}\n");
    EXPECT_EQ(LoadAndRun(engine, file).substr(0, 6), "!load ");
    ASSERT_EQ(engine.reports.size(), 1u);
    EXPECT_EQ(engine.reports[0].code, 27);
    EXPECT_NE(engine.reports[0].message.find("line: 3,"), std::string::npos)
        << engine.reports[0].message;
}

// B reuses A's function and global names with other types: nothing of A's
// program, its function names, its variables or its plug-in functions,
// stands in B's way, and A loads again after B.
TEST_F(Reload, AnotherFileAfterTheFirst) {
    const std::string plugin = qntest::PluginPath("qnmath");
    const std::string a =
        Write("a.qn", "#plugin \"" + plugin +
                          "\"\n"
                          "num g = 1;\n"
                          "num f(num n) {\n  return n + g;\n}\n"
                          "void main() {\n  print(\"a \", f(2), \" \", sqrt(16));\n}\n");
    const std::string b = Write("b.qn",
                                "str g = \"b\";\n"
                                "str f(str s) {\n  return s + g;\n}\n"
                                "void main() {\n  print(f(\"a\"));\n}\n");
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    ASSERT_EQ(LoadAndRun(engine, a), "a 3 4\n");
    EXPECT_EQ(RowsOf(engine, "sqrt"), 1);
    EXPECT_EQ(LoadAndRun(engine, b), "ab\n");
    EXPECT_EQ(RowsOf(engine, "sqrt"), 0);
    EXPECT_EQ(LoadAndRun(engine, a), "a 3 4\n");
    EXPECT_EQ(RowsOf(engine, "sqrt"), 1);
    EXPECT_TRUE(engine.reports.empty());
}

// A variable the host made survives every load with its value; one that a
// program declared goes with that program.
TEST_F(Reload, HostVariablesSurviveAndProgramVariablesGo) {
    const std::string a =
        Write("a.qn", "num made = 5;\nvoid main() {\n  print(limit + made);\n}\n");
    const std::string b = Write("b.qn", "void main() {\n  print(limit);\n}\n");
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    qntest::Text limit("limit"), made("made");
    engine.varTable->Assign(10.0, limit);
    ASSERT_EQ(LoadAndRun(engine, a), "15\n");
    ASSERT_NE(engine.varTable->Find(made), nullptr);
    engine.varTable->Assign(7.0, limit);
    EXPECT_EQ(LoadAndRun(engine, b), "7\n");
    EXPECT_EQ(engine.varTable->Find(made), nullptr);
    ASSERT_NE(engine.varTable->Find(limit), nullptr);
    EXPECT_EQ(engine.varTable->Find(limit)->numValue, 7.0);
}

#ifndef _WIN32
// A program of many functions, so that the loads of the two programs below
// overlap; main prints the program's name and a sum over its functions.
std::string Program(const std::string& name, int functions) {
    std::string text;
    for (int i = 0; i < functions; ++i) {
        text += "num " + name + std::to_string(i) + "(num n) {\n  num x = n * " +
                std::to_string(i) + ";\n  return x + 1;\n}\n";
    }
    text += "void main() {\n  num s = 0;\n";
    for (int i = 0; i < functions; ++i) text += "  s = s + " + name + std::to_string(i) + "(1);\n";
    text += "  print(\"" + name + " \", s);\n}\n";
    return text;
}

std::string Expected(const std::string& name, int functions) {
    return name + " " + std::to_string(functions * (functions + 1) / 2) + "\n";
}

constexpr int FUNCTIONS = 150;
constexpr int ROUNDS = 100;

// Rounds of a fresh engine loading and running file whose output is not
// the expected one.
int ForeignRuns(const std::string& file, const std::string& expected) {
    int wrong = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        qntest::RecordingEngine engine;
        QN_AddStdBlocks(engine);
        if (LoadAndRun(engine, file) != expected) ++wrong;
    }
    return wrong;
}

// Two processes of this executable load at once, with the same working
// directory: each child's exit status is its count of foreign runs. (On
// Windows, without fork, the threads tests cover engines loading at once.)
TEST_F(Reload, TwoProcessesEachRunTheirOwnProgram) {
    const std::string a = Write("a.qn", Program("a", FUNCTIONS));
    const std::string b = Write("b.qn", Program("b", FUNCTIONS));
    const std::string& shared = qntest::WorkingDirectory();
    ASSERT_FALSE(shared.empty());
    std::vector<pid_t> children;
    for (const std::string& name : {std::string("a"), std::string("b")}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int wrong = ForeignRuns(name == "a" ? a : b, Expected(name, FUNCTIONS));
            _exit(wrong > 100 ? 100 : wrong);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "rounds that ran a foreign program or failed";
    }
}
#endif

}  // namespace
