// Load-time and run-time errors of the standard blocks, one small program
// per case: each must end in exactly one report with the expected code and
// line, and mangled programs must end in a report, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QN_StdBlocks.h"
#include "TestEngine.h"

namespace {

namespace fs = std::filesystem;

// Feeds faulty programs to new engines and checks the reports that come back. The first test takes
// a table of small programs through LoadAndRun, which writes the text to the fixture's file, loads
// it and runs main, then compares code, line and text of the single report. The second damages the
// golden scripts word by word and loads them without running. Both tests overwrite the one file
// for each program, so a program must be loaded before the next is written.
class StdErrors : public ::testing::Test {
protected:
    void SetUp() override {
        file = fs::temp_directory_path() /
               ("qn_std_errors_" + std::to_string(qntest::ProcessId()) + ".qn");
    }
    void TearDown() override { fs::remove(file); }

    // Loads text and, when that works, runs main. Returns 1 when both worked.
    int LoadAndRun(qntest::RecordingEngine& engine, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        // The blocks are added here, so callers pass an engine that does not have them yet.
        QN_AddStdBlocks(engine);
        qntest::Text name(file.string()), entry("main");
        if (!engine.LoadProgramCompiled(name)) return 0;
        const int start = engine.FindEntryPoint(entry);
        // A negative start means there is no main. It counts as a failure and never reaches
        // RunCompiled.
        return start >= 0 && engine.RunCompiled(start) != 0;
    }

    fs::path file;
};

// Line of the report as the engine mapped it ("line: N, ...").
int MappedLine(const qntest::Report& report) {
    // The 6 skips "line: " itself, and atoi stops at the comma, so "line: 3, ..." gives 3. Without
    // the marker the result is -100, which equals no line in the table.
    const size_t at = report.message.find("line: ");
    return at == std::string::npos ? -100 : std::atoi(report.message.c_str() + at + 6);
}

TEST_F(StdErrors, EachFaultGivesOneReport) {
    struct Case {
        const char* program;
        int code;
        int line;
        const char* text;  // the report's extra text, or null when not checked
    };
    const Case CASES[] = {
        {"void main() {\n  print(-\"a\");\n}\n", 20, 2, nullptr},
        {"void main() {\n  print(!\"a\");\n}\n", 20, 2, nullptr},
        {"void main() {\n  print(1 ! 2);\n}\n", 0, 2, "'!' takes one operand"},
        {"void main() {\n  print(\"a\" - \"b\");\n}\n", 17, 2, nullptr},
        {"void main() {\n  print(\"a\" * 2);\n}\n", 18, 2, nullptr},
        {"void main() {\n  print(12abc);\n}\n", 0, 2, "malformed number '12abc'"},
        {"void main() {\n  print(1;\n}\n", 1, 2, nullptr},
        {"void main() {\n  num x = ;\n}\n", 0, 2, "unexpected ';'"},
        {"void main() {\n  num 5;\n}\n", 0, 2, "expected a name after 'num'"},
        {"void x;\n", 0, 1, "'void' names a function: expected name("},
        {"void main() {\n  break;\n}\n", 0, 2, "'break' outside a loop"},
        {"void main() {\n  if (1) {\n  }\n  continue;\n}\n", 0, 4, "'continue' outside a loop"},
        {"void main() {\n  void inner() {\n  }\n}\n", 0, 2,
         "a function cannot be defined inside another"},
        {"}\n", 14, 1, nullptr},
        {"if (1) {\n}\n", 0, 1,
         "only declarations and function definitions may stand outside a function"},
        {"void main() {\n  1 + 2;\n}\n", 0, 2, "'+' does not make a statement"},
        {"void main() {\n  print(1) print(2);\n}\n", 11, 2, "found 'print'"},
        {"void main() {\n  while (1) \n  print(1);\n}\n", 13, 3, nullptr},
        {"void main() {\n  if (1) {\n  } else print(1);\n}\n", 13, 3, nullptr},
        {"void main() {\n  return 1;\n}\n", 28, 2, "a void function returns no value"},
        {"num f() {\n  return;\n}\nvoid main() {\n}\n", 28, 2, "return needs a num value"},
        {"void main() {\n  num x = 1;\n  print(x = 2);\n}\n", 0, 3,
         "an assignment cannot stand inside an expression"},
        {"void main() {\n  print(if);\n}\n", 12, 2, nullptr},
        {"void main() {\n  num x = num(\"4x\");\n}\n", 24, 2, "num(\"4x\"): not a number"},
        {"void f(num a) {\n}\nvoid main() {\n  f(\"s\");\n}\n", 24, 4,
         "argument 1 of 'f' must be num, got str"},
        {"void main() {\n  print(\"open);\n}\n", 10, 2, nullptr},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.program);
        qntest::RecordingEngine engine;
        // 0 covers a failed load and a failed run alike; the table does not say which of the two a
        // case is.
        EXPECT_EQ(LoadAndRun(engine, c.program), 0);
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, c.code) << report.message;
        EXPECT_EQ(MappedLine(report), c.line) << report.message;
        if (c.text) {
            EXPECT_EQ(report.text, c.text);
        }
    }
}

// Every golden program with one token dropped or doubled must load to a
// verdict: a program, or at least one report. Only loading, since a
// mangled loop may never end.
TEST_F(StdErrors, MangledProgramsEndInAReport) {
    const fs::path root = fs::path(QN_TEST_SOURCE_DIR) / "scripts";
    // A fixed seed makes the draws repeatable. All files share one sequence, so adding or removing
    // a script changes the damage done to those visited after it.
    std::mt19937 random(12345);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".qn" || entry.path().filename().string()[0] == '_')
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::vector<std::string>> lines;
        // A token here is a run of characters between blanks, so "print(1);" counts as one. Blank
        // lines stay as empty entries, which keeps the line numbers of the source.
        for (std::string line; std::getline(in, line);) {
            std::istringstream split(line);
            lines.emplace_back();
            for (std::string word; split >> word;) lines.back().push_back(word);
        }
        for (int round = 0; round < 8; ++round) {
            // Each round starts again from the intact lines, so a program never carries more than
            // one change.
            std::vector<std::vector<std::string>> mangled = lines;
            std::vector<std::string>& line = mangled[random() % mangled.size()];
            // A blank line has no word to change, and random() % 0 would be undefined, so the
            // round is given up.
            if (line.empty()) continue;
            const auto at = line.begin() + static_cast<long>(random() % line.size());
            // Odd rounds drop the word and even ones double it: "num x" becomes "x" or "num num x"
            // when the first word is drawn.
            if (round % 2) {
                line.erase(at);
            } else {
                // The standard lets insert take a reference to an element of the same vector, so
                // *at needs no copy first.
                line.insert(at, *at);
            }
            std::ostringstream text;
            for (const auto& words : mangled) {
                for (const std::string& word : words) text << word << ' ';
                text << '\n';
            }
            // Names the script and the round, which tell a failure's damaged program apart from
            // the others.
            SCOPED_TRACE(entry.path().string() + " round " + std::to_string(round));
            std::ofstream(file, std::ios::binary) << text.str();
            qntest::RecordingEngine engine;
            QN_AddStdBlocks(engine);
            qntest::Text name(file.string());
            // Some changes leave a valid program, so a load that succeeds passes as it is. One
            // that fails must have said why.
            if (!engine.LoadProgramCompiled(name)) {
                EXPECT_FALSE(engine.reports.empty());
            }
        }
    }
}

}  // namespace
