// The platform layer: libraries by bare name beside the engine, the
// executable's directory, and the replaceable sinks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_PlatformSystem.h"
#include "TestEngine.h"
#include "qnscript.h"

namespace {

TEST(Platform, BareLibraryNameIsFoundBesideTheEngine) {
    // The test plug-ins are built into the engine library's folder.
    HINSTANCE library = QN_Platform::OpenLibrary("libtest_block.so");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(QN_Platform::FindSymbol(library, "CreateBlock"), nullptr);
    // A missing symbol gives null without spoiling the handle, which still has to be closed.
    EXPECT_EQ(QN_Platform::FindSymbol(library, "NoSuchSymbol"), nullptr);
    QN_Platform::CloseLibrary(library);
}

// One program text names a plug-in on both platforms: "NAME.dll" is read as
// "libNAME.so" on POSIX, "libNAME.so" and "NAME.so" as "NAME.dll" on
// Windows, with or without a folder.
TEST(Platform, LibraryNamesOfEitherPlatformLoadThisPlatformsLibrary) {
    const std::string folder = std::string(QN_TEST_PLUGIN_DIR) + "/";
    const std::string NAMES[] = {
        "libtest_block.so",
        "test_block.dll",
        folder + "libtest_block.so",
        folder + "test_block.dll",
    };
    for (const std::string& name : NAMES) {
        SCOPED_TRACE(name);
        HINSTANCE library = QN_Platform::OpenLibrary(name.c_str());
        ASSERT_NE(library, nullptr);
        // Finding CreateBlock proves that the translated name led to the real plug-in and not just
        // to some handle. The library is closed on each pass because an open reference would keep
        // it loaded for the rest of the process.
        EXPECT_NE(QN_Platform::FindSymbol(library, "CreateBlock"), nullptr);
        QN_Platform::CloseLibrary(library);
    }
}

TEST(Platform, MissingOrEmptyLibraryNamesGiveNull) {
    const char* const NAMES[] = {"", "libqn_no_such_library.so", "/nonexistent/libx.so"};
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        // The three names fail in different ways: an empty one, a bare one found nowhere, and a
        // full path in a folder that does not exist. Each has to give null and not, say, a handle
        // to the program itself.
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
    QN_Platform::MemoryStream stream;
    ASSERT_TRUE(QN_Platform::OpenMemoryStream(stream));
    std::fwrite(text.data(), 1, text.size(), stream.file);
    ASSERT_TRUE(QN_Platform::CloseMemoryStream(stream));
    ASSERT_EQ(std::string(stream.text, stream.size), text);

    const std::string path = qntest::WorkingDirectory() + QN_Platform::PATH_SEPARATOR + "lines.txt";
    const std::string other = path + ".new";
    FILE* out = QN_Platform::OpenFile(other.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(stream.text, 1, stream.size, out);
    std::fclose(out);
    std::free(stream.text);
    std::fclose(QN_Platform::OpenFile(path.c_str(), "wb"));  // an old, empty file in the way
    ASSERT_TRUE(QN_Platform::MoveIntoPlace(other.c_str(), path.c_str()));
    EXPECT_FALSE(QN_Platform::MoveIntoPlace(other.c_str(), path.c_str()));  // gone now

    FILE* in = QN_Platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char* line = nullptr;
    size_t capacity = 0;
    std::vector<std::string> lines;
    long n;
    while ((n = QN_Platform::ReadLine(in, &line, &capacity)) >= 0)
        lines.emplace_back(line, static_cast<size_t>(n));
    EXPECT_EQ(n, QN_Platform::LINE_END);  // the end of the file, not a failure
    std::fclose(in);
    const std::vector<std::string> expected = {"a\r\n", std::string("b\0c\n", 4),
                                               std::string(70000, 'w') + "\n", "end"};
    EXPECT_EQ(lines, expected);
    // A stream that cannot be read fails with its reason: never taken for
    // the end of the file.
    FILE* writeOnly = QN_Platform::OpenFile(path.c_str(), "ab");
    ASSERT_NE(writeOnly, nullptr);
    int error = 0;
    EXPECT_EQ(QN_Platform::ReadLine(writeOnly, &line, &capacity, &error), QN_Platform::LINE_FAILED);
    EXPECT_NE(error, 0);
    std::fclose(writeOnly);
    std::free(line);

    void* aligned = QN_Platform::AllocateAligned(1 << 18, 1 << 18);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % (1 << 18), 0u);
    QN_Platform::FreeAligned(aligned);
}

TEST(Platform, ExecutableDirectoryIsTheFolderOfThisProgram) {
    char directory[QN_MAX_PATH];
    ASSERT_EQ(QN_Platform::ExecutableDirectory(directory, sizeof directory), 1);
    const auto self = std::filesystem::u8path(qntest::ExecutablePath());
    EXPECT_EQ(std::string(directory), self.parent_path().u8string());
    // Four bytes cannot hold the folder. The buffer starts as "xyz" so that the empty string
    // afterwards must have been written by the failing call, which leaves no partial path behind.
    char tiny[4] = "xyz";
    EXPECT_EQ(QN_Platform::ExecutableDirectory(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
}

long long FixedClock() { return 1234; }
int AlwaysEscape() { return 1; }

TEST(Platform, SinksReturnWhatTheyReplaceAndNullRestoresTheDefault) {
    QN_Platform::Clock original = QN_Platform::SetClock(&FixedClock);
    EXPECT_EQ(QN_Platform::CurrentTime(), 1234);
    // Null brings back the default clock, and the call still returns the one it replaced. The
    // original is then reinstalled, so that later tests see the clock they started with.
    EXPECT_EQ(QN_Platform::SetClock(nullptr), &FixedClock);
    EXPECT_NE(QN_Platform::CurrentTime(), 1234);
    QN_Platform::SetClock(original);

    QN_Platform::EscapePoll poll = QN_Platform::SetEscapePoll(&AlwaysEscape);
    EXPECT_EQ(QN_Platform::EscapePressed(), 1);
    QN_Platform::SetEscapePoll(poll);

    // The capture takes the place of the message sink, so no real box opens and the three
    // arguments can be checked as they were passed.
    qntest::MessageCapture capture;
    QN_Platform::ShowMessage("text", "caption", QN_Platform::MESSAGE_STOP);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "text");
    EXPECT_EQ(capture.boxes[0].caption, "caption");
    EXPECT_EQ(capture.boxes[0].style, 16u);
}

}  // namespace
