// Engines on two threads that share one working directory: each load writes
// its working files under a name of its engine's own and compiles the text
// it made in memory, so each engine always runs its own program. And trees
// made on one thread are deleted on another: the tree pool counts the
// objects of its chunks atomically. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QN_StdBlocks.h"
#include "TestEngine.h"
#include "TestPlatform.h"

namespace {

namespace fs = std::filesystem;

constexpr int FUNCTIONS = 60;
constexpr int ROUNDS = 100;

// A program of many functions, so that the two threads' loads overlap;
// main prints the program's name and a sum over its functions.
std::string Program(const std::string& name) {
    std::string text;
    for (int i = 0; i < FUNCTIONS; ++i) {
        text += "num " + name + std::to_string(i) + "(num n) {\n  num x = n * " +
                std::to_string(i) + ";\n  return x + 1;\n}\n";
    }
    text += "void main() {\n  num s = 0;\n";
    for (int i = 0; i < FUNCTIONS; ++i) text += "  s = s + " + name + std::to_string(i) + "(1);\n";
    text += "  print(\"" + name + " \", s);\n}\n";
    return text;
}

std::string Expected(const std::string& name) {
    return name + " " + std::to_string(FUNCTIONS * (FUNCTIONS + 1) / 2) + "\n";
}

// Loads and runs file on a fresh engine ROUNDS times; the rounds whose
// output was not expected.
int ForeignRuns(const std::string& file, const std::string& expected) {
    int wrong = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        qntest::RecordingEngine engine;  // the process's one working directory
        QN_AddStdBlocks(engine);
        qntest::Text name(file), entry("main");
        std::string out;
        if (engine.LoadProgramCompiled(name) && engine.RunCompiled(engine.FindEntryPoint(entry))) {
            for (const std::string& text : engine.printed.texts) out += text;
        }
        if (out != expected) ++wrong;
    }
    return wrong;
}

TEST(SharedDirectory, TwoThreadsEachRunTheirOwnProgram) {
    const fs::path dir = fs::u8path(qntest::MakeTempDir("qn_threads_"));
    ASSERT_FALSE(dir.empty());
    std::vector<std::string> files;
    for (const char* name : {"a", "b"}) {
        files.push_back((dir / (std::string(name) + ".qn")).u8string());
        std::ofstream(fs::u8path(files.back()), std::ios::binary) << Program(name);
    }
    int wrongA = -1, wrongB = -1;
    std::thread first([&] { wrongA = ForeignRuns(files[0], Expected("a")); });
    std::thread second([&] { wrongB = ForeignRuns(files[1], Expected("b")); });
    first.join();
    second.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// Trees compiled on one thread, deleted on two others at once.
TEST(SharedDirectory, TreesGoOnOtherThreadsThanTheyWereMade) {
    std::vector<TokenTree*> made;
    std::thread maker([&] {
        qntest::RecordingEngine engine;
        QN_AddStdBlocks(engine);
        std::string text = "void main() {\n  num x = 1;\n";
        for (int i = 0; i < 4000; ++i) text += "  x = x + " + std::to_string(i) + " * 2 - x / 3;\n";
        text += "}\n";
        QN_List* program = engine.Compile(QN_StrDup(text.c_str()));
        ASSERT_NE(program, nullptr);
        for (int i = 0; i < program->count; ++i)
            made.push_back(reinterpret_cast<TokenTree*>(program->intArray[i]));
        program->count = 0;  // the trees are handed over; the list goes
        delete program;
    });
    maker.join();
    ASSERT_GT(made.size(), 4000u);
    const size_t half = made.size() / 2;
    std::thread low([&] {
        for (size_t i = 0; i < half; ++i) delete made[i];
    });
    std::thread high([&] {
        for (size_t i = half; i < made.size(); ++i) delete made[i];
    });
    low.join();
    high.join();
}

}  // namespace
