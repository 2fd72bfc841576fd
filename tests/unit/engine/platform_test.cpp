// The platform layer: libraries by bare name beside the engine, the
// executable's directory, and the replaceable sinks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// One program text names a plug-in on both platforms: "NAME.dll" is read as
// "libNAME.so" on POSIX, "libNAME.so" and "NAME.so" as "NAME.dll" on
// Windows, with or without a folder.
TEST(Platform, LibraryNamesOfEitherPlatformLoadThisPlatformsLibrary) {
    const std::string folder = std::string(QN_TEST_PLUGIN_DIR) + "/";
    const std::string NAMES[] = {
        "libtest_block.so",
        "test_block.dll",
        folder + "libtest_block.so", folder + "test_block.dll",
    };
    for (const std::string& name : NAMES) {
        SCOPED_TRACE(name);
        HINSTANCE library = QN_Platform::OpenLibrary(name.c_str());
        ASSERT_NE(library, nullptr);
        EXPECT_NE(QN_Platform::FindSymbol(library, "CreateBlock"), nullptr);
        QN_Platform::CloseLibrary(library);
    }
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

TEST(Platform, ExecutableDirectoryIsTheFolderOfThisProgram) {
    char directory[QN_MAX_PATH];
    ASSERT_EQ(QN_Platform::ExecutableDirectory(directory, sizeof directory), 1);
    const auto self = std::filesystem::u8path(qntest::ExecutablePath());
    EXPECT_EQ(std::string(directory), self.parent_path().u8string());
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
