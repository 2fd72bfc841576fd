// The tests' operating-system helpers for WebAssembly under Node.js: the real
// file system through emscripten (NODERAWFS), which has no FIFOs, devices
// it can make or permissions it enforces, and no loader: every library is
// linked into the module.
#include "TestPlatform.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "QN_PlatformSystem.h"

namespace qntest {

namespace {

// The Node script that runs the test module: the test program's file.
EM_JS(char*, ScriptPath, (), {
    var path = (typeof process == "object" && process.argv.length > 1) ? process.argv[1] : "";
    if (path) path = require("path").resolve(path);
    var size = lengthBytesUTF8(path) + 1;
    var out = _malloc(size);
    stringToUTF8(path, out, size);
    return out;
});

}  // namespace

std::string MakeTempDir(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// emscripten's getpid is a constant; the engine's own id is Node's.
int ProcessId() { return static_cast<int>(QN_Platform::ProcessId()); }

std::string NullDevice() { return "/dev/null"; }

std::vector<std::string> DeviceNames() { return {"/dev/null"}; }

std::string MakePipe(const std::string& /*path*/) { return std::string(); }

bool HasFifos() { return false; }

bool WriteToPipeOnceOpened(const std::string&, const std::string&, const std::string&) {
    return false;
}

// Whether a file without read permission is refused here depends on
// emscripten's file system layer and on Node's user: the tests of it skip.
bool MakeUnreadable(const std::string& /*path*/) { return false; }

bool MakeFullDisk(const std::string& /*path*/) { return false; }

// Linked libraries are always there, and never loaded by path.
bool IsLibraryLoaded(const std::string& /*path*/) { return false; }

void ReleaseLibrary(const std::string& /*path*/) {}

std::string ExecutablePath() {
    char* path = ScriptPath();
    std::string text = path ? path : "";
    std::free(path);
    return text;
}

void SetEnvironment(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

}  // namespace qntest
