// The tests' operating-system helpers for POSIX systems.
#include "TestPlatform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qntest {

// Wraps POSIX calls so that a failed mkdtemp, mkfifo, chmod or symlink comes back as "" or false.
// The functions keep no state between calls. MakePipe creates the FIFO that WriteToPipeOnceOpened
// later fills, once a reader has opened it. The two library helpers ask the loader without loading
// anything, and both must give back the reference that asking takes.
std::string MakeTempDir(const std::string& stem) {
    // mkdtemp needs the six trailing X characters and overwrites them in place, hence the writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

int ProcessId() { return static_cast<int>(getpid()); }

std::string NullDevice() { return "/dev/null"; }

std::vector<std::string> DeviceNames() { return {"/dev/zero"}; }

std::string MakePipe(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

bool HasFifos() { return true; }

bool WriteToPipeOnceOpened(const std::string& pipe, const std::string& removeFirst,
                           const std::string& text) {
    int out = -1;
    // 500 tries with 10 ms between them make up the 5 s limit.
    for (int tries = 0; out < 0 && tries < 500; tries++) {
        out = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader opens
        if (out < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (out < 0) return false;
    // The reader already has the pipe open but no text yet, so the file is gone before the reader
    // can receive any.
    std::remove(removeFirst.c_str());
    // The descriptor is still non-blocking, so a short or refused write counts as failure.
    const bool written = write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(out);
    return written;
}

bool MakeUnreadable(const std::string& path) {
    // The root test comes first, so for root the file's mode stays as it was.
    return geteuid() != 0 && chmod(path.c_str(), 0) == 0;
}

bool MakeFullDisk(const std::string& path) { return symlink("/dev/full", path.c_str()) == 0; }

bool IsLibraryLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful RTLD_NOLOAD query adds a reference, which would keep the library loaded if it
    // were not closed.
    if (handle) dlclose(handle);
    return handle != nullptr;
}

void ReleaseLibrary(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return;
    dlclose(handle);  // the reference just taken
    dlclose(handle);  // the one asked for
}

std::string ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void SetEnvironment(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

}  // namespace qntest
