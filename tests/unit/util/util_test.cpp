// Tests for QN_util's helpers: string duplication, whole-file reading, and the
// path resolution the preprocessor relies on to give every file one identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QN_util.h"

namespace {

// A fresh temporary directory, removed (with the files the test names) on exit;
// the current directory is restored too, since FullPathFromRelative reads it.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[QN_MAX_PATH];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
        char pattern[] = "/tmp/qn_util_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        for (const std::string& file : files) std::remove(file.c_str());
        rmdir(dir.c_str());
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!file) return path;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        files.push_back(path);
        return path;
    }
    // The directory as getcwd names it once we stand in it.
    std::string EnterDir() {
        EXPECT_EQ(chdir(dir.c_str()), 0);
        char cwd[QN_MAX_PATH];
        EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
        return cwd;
    }

    std::string savedCwd;
    std::string dir;
    std::vector<std::string> files;
};

using LoadFileTest = TempDirTest;
using FullPathTest = TempDirTest;

}  // namespace

TEST(StrDupTest, CopiesTextAndPassesNullOn) {
    const char* text = "with \xff byte";
    char* copy = QN_StrDup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    std::free(copy);
    char* empty = QN_StrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    EXPECT_EQ(QN_StrDup(nullptr), nullptr);
}

TEST_F(LoadFileTest, ReadsTheWholeFileWithEmbeddedBytes) {
    std::string bytes("line 1\r\nline\0two\n\xff\xfe end", 23);
    bytes += std::string(100000, 'x');  // longer than any single stdio buffer
    const std::string path = WriteFile("data.bin", bytes);
    char* buffer = LoadFileToBuffer(path.c_str(), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(buffer[bytes.size()], '\0');
    std::free(buffer);
}

TEST_F(LoadFileTest, EmptyFileGivesEmptyText) {
    const std::string path = WriteFile("empty.qn", "");
    char* buffer = LoadFileToBuffer(path.c_str(), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    std::free(buffer);
}

TEST_F(LoadFileTest, UnreadablePathsGiveNull) {
    const std::string missing = dir + "/missing.qn";
    const std::string throughFile = WriteFile("plain.txt", "x") + "/inner";
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // no writer: opening it would block
    files.push_back(pipe);
    const char* PATHS[] = {missing.c_str(), dir.c_str(), "/", throughFile.c_str(),
                           pipe.c_str(),    "/dev/zero", "",  nullptr};
    for (const char* path : PATHS) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(LoadFileToBuffer(path, 0), nullptr);
    }
}

TEST_F(LoadFileTest, FileWithoutReadPermissionGivesNull) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string path = WriteFile("secret.qn", "hidden");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(LoadFileToBuffer(path.c_str(), 0), nullptr);
}

TEST(StreamlinePathTest, FoldsComponents) {
    struct Case {
        const char* path;
        const char* want;
    };
    const Case CASES[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b/.", "/a/b"},
        {"/a//b///c", "/a/b/c"},
        {"//a", "/a"},
        {"/a/b/", "/a/b"},
        {"/", "/"},
        {"//", "/"},
        {"/.", "/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"/a/b/../../../../c", "/c"},
        {"/a/b/c/../../d/./e/..", "/a/d"},
        {"/a/.../b", "/a/.../b"},  // "..." and "..b" are names
        {"/a/..b/.c", "/a/..b/.c"},
        {"a/b/../c", "a/c"},
        {"./a", "a"},
        {"a/..", "."},
        {".", "."},
        {"./", "."},
        {"..", ".."},
        {"../a", "../a"},
        {"a/../..", ".."},
        {"../../a/../b/", "../../b"},
        {"a//./b/", "a/b"},
        {"", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.path);
        std::vector<char> buffer(c.path, c.path + std::strlen(c.path) + 1);
        StreamlinePath(buffer.data());
        EXPECT_STREQ(buffer.data(), c.want);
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
    const Case CASES[] = {
        {"prog.qn", 1, cwd + "/prog.qn"},
        {"sub/lib.qn", 1, cwd + "/sub/lib.qn"},
        {"../up.qn", 1, cwd + "/../up.qn"},
        {"/abs/prog.qn", 1, "/abs/prog.qn"},
        {"/abs/prog.qn", 0, "/abs/prog.qn"},
        {"C:prog.qn", 0, "C:prog.qn"},  // not relative: taken as written
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + " relative " + std::to_string(c.relative));
        char out[QN_MAX_PATH];
        EXPECT_EQ(FullPathFromRelative(out, c.name, c.relative), 1);
        EXPECT_EQ(out, c.want);
    }
}

TEST_F(FullPathTest, RootDirectoryGetsNoDoubledSeparator) {
    ASSERT_EQ(chdir("/"), 0);
    char out[QN_MAX_PATH];
    EXPECT_EQ(FullPathFromRelative(out, "etc", 1), 1);
    EXPECT_STREQ(out, "/etc");
}

TEST_F(FullPathTest, EmptyNameOrTooSmallBufferGivesZeroAndEmptyText) {
    const std::string cwd = EnterDir();
    const std::string want = cwd + "/name.qn";
    struct Case {
        const char* name;
        size_t outSize;
        int result;
    };
    const Case CASES[] = {
        {"name.qn", want.size() + 1, 1},
        {"name.qn", want.size(), 0},
        {"name.qn", 1, 0},
        {"/abs", 5, 1},
        {"/abs", 4, 0},
        {"", 100, 0},
        {nullptr, 100, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " in " + std::to_string(c.outSize));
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
    std::vector<char> out(2 * QN_MAX_PATH + 64, '#');
    EXPECT_EQ(FullPathFromRelative(out.data(), longName.c_str(), 1, out.size()), 0);
    EXPECT_STREQ(out.data(), "");
}

TEST_F(FullPathTest, OutMayBeTheNameBuffer) {
    const std::string cwd = EnterDir();
    char buffer[QN_MAX_PATH] = "inc/shared.qn";
    EXPECT_EQ(FullPathFromRelative(buffer, buffer, 1), 1);
    EXPECT_EQ(std::string(buffer), cwd + "/inc/shared.qn");
}

TEST_F(FullPathTest, ResolvedAndStreamlinedNameReadsTheFile) {
    WriteFile("prog.qn", "x = 1;");
    const std::string cwd = EnterDir();
    char path[QN_MAX_PATH];
    ASSERT_EQ(FullPathFromRelative(path, "./sub/../prog.qn", 1), 1);
    StreamlinePath(path);
    EXPECT_EQ(std::string(path), cwd + "/prog.qn");
    char* text = LoadFileToBuffer(path, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "x = 1;");
    std::free(text);
}
