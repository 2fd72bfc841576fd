// Running out of memory inside a block: wherever the engine calls a block
// (Register, Parse, Preprocess, VerifyTree, ProcessFunction), a
// std::bad_alloc that leaves the block is one report, error 4 "out of
// memory" at the line of the statement concerned, the failing call's
// failure value and a stopped engine, never an exception in the host or
// the fatal box. (tests/alloc sweeps real allocation failures.)
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "../extensions/loading_support.h"
#include "TestEngine.h"

namespace {

enum class Where { Register, Parse, Preprocess, Verify, Run };

// Registers "go" and ";"; a statement is "go ;". Throws std::bad_alloc at
// its step, at the second statement where there is one.
class ThrowingBlock : public QN_ScriptBlock {
public:
    ThrowingBlock(QN_Script* owner, Where step) : QN_ScriptBlock(owner), where(step) {}

    void Register(QN_Script* owner) override {
        if (where == Where::Register) throw std::bad_alloc();
        for (const char* text : {"go", ";"}) {
            std::string copy = text, none;
            owner->tokenTable->Add(&copy[0], 10, TOKEN_KEYWORD, 0, &none[0], -1, 0, nullptr,
                                   &none[0]);
        }
    }
    TokenTree* Parse(int& line) override {
        if (where == Where::Parse && ++parsed == 2) throw std::bad_alloc();
        auto* leaf = new TokenTree(engine->currentToken->Clone(), nullptr, nullptr);
        engine->GetToken1(line);  // ";"
        return leaf;
    }
    int Preprocess(QN_List*) override {
        if (where == Where::Preprocess) throw std::bad_alloc();
        return 1;
    }
    int VerifyTree(QN_List*) override {
        if (where == Where::Verify) throw std::bad_alloc();
        return 1;
    }
    int ProcessFunction(TokenTree*, int&, QN_Variable&) override {
        if (where == Where::Run && ++ran == 2) throw std::bad_alloc();
        return 1;
    }

private:
    Where where;
    int parsed = 0;
    int ran = 0;
};

struct Case {
    const char* title;
    Where where;
    int line;  // of the report, in the preprocessed text
};

const Case CASES[] = {
    {"Register", Where::Register, -1},     {"Parse", Where::Parse, 2},
    {"Preprocess", Where::Preprocess, -1}, {"VerifyTree", Where::Verify, -1},
    {"ProcessFunction", Where::Run, 2},
};

TEST(OutOfMemory, ABlockThatRunsOutIsOneReportAndAFailedCall) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.title);
        qntest::ScratchDir dir;
        const std::string program = dir.Write("p.qn", "go;\ngo;\ngo;\n");
        qntest::RecordingEngine engine;
        char name[] = "throwing";
        engine.AddBlock(new ThrowingBlock(&engine, c.where), 0, name);
        int loaded = 0, ran = -1;
        if (!engine.errorFlag) {
            loaded = engine.LoadProgramCompiled(qntest::Text(program));
            if (loaded) ran = engine.RunCompiled(0);
        }
        EXPECT_EQ(loaded, c.where == Where::Run ? 1 : 0);
        if (c.where == Where::Run) {
            EXPECT_EQ(ran, 0);
        }
        EXPECT_EQ(engine.errorFlag, 1);
        ASSERT_EQ(engine.printed.texts.size(), 1u) << "one report reaches the host";
        const qntest::Report& report = engine.reports.front();
        EXPECT_EQ(report.code, 4);
        EXPECT_EQ(report.text, "out of memory");
        EXPECT_EQ(report.line, c.line);
    }
}

// What is reported after running out of memory is a consequence of it:
// nothing more reaches the host, whoever reports it.
TEST(OutOfMemory, NothingIsDeliveredAfterTheOutOfMemoryReport) {
    qntest::RecordingEngine engine;
    engine.ErrorReport(4, 0, 1, qntest::Text("out of memory"));
    engine.ErrorReport(11, 0, 1, qntest::Text(""));
    engine.ErrorReport(0, 0, 2, qntest::Text("later"));
    ASSERT_EQ(engine.printed.texts.size(), 1u);
    EXPECT_NE(engine.printed.texts[0].find("out of memory"), std::string::npos);
    EXPECT_EQ(engine.errorFlag, 1);
}

// An error 4 of another kind is an ordinary report: later ones still go out.
TEST(OutOfMemory, OtherReportsOfCodeFourDoNotSilenceTheEngine) {
    qntest::RecordingEngine engine;
    engine.ErrorReport(4, 0, 1, qntest::Text("call depth exceeds 200 nested calls"));
    engine.ErrorReport(11, 0, 1, qntest::Text(""));
    EXPECT_EQ(engine.printed.texts.size(), 2u);
}

}  // namespace
