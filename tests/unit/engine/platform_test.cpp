// The platform layer: libraries by bare name beside the engine, the
// executable's directory, and the replaceable sinks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "qnscript.h"

namespace {

TEST(Platform, BareLibraryNameIsFoundBesideTheEngine) {
    // The test plug-ins are built into the engine library's folder.
    HINSTANCE library = QN_Platform::OpenLibrary("libtest_block.so");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(QN_Platform::FindSymbol(library, "CreateBlock"), nullptr);
    EXPECT_EQ(QN_Platform::FindSymbol(library, "NoSuchSymbol"), nullptr);
    QN_Platform::CloseLibrary(library);
}

TEST(Platform, MissingOrEmptyLibraryNamesGiveNull) {
    const char* const NAMES[] = {"", "libqn_no_such_library.so", "/nonexistent/libx.so"};
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QN_Platform::OpenLibrary(name), nullptr);
    }
    EXPECT_EQ(QN_Platform::OpenLibrary(nullptr), nullptr);
    EXPECT_EQ(QN_Platform::FindSymbol(nullptr, "CreateBlock"), nullptr);
    QN_Platform::CloseLibrary(nullptr);  // ignored
}

// Lines come back whole with their line ends, whatever bytes they hold;
// a memory stream keeps what was written; a replaced file is the new one.
TEST(Platform, LinesMemoryStreamsAndReplacedFiles) {
    const std::string text = std::string("a\r\nb\0c\n", 7) + std::string(70000, 'w') + "\nend";
    char* written = nullptr;
    size_t size = 0;
    FILE* stream = QN_Platform::OpenMemoryStream(&written, &size);
    ASSERT_NE(stream, nullptr);
    std::fwrite(text.data(), 1, text.size(), stream);
    ASSERT_EQ(std::fclose(stream), 0);
    ASSERT_EQ(std::string(written, size), text);

    const std::string path = qntest::WorkingDirectory() + "/lines.txt";
    const std::string other = path + ".new";
    FILE* out = std::fopen(other.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(written, 1, size, out);
    std::fclose(out);
    std::free(written);
    std::fclose(std::fopen(path.c_str(), "wb"));  // an old, empty file in the way
    ASSERT_EQ(QN_Platform::ReplaceFile(other.c_str(), path.c_str()), 1);
    EXPECT_EQ(QN_Platform::ReplaceFile(other.c_str(), path.c_str()), 0);  // gone now

    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char* line = nullptr;
    size_t capacity = 0;
    std::vector<std::string> lines;
    for (long n; (n = QN_Platform::ReadLine(in, &line, &capacity)) >= 0;)
        lines.emplace_back(line, static_cast<size_t>(n));
    std::fclose(in);
    std::free(line);
    const std::vector<std::string> expected = {"a\r\n", std::string("b\0c\n", 4),
                                               std::string(70000, 'w') + "\n", "end"};
    EXPECT_EQ(lines, expected);
}

TEST(Platform, ExecutableDirectoryIsTheFolderOfThisProgram) {
    char directory[QN_MAX_PATH];
    ASSERT_EQ(QN_Platform::ExecutableDirectory(directory, sizeof directory), 1);
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(directory), self.parent_path().string());
    char tiny[4] = "xyz";
    EXPECT_EQ(QN_Platform::ExecutableDirectory(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
}

long long FixedClock() { return 1234; }
int AlwaysEscape() { return 1; }

TEST(Platform, SinksReturnWhatTheyReplaceAndNullRestoresTheDefault) {
    QN_Platform::Clock original = QN_Platform::SetClock(&FixedClock);
    EXPECT_EQ(QN_Platform::CurrentTime(), 1234);
    EXPECT_EQ(QN_Platform::SetClock(nullptr), &FixedClock);
    EXPECT_NE(QN_Platform::CurrentTime(), 1234);
    QN_Platform::SetClock(original);

    QN_Platform::EscapePoll poll = QN_Platform::SetEscapePoll(&AlwaysEscape);
    EXPECT_EQ(QN_Platform::EscapePressed(), 1);
    QN_Platform::SetEscapePoll(poll);

    qntest::MessageCapture capture;
    QN_Platform::ShowMessage("text", "caption", QN_Platform::MESSAGE_STOP);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "text");
    EXPECT_EQ(capture.boxes[0].caption, "caption");
    EXPECT_EQ(capture.boxes[0].style, 16u);
}

}  // namespace
