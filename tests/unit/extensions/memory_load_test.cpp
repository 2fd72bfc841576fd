// Loading without working files, a program text from memory, and clearing
// a runtime error: what the engine offers a host that has no writable
// folder and wants to run a program again after a failed run.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>

#include "QN_SourceMap.h"
#include "loading_support.h"

namespace {

enum class Step { Pass, Fail, RunOutOfMemory };

// Registers "go" and ";"; a statement is "go ;", and running one does what
// step says: nothing, report error 4 and fail, or run out of memory.
class StepBlock : public QN_ScriptBlock {
public:
    explicit StepBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}

    void Register(QN_Script* owner) override {
        for (const char* text : {"go", ";"}) {
            std::string copy = text, none;
            owner->tokenTable->Add(&copy[0], 10, TOKEN_KEYWORD, 0, &none[0], -1, 0, nullptr,
                                   &none[0]);
        }
    }
    TokenTree* Parse(int& line) override {
        auto* leaf = new TokenTree(engine->currentToken->Clone(), nullptr, nullptr);
        engine->GetToken1(line);  // ";"
        return leaf;
    }
    int ProcessFunction(TokenTree*, int&, QN_Variable&) override {
        ++ran;
        if (step == Step::RunOutOfMemory) throw std::bad_alloc();
        if (step == Step::Fail) {
            engine->ErrorReport(4, 0, -1, qntest::Text("the step failed"));
            return 0;
        }
        return 1;
    }

    Step step = Step::Pass;
    int ran = 0;
};

class MemoryLoad : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "step";
        block = new StepBlock(&engine);
        engine.AddBlock(block, 0, name);
        ASSERT_TRUE(engine.SetWorkingDirectory(dir.root.c_str()));
    }
    bool NothingWritten() const { return std::filesystem::is_empty(dir.root); }

    qntest::ScratchDir dir;
    qntest::RecordingEngine engine;
    StepBlock* block = nullptr;
};

TEST_F(MemoryLoad, WithoutWorkingFilesALoadWritesNothing) {
    const std::string text = "go;\ngo;\n";
    ASSERT_EQ(engine.SetWorkingFiles(0), 1);
    ASSERT_EQ(engine.LoadProgramText(qntest::Text("prog"), text.data(), text.size()), 1);
    EXPECT_TRUE(NothingWritten());
    EXPECT_EQ(engine.RunCompiled(0), 1);
    EXPECT_EQ(block->ran, 2);

    // On again: the same load leaves both records.
    ASSERT_EQ(engine.SetWorkingFiles(1), 1);
    ASSERT_EQ(engine.LoadProgramText(qntest::Text("prog"), text.data(), text.size()), 1);
    EXPECT_EQ(qntest::ReadWhole(dir.Path("precompile.txt")), text);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("compile.txt")));
}

// The text is read where it lies, up to its size (no zero byte needed);
// reports name it by the name it was given, at its own lines.
TEST_F(MemoryLoad, ATextLoadsUnderItsNameFromMemory) {
    ASSERT_EQ(engine.SetWorkingFiles(0), 1);
    const std::string text = "go;\ngo;\n(\nrest that is never read";
    ASSERT_EQ(engine.LoadProgramText(qntest::Text("calc"), text.data(), text.find("rest")), 0);
    ASSERT_FALSE(engine.reports.empty());
    const std::string& message = engine.reports.front().message;
    EXPECT_EQ(message.rfind("file: calc\r\nline: 3,", 0), 0u) << message;
    EXPECT_TRUE(NothingWritten());
}

// A failed run is cleared, and the program runs again; a failed load or
// running out of memory leaves the engine stopped.
TEST_F(MemoryLoad, ClearingARuntimeErrorRunsTheProgramAgain) {
    const std::string text = "go;\n";
    ASSERT_EQ(engine.SetWorkingFiles(0), 1);
    EXPECT_EQ(engine.ClearRuntimeError(), 1);  // nothing to clear
    ASSERT_EQ(engine.LoadProgramText(qntest::Text("p"), text.data(), text.size()), 1);
    block->step = Step::Fail;
    EXPECT_EQ(engine.RunCompiled(0), 0);
    EXPECT_EQ(engine.errorFlag, 1);
    EXPECT_EQ(engine.ClearRuntimeError(), 1);
    EXPECT_EQ(engine.errorFlag, 0);
    block->step = Step::Pass;
    EXPECT_EQ(engine.RunCompiled(0), 1);

    block->step = Step::RunOutOfMemory;
    EXPECT_EQ(engine.RunCompiled(0), 0);
    EXPECT_EQ(engine.reports.back().text, "out of memory");
    EXPECT_EQ(engine.ClearRuntimeError(), 0);
    EXPECT_EQ(engine.errorFlag, 1);
}

TEST_F(MemoryLoad, AFailedLoadCannotBeCleared) {
    const std::string text = "go;\n(\n";
    ASSERT_EQ(engine.SetWorkingFiles(0), 1);
    ASSERT_EQ(engine.LoadProgramText(qntest::Text("p"), text.data(), text.size()), 0);
    EXPECT_EQ(engine.ClearRuntimeError(), 0);
    EXPECT_EQ(engine.errorFlag, 1);
}

}  // namespace
