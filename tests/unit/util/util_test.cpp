// Tests for QN_util's helpers: string duplication, whole-file reading, and the
// path resolution the preprocessor relies on to give every file one identity.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_Platform.h"
#include "QN_util.h"
#include "TestPlatform.h"

namespace {

// A fresh temporary directory, removed (with the files the test names) on exit;
// the current directory is restored too, since FullPathFromRelative reads it.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the assertion below can fail: gtest still runs TearDown after a fatal
        // failure in SetUp, and TearDown needs a valid directory to go back to.
        savedCwd = std::filesystem::current_path();
        dir = qntest::MakeTempDir("qn_util_test_");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // Leave the directory before deleting it, since Windows refuses to remove a process's
        // current directory.
        std::filesystem::current_path(savedCwd);
        // The files go first because the remove() below deletes only an empty directory. Anything
        // a test creates but does not list in files would leave the directory behind, silently, as
        // the error code is ignored.
        for (const std::string& file : files) std::remove(file.c_str());
        std::error_code ignored;
        std::filesystem::remove(dir, ignored);
    }
    // Returns the path even when opening fails. The checks are EXPECT rather than ASSERT because
    // gtest's fatal assertions need a function returning void.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // Binary mode keeps "\n" and "\r\n" as given on Windows, so the bytes on disk match the
        // string exactly.
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!file) return path;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        files.push_back(path);
        return path;
    }
    // The directory as the system names it once we stand in it.
    std::string EnterDir() {
        std::filesystem::current_path(dir);
        // Asked back from the system instead of returning dir, because the two spellings can
        // differ, for example when the temporary path goes through a symbolic link.
        return std::filesystem::current_path().u8string();
    }

    std::filesystem::path savedCwd;
    std::string dir;
    std::vector<std::string> files;
};

using LoadFileTest = TempDirTest;
using FullPathTest = TempDirTest;

const bool WINDOWS = QN_Platform::PATH_SEPARATOR == '\\';
const std::string SEP(1, QN_Platform::PATH_SEPARATOR);

}  // namespace

TEST(StrDupTest, CopiesTextAndPassesNullOn) {
    // The space after \xff matters: a hex escape takes every hex digit that follows, and the "b"
    // of "byte" is one.
    const char* text = "with \xff byte";
    char* copy = QN_StrDup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    std::free(copy);
    // An empty string must give an allocated copy holding just the terminator; a null result is
    // expected for null input.
    char* empty = QN_StrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    EXPECT_EQ(QN_StrDup(nullptr), nullptr);
}

TEST_F(LoadFileTest, ReadsTheWholeFileWithEmbeddedBytes) {
    // The explicit length is needed because the text holds a NUL after 12 bytes, where the plain
    // constructor would stop. It counts 8 bytes through "\r\n", 9 through "two\n" and 6 for the
    // rest, 23 in all.
    std::string bytes("line 1\r\nline\0two\n\xff\xfe end", 23);
    bytes += std::string(100000, 'x');  // longer than any single stdio buffer
    const std::string path = WriteFile("data.bin", bytes);
    char* buffer = LoadFileToBuffer(path.c_str(), 0);
    ASSERT_NE(buffer, nullptr);
    // memcmp rather than a string comparison, which would end at the embedded NUL and leave the
    // rest unchecked.
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), bytes.size()), 0);
    // The terminator sits one past the content, at index 100023, so the buffer must be at least
    // one byte larger than the file.
    EXPECT_EQ(buffer[bytes.size()], '\0');
    std::free(buffer);
}

TEST_F(LoadFileTest, EmptyFileGivesEmptyText) {
    const std::string path = WriteFile("empty.qn", "");
    char* buffer = LoadFileToBuffer(path.c_str(), 0);
    // Null is how a failed read is reported, so an empty file has to come back as a real buffer.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    std::free(buffer);
}

TEST_F(LoadFileTest, UnreadablePathsGiveNull) {
    const std::string missing = dir + "/missing.qn";
    // Uses a regular file as if it were a directory, so the lookup fails partway along the path.
    const std::string throughFile = WriteFile("plain.txt", "x") + "/inner";
    // No writer: opening the pipe would block.
    const std::string pipe = qntest::MakePipe(dir + "/pipe");
    ASSERT_FALSE(pipe.empty());
    if (qntest::HasFifos()) files.push_back(pipe);
    // Holds borrowed pointers, so the strings behind them, including devices below, must stay
    // alive and unchanged until the loop ends. The directory entries matter because on Linux fopen
    // can open a directory for reading, and only the read itself fails.
    std::vector<const char*> paths = {missing.c_str(), dir.c_str(), "/",    throughFile.c_str(),
                                      pipe.c_str(),    "",          nullptr};
    const std::vector<std::string> devices = qntest::DeviceNames();
    for (const std::string& device : devices) paths.push_back(device.c_str());
    for (const char* path : paths) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(LoadFileToBuffer(path, 0), nullptr);
    }
}

TEST_F(LoadFileTest, FileWithoutReadPermissionGivesNull) {
    const std::string path = WriteFile("secret.qn", "hidden");
    if (!qntest::MakeUnreadable(path))
        GTEST_SKIP() << "this process reads any file (root, or no mode bits on Windows)";
    EXPECT_EQ(LoadFileToBuffer(path.c_str(), 0), nullptr);
}

// The POSIX spelling of each result; on Windows "/" and "\\" both separate,
// "\\" is written, and drives and UNC roots are roots, so rows that differ
// there give the Windows result too.
TEST(StreamlinePathTest, FoldsComponents) {
    struct Case {
        const char* path;
        const char* want;
        const char* windows;  // null: want with "\\" for "/"
    };
    // A ".." cancels the name before it, stops at a root, and is kept when a relative path has
    // nothing left to cancel. So "/a/b/../../../../c" loses b, then a, then stays at "/" and gives
    // "/c", while "a/../.." gives "..". A relative path that cancels out entirely becomes ".", but
    // "" stays "".
    const Case CASES[] = {
        {"/a/b/../c", "/a/c", nullptr},
        {"/a/./b/.", "/a/b", nullptr},
        {"/a//b///c", "/a/b/c", nullptr},
        {"//a", "/a", "\\\\a"},  // a UNC host on Windows
        {"/a/b/", "/a/b", nullptr},
        {"/", "/", nullptr},
        {"//", "/", "\\\\"},
        {"/.", "/", nullptr},
        {"/..", "/", nullptr},
        {"/../a", "/a", nullptr},
        {"/a/b/../../../../c", "/c", nullptr},
        {"/a/b/c/../../d/./e/..", "/a/d", nullptr},
        {"/a/.../b", "/a/.../b", nullptr},  // "..." and "..b" are names
        {"/a/..b/.c", "/a/..b/.c", nullptr},
        {"a/b/../c", "a/c", nullptr},
        {"./a", "a", nullptr},
        {"a/..", ".", nullptr},
        {".", ".", nullptr},
        {"./", ".", nullptr},
        {"..", "..", nullptr},
        {"../a", "../a", nullptr},
        {"a/../..", "..", nullptr},
        {"../../a/../b/", "../../b", nullptr},
        {"a//./b/", "a/b", nullptr},
        {"", "", nullptr},
        // Drives, UNC names and backslashes: names like any other on POSIX.
        {"c:/a/../b", "c:/b", "C:\\b"},
        {"C:\\a\\.\\b", "C:\\a\\.\\b", "C:\\a\\b"},
        {"C:/..", ".", "C:\\"},
        {"c:", "c:", "C:"},
        {"C:..\\a", "C:..\\a", "C:..\\a"},
        {"a\\b/../c", "c", "a\\c"},
        {"\\\\host\\share\\x\\..\\y", "\\\\host\\share\\x\\..\\y", "\\\\host\\share\\y"},
        {"//host/share/..", "/host", "\\\\host\\share\\"},
        {"//host/share", "/host/share", "\\\\host\\share"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        std::string want = c.want;
        if (WINDOWS) {
            if (c.windows) {
                want = c.windows;
            } else {
                for (char& ch : want) ch = ch == '/' ? '\\' : ch;
            }
        }
        // StreamlinePath rewrites its argument in place, so the literal is copied to writable
        // memory. The copy has room for the path and its terminator only, so a result must not
        // outgrow its input.
        std::vector<char> buffer(c.path, c.path + std::strlen(c.path) + 1);
        StreamlinePath(buffer.data());
        EXPECT_STREQ(buffer.data(), want.c_str());
    }
    StreamlinePath(nullptr);  // nothing to fold, and no crash
}

TEST_F(FullPathTest, ResolvesAgainstTheCurrentDirectory) {
    const std::string cwd = EnterDir();
    struct Case {
        const char* name;
        int relative;
        std::string want;
    };
    // On Windows a name from the root ("/abs") takes the current drive.
    const std::string drive = WINDOWS ? cwd.substr(0, 2) : "";
    // Joining does not fold or respell anything: "../up.qn" keeps its ".." and "sub/lib.qn" its
    // "/", even on Windows. Folding is left to StreamlinePath.
    const Case CASES[] = {
        {"prog.qn", 1, cwd + SEP + "prog.qn"},
        {"sub/lib.qn", 1, cwd + SEP + "sub/lib.qn"},
        {"../up.qn", 1, cwd + SEP + "../up.qn"},
        {"/abs/prog.qn", 1, drive + "/abs/prog.qn"},
        {"/abs/prog.qn", 0, "/abs/prog.qn"},
        {"C:prog.qn", 0, "C:prog.qn"},  // not relative: taken as written
        {"C:\\abs\\prog.qn", 1, WINDOWS ? "C:\\abs\\prog.qn" : cwd + SEP + "C:\\abs\\prog.qn"},
        {"C:/abs/prog.qn", 0, "C:/abs/prog.qn"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + " relative " + std::to_string(c.relative));
        char out[QN_MAX_PATH];
        EXPECT_EQ(FullPathFromRelative(out, c.name, c.relative), 1);
        EXPECT_EQ(out, c.want);
    }
}

TEST_F(FullPathTest, RootDirectoryGetsNoDoubledSeparator) {
    // A root path already ends in a separator, so joining with another one would give "//etc".
    const std::filesystem::path root = std::filesystem::current_path().root_path();
    std::filesystem::current_path(root);
    char out[QN_MAX_PATH];
    EXPECT_EQ(FullPathFromRelative(out, "etc", 1), 1);
    EXPECT_EQ(std::string(out), root.u8string() + "etc");  // "/etc", "C:\\etc"
}

TEST_F(FullPathTest, EmptyNameOrTooSmallBufferGivesZeroAndEmptyText) {
    const std::string cwd = EnterDir();
    const std::string want = cwd + SEP + "name.qn";
    const char* absolute = WINDOWS ? "C:\\a" : "/abs";  // four bytes either way
    struct Case {
        const char* name;
        size_t outSize;
        int result;
    };
    // The sizes straddle the exact fit: want.size() + 1 leaves room for the terminator and
    // want.size() is one byte short. Likewise the four-byte absolute name fits in 5 bytes but not
    // in 4.
    const Case CASES[] = {
        {"name.qn", want.size() + 1, 1},
        {"name.qn", want.size(), 0},
        {"name.qn", 1, 0},
        {absolute, 5, 1},
        {absolute, 4, 0},
        {"", 100, 0},
        {nullptr, 100, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " in " + std::to_string(c.outSize));
        // The '#' fill also shows that the empty text on failure was written by the call and was
        // not there beforehand.
        std::vector<char> buffer(c.outSize + 16, '#');  // guard bytes after outSize
        EXPECT_EQ(FullPathFromRelative(buffer.data(), c.name, 1, c.outSize), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(buffer.data(), "");
        }
        for (size_t i = c.outSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
    }
}

TEST_F(FullPathTest, ResultLongerThanMaxPathIsRefused) {
    EnterDir();
    const std::string longName(QN_MAX_PATH, 'n');
    // Roomy enough that the buffer size should not be what causes the refusal; the QN_MAX_PATH
    // limit is.
    std::vector<char> out(2 * QN_MAX_PATH + 64, '#');
    EXPECT_EQ(FullPathFromRelative(out.data(), longName.c_str(), 1, out.size()), 0);
    EXPECT_STREQ(out.data(), "");
}

TEST_F(FullPathTest, OutMayBeTheNameBuffer) {
    const std::string cwd = EnterDir();
    // Input and output share storage here, so writing the directory prefix before the name has
    // been read would destroy the name.
    char buffer[QN_MAX_PATH] = "inc/shared.qn";
    EXPECT_EQ(FullPathFromRelative(buffer, buffer, 1), 1);
    EXPECT_EQ(std::string(buffer), cwd + SEP + "inc/shared.qn");
}

TEST_F(FullPathTest, ResolvedAndStreamlinedNameReadsTheFile) {
    WriteFile("prog.qn", "x = 1;");
    const std::string cwd = EnterDir();
    char path[QN_MAX_PATH];
    // "sub" is never created. Folding works on the text alone, so "./sub/../prog.qn" still reduces
    // to "prog.qn", whereas POSIX would fail to open the unfolded path.
    ASSERT_EQ(FullPathFromRelative(path, "./sub/../prog.qn", 1), 1);
    StreamlinePath(path);
    EXPECT_EQ(std::string(path), cwd + SEP + "prog.qn");
    char* text = LoadFileToBuffer(path, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "x = 1;");
    std::free(text);
}
