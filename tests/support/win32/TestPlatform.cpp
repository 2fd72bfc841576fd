// The tests' operating-system helpers for Windows.
#include "TestPlatform.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace qntest {

namespace {

HMODULE LoadedModule(const std::string& path) {
    // The library the engine loaded, under the name the engine gave it.
    std::string name = path;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
        name.resize(name.size() - 3);
        const size_t stem = name.find_last_of("/\\") + 1;
        if (name.compare(stem, 3, "lib") == 0) name.erase(stem, 3);
        name += ".dll";
    }
    std::error_code error;
    const auto full = std::filesystem::absolute(std::filesystem::u8path(name), error);
    return GetModuleHandleW(full.lexically_normal().make_preferred().wstring().c_str());
}

}  // namespace

std::string MakeTempDir(const std::string& stem) {
    std::random_device random;
    for (int tries = 0; tries < 100; tries++) {
        const auto path =
            std::filesystem::temp_directory_path() / (stem + std::to_string(GetCurrentProcessId()) +
                                                      "_" + std::to_string(random() % 1000000));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path.u8string();
    }
    return std::string();
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::string NullDevice() { return "NUL"; }

std::vector<std::string> DeviceNames() { return {"NUL", "CON"}; }

// The server end stays open for the life of the process, unconnected: a
// reader that opened the pipe would wait for a writer that never comes.
std::string MakePipe(const std::string& /*path*/) {
    static int count = 0;
    const std::string name = "\\\\.\\pipe\\qn_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                             std::to_string(count++);
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr);
    return pipe == INVALID_HANDLE_VALUE ? std::string() : name;
}

bool HasFifos() { return false; }

bool WriteToPipeOnceOpened(const std::string&, const std::string&, const std::string&) {
    return false;  // no FIFOs: HasFifos says so first
}

bool MakeUnreadable(const std::string& /*path*/) { return false; }

bool MakeFullDisk(const std::string& /*path*/) { return false; }

bool IsLibraryLoaded(const std::string& path) { return LoadedModule(path) != nullptr; }

void ReleaseLibrary(const std::string& path) {
    if (HMODULE module = LoadedModule(path)) FreeLibrary(module);
}

std::string ExecutablePath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD got = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::filesystem::path(std::wstring(path, got)).u8string();
}

void SetEnvironment(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

}  // namespace qntest
