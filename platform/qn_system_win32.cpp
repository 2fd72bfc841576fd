// The qn command's system layer for Windows: _isatty, a private folder
// under the temporary folder, and a console control handler for Ctrl-C
// (as SIGINT) and Ctrl-Break, closing and shutdown (as SIGTERM). The handler
// runs on a thread of its own, so it does what the POSIX watchdog does: it
// sets the flags, waits the grace time, and ends a script that has not
// stopped.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "QnSystem.h"

namespace qn_sys {

namespace {

// How long a script has to stop after a signal before the process ends.
constexpr auto GRACE = std::chrono::milliseconds(500);

std::atomic<int> pendingSignal{0};
std::atomic<std::atomic<bool>*> interruptTarget{nullptr};
std::atomic<bool> promptWaiting{false};
Cleanup exitCleanup = nullptr;

std::atomic<bool> keepSession{false};

[[noreturn]] void ForceExit(int signal) {
    if (exitCleanup) exitCleanup();
    std::fflush(stdout);
    std::fflush(stderr);
    EndBySignal(signal);
}

// True when another signal arrived within the grace time.
bool AnotherWithinGrace(int count) {
    static std::atomic<int> signals{0};
    signals.fetch_add(count);
    const int seen = signals.load();
    const auto deadline = std::chrono::steady_clock::now() + GRACE;
    while (std::chrono::steady_clock::now() < deadline) {
        if (signals.load() != seen) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

BOOL WINAPI OnControl(DWORD event) {
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    pendingSignal.compare_exchange_strong(none, signal);
    if (std::atomic<bool>* flag = interruptTarget.load()) flag->store(true);
    if (promptWaiting.load()) return TRUE;                    // the prompt only cancels its line
    if (signal == SIGINT && keepSession.load()) return TRUE;  // the session goes on
    AnotherWithinGrace(1);
    const int pending = pendingSignal.load();
    if (!promptWaiting.load() && pending != 0) ForceExit(pending);
    return TRUE;
}

}  // namespace

bool IsTerminal(FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }

std::string RuntimeDirectory() {
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::string(".") : temporary.u8string();
}

// The folder is the user's own: the temporary folder under the user's
// profile already keeps other users out.
std::string MakePrivateDirectory(const std::string& parent, const char* prefix,
                                 std::string& error) {
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        const std::filesystem::path path =
            std::filesystem::u8path(parent) /
            (std::string(prefix) + std::to_string(GetCurrentProcessId()) + "_" +
             std::to_string(random() % 1000000));
        std::error_code failure;
        if (std::filesystem::create_directory(path, failure)) return path.u8string();
        if (failure) {
            error = failure.message();
            return "";
        }
    }
    error = "no free name";
    return "";
}

// A folder in use cannot be removed on Windows, and one that a killed qn
// left has no lock to tell it by: they are left alone.
void RemoveStaleDirectories(const std::string&, const char*) {}

bool IsTerminalPath(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool terminal = _isatty(_fileno(file)) != 0;
    std::fclose(file);
    return terminal;
}

std::string LastErrorText() { return std::strerror(errno); }

void WatchInterrupts(Cleanup cleanup) {
    static bool started = false;
    if (started) return;
    started = true;
    exitCleanup = cleanup;
    SetConsoleCtrlHandler(&OnControl, TRUE);
}

void SetInterruptTarget(std::atomic<bool>* flag) {
    interruptTarget.store(flag);
    if (flag && pendingSignal.load() != 0) flag->store(true);
}

int PendingSignal() { return pendingSignal.load(); }

int InterruptStatus() {
    const int signal = pendingSignal.load();
    return signal ? 128 + signal : 0;
}

bool EndRequested() {
    const int signal = pendingSignal.load();
    return signal != 0 && signal != SIGINT;
}

void KeepSession(bool keep) { keepSession.store(keep); }

// Windows has no ending by a signal: the status says which it was.
void EndBySignal(int signal) { _exit(128 + signal); }

// A pipe whose reader went away is a failed write on Windows, not a signal.
bool ReaderGone() { return false; }

void ClearInterrupt() { pendingSignal.store(0); }

// A console is waited on; a pipe is asked how much it holds; a file (or
// anything else) always has input, or its end, at once.
bool WaitForInput() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        if (pendingSignal.load() != 0) return false;
        DWORD mode = 0;
        if (GetConsoleMode(input, &mode)) {
            if (WaitForSingleObject(input, 100) == WAIT_OBJECT_0) return true;
            continue;
        }
        if (GetFileType(input) != FILE_TYPE_PIPE) return true;
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;  // a closed pipe reads as the end
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void SetPromptWaiting(bool waiting) { promptWaiting.store(waiting); }

}  // namespace qn_sys
