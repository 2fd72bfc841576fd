// The qn command's system layer for POSIX systems: isatty, mkdtemp, and
// SIGINT/SIGTERM handlers that only set flags and wake a watchdog thread,
// which ends a script that does not stop in time (a handler may do almost
// nothing else safely; the thread may flush and exit).
#include <errno.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "QnSystem.h"

namespace qn_sys {

namespace {

// How long a script has to stop after a signal before the process ends.
constexpr long GRACE_NANOSECONDS = 500L * 1000 * 1000;

std::atomic<int> pendingSignal{0};
std::atomic<std::atomic<bool>*> interruptTarget{nullptr};
std::atomic<bool> promptWaiting{false};
Cleanup exitCleanup = nullptr;
sem_t wake;

void OnSignal(int signal) {
    const int saved = errno;
    int none = 0;
    pendingSignal.compare_exchange_strong(none, signal);
    if (std::atomic<bool>* flag = interruptTarget.load()) flag->store(true);
    sem_post(&wake);
    errno = saved;
}

// With SA_RESTART a read or write that the signal interrupts goes on, so a
// running script loses no output; the prompt's read must end instead.
void InstallHandlers(bool restart) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Flushes stream unless another thread holds it for longer than a moment
// (a write blocked on a full pipe): the exit must not hang on it.
void FlushQuickly(FILE* stream) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (ftrylockfile(stream) == 0) {
            std::fflush(stream);
            funlockfile(stream);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

[[noreturn]] void ForceExit(int signal) {
    if (exitCleanup) exitCleanup();
    FlushQuickly(stdout);
    FlushQuickly(stderr);
    _exit(128 + signal);
}

void WaitForSignal() {
    while (sem_wait(&wake) != 0) {
    }
}

// True when another signal arrived within the grace time.
bool WaitForAnother() {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += GRACE_NANOSECONDS;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int result;
    while ((result = sem_timedwait(&wake, &deadline)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

void Watchdog() {
    for (;;) {
        WaitForSignal();
        if (promptWaiting.load() || pendingSignal.load() == 0) continue;
        WaitForAnother();
        const int signal = pendingSignal.load();
        if (promptWaiting.load() || signal == 0) continue;
        ForceExit(signal);
    }
}

}  // namespace

bool IsTerminal(FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

std::string RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime && *runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        access(runtime, W_OK | X_OK) == 0)
        return runtime;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : temporary.string();
}

std::string MakePrivateDirectory(const std::string& parent, const char* prefix,
                                 std::string& error) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        error = LastErrorText();
        return "";
    }
    return buffer.data();
}

std::string LastErrorText() { return std::strerror(errno); }

void WatchInterrupts(Cleanup cleanup) {
    static bool started = false;
    if (started) return;
    started = true;
    exitCleanup = cleanup;
    sem_init(&wake, 0, 0);
    // The watchdog never takes the signals itself, so that they interrupt
    // the main thread's reads.
    sigset_t signals, previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    std::thread(&Watchdog).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    InstallHandlers(true);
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

bool EndRequested() { return pendingSignal.load() == SIGTERM; }

void ClearInterrupt() { pendingSignal.store(0); }

bool WaitForInput() {
    for (;;) {
        if (pendingSignal.load() != 0) return false;
        pollfd request{STDIN_FILENO, POLLIN, 0};
        if (poll(&request, 1, 100) > 0) return true;
    }
}

void SetPromptWaiting(bool waiting) {
    promptWaiting.store(waiting);
    InstallHandlers(!waiting);
}

}  // namespace qn_sys
