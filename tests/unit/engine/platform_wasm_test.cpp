// The WebAssembly platform layer: the libraries linked into the engine and
// found by file name, the interrupt poll that reads the JavaScript host's
// flag, and the executable's directory under Node.js. Built on every
// platform, run on WebAssembly only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "QN_StdBlocks.h"
#include "QN_Variable.h"
#include "TestPlatform.h"
#include "TokenInfo.h"
#include "qnscript.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

namespace {

// The host's side of the interrupt: no array (-1), a cleared one (0), a
// request in it (1).
EM_JS(void, SetHostFlag, (int state), {
    if (state < 0) {
        delete Module["qnInterrupt"];
        return;
    }
    if (!Module["qnInterrupt"]) Module["qnInterrupt"] = new Int32Array(new SharedArrayBuffer(4));
    Atomics.store(Module["qnInterrupt"], 0, state);
});

EM_JS(int, HostFlag, (), { return Atomics.load(Module["qnInterrupt"], 0); });

// The math library is linked in under "libqnmath.so": every spelling that
// names it on Linux or Windows, in any folder, finds the one table entry.
TEST(WasmPlatform, TheLinkedMathLibraryIsFoundByEitherPlatformsName) {
    const HINSTANCE math = QN_Platform::OpenLibrary("libqnmath.so");
    ASSERT_NE(math, nullptr);
    for (const char* name :
         {"qnmath.dll", "libqnmath.dll", "/some/folder/libqnmath.so", "C:\\plugins\\qnmath.dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QN_Platform::OpenLibrary(name), math);
    }
    for (const char* name : {"libqnmath", "qnmath.so", "libqnmath.so.1", "libtest_block.so"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QN_Platform::OpenLibrary(name), nullptr);
    }
    QN_Platform::CloseLibrary(math);  // stays: the next open finds it again
    EXPECT_EQ(QN_Platform::OpenLibrary("libqnmath.so"), math);
}

// Its entry points come back under their own names and compute.
TEST(WasmPlatform, TheLinkedLibrarysEntryPointsWork) {
    const HINSTANCE math = QN_Platform::OpenLibrary("libqnmath.so");
    ASSERT_NE(math, nullptr);
    using Count = int (*)();
    using Info = int (*)(int, char*, int*);
    using Call = int (*)(int, QN_Variable*, int, QN_Variable*);
    auto count = reinterpret_cast<Count>(QN_Platform::FindSymbol(math, "GetNumOfFunctions"));
    auto info = reinterpret_cast<Info>(QN_Platform::FindSymbol(math, "GetFunctionInfo"));
    auto call = reinterpret_cast<Call>(QN_Platform::FindSymbol(math, "QN_CallFunction"));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(QN_Platform::FindSymbol(math, "CreateBlock"), nullptr);
    EXPECT_EQ(QN_Platform::FindSymbol(math, ""), nullptr);
    EXPECT_EQ(QN_Platform::FindSymbol(math, nullptr), nullptr);
    EXPECT_EQ(count(), 7);
    int sqrtIndex = -1;
    for (int i = 0; i < count(); ++i) {
        char name[100] = {};
        int types[8] = {};
        EXPECT_EQ(info(i, name, types), TOKEN_NUMBER);
        if (std::strcmp(name, "sqrt") == 0) sqrtIndex = i;
    }
    ASSERT_GE(sqrtIndex, 0);
    QN_Variable argument, result;
    argument.type = VAR_NUMBER;
    argument.numValue = 2.25;
    ASSERT_EQ(call(sqrtIndex, &argument, 1, &result), 1);
    EXPECT_EQ(result.type, VAR_NUMBER);
    EXPECT_EQ(result.numValue, 1.5);
}

// The default poll takes the host's request once and clears it; without
// the host's array it never reports one.
TEST(WasmPlatform, TheInterruptPollTakesTheHostsFlagOnce) {
    SetHostFlag(-1);
    EXPECT_EQ(QN_Platform::EscapePressed(), 0);
    SetHostFlag(0);
    EXPECT_EQ(QN_Platform::EscapePressed(), 0);
    SetHostFlag(1);
    EXPECT_EQ(QN_Platform::EscapePressed(), 1);
    EXPECT_EQ(QN_Platform::EscapePressed(), 0);
    EXPECT_EQ(HostFlag(), 0);
    SetHostFlag(-1);
}

// Under Node.js the executable is the test's script, in the build's bin/.
TEST(WasmPlatform, TheExecutableDirectoryIsTheScriptsFolder) {
    char directory[4096];
    ASSERT_EQ(QN_Platform::ExecutableDirectory(directory, sizeof directory), 1);
    EXPECT_EQ(std::filesystem::path(qntest::ExecutablePath()).parent_path().string(), directory);
    char tiny[2] = {'x', 'x'};
    EXPECT_EQ(QN_Platform::ExecutableDirectory(tiny, sizeof tiny), 0);
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_EQ(QN_Platform::ExecutableDirectory(nullptr, 10), 0);
}

}  // namespace
#endif
