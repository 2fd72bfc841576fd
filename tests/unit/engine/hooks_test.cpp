// Host hooks: the terminator the engine owns, the default Escape poll, and
// the default reporter and drawer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

class CountedTerminator : public QN_Terminator {
public:
    explicit CountedTerminator(std::vector<std::string>& sink, const char* terminatorName)
        : log(sink), name(terminatorName) {}
    ~CountedTerminator() override { log.push_back(name); }

private:
    std::vector<std::string>& log;
    std::string name;
};

// The steps a host may take and what each must have destroyed so far.
TEST(Terminator, SetTerminatorOwnsAndReplaces) {
    std::vector<std::string> destroyed;
    auto* first = new CountedTerminator(destroyed, "first");
    auto* second = new CountedTerminator(destroyed, "second");
    auto* third = new CountedTerminator(destroyed, "third");
    {
        QN_Script engine(nullptr);
        engine.SetTerminator(first);
        EXPECT_EQ(engine.terminator, first);
        engine.SetTerminator(first);  // the same one again: kept alive
        EXPECT_EQ(engine.terminator, first);
        EXPECT_TRUE(destroyed.empty());
        engine.SetTerminator(second);
        EXPECT_EQ(engine.terminator, second);
        EXPECT_EQ(destroyed, std::vector<std::string>({"first"}));
        engine.SetTerminator(nullptr);
        EXPECT_EQ(engine.terminator, nullptr);
        EXPECT_EQ(destroyed, std::vector<std::string>({"first", "second"}));
        engine.SetTerminator(nullptr);
        EXPECT_EQ(engine.terminator, nullptr);
        engine.SetTerminator(third);
    }
    EXPECT_EQ(destroyed, std::vector<std::string>({"first", "second", "third"}));
}

// Restores the platform's Escape poll when a test ends, pass or fail.
class EscapePollOverride {
public:
    explicit EscapePollOverride(QN_Platform::EscapePoll poll)
        : previous(QN_Platform::SetEscapePoll(poll)) {}
    ~EscapePollOverride() { QN_Platform::SetEscapePoll(previous); }
    EscapePollOverride(const EscapePollOverride&) = delete;
    EscapePollOverride& operator=(const EscapePollOverride&) = delete;

private:
    QN_Platform::EscapePoll previous;
};

int pollsMade = 0;
int PressedPoll() { return ++pollsMade, 1; }
int QuietPoll() { return ++pollsMade, 0; }

TEST(Terminator, DefaultTerminateAsksTheEscapePollEachTime) {
    QN_Terminator terminator;
    pollsMade = 0;
    {
        EscapePollOverride pressed(&PressedPoll);
        EXPECT_NE(terminator.Terminate(), 0);
    }
    {
        EscapePollOverride quiet(&QuietPoll);
        EXPECT_EQ(terminator.Terminate(), 0);
        EXPECT_EQ(terminator.Terminate(), 0);
    }
    EXPECT_EQ(pollsMade, 3);
}

TEST(Reporter, DefaultPrintShowsTheEngineMessageBox) {
    qntest::MessageCapture boxes;
    QN_Reporter reporter;
    EXPECT_EQ(reporter.Print(qntest::Text("line: 1, Syntax error")), 21);
    EXPECT_EQ(reporter.Print(qntest::Text("")), 0);
    reporter.Clear();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "line: 1, Syntax error");
    EXPECT_EQ(boxes.boxes[0].caption, "Script Message");
    EXPECT_EQ(boxes.boxes[0].style, 16u);
}

// Installing the default reporter itself routes reports through its Print,
// which shows them in the box as the engine would without a reporter.
TEST(Reporter, EngineUsesTheDefaultReporterLikeAnyOther) {
    qntest::MessageCapture boxes;
    QN_Reporter reporter;
    QN_Script engine(nullptr);
    engine.reporter = &reporter;
    engine.ErrorReport(7, 0, 4, qntest::Text("libmissing.so"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "file: \r\nline: 4, Error loading DLL\r\nlibmissing.so\r\n======\r\n");
}

TEST(Drawer, DefaultHasNoWindowAndEngineNeverOwnsIt) {
    QN_Drawer drawer;
    EXPECT_EQ(drawer.GetDrawTool(), nullptr);
    {
        QN_Script engine(nullptr);
        engine.drawer = &drawer;
    }
    EXPECT_EQ(drawer.GetDrawTool(), nullptr);
}

}  // namespace
