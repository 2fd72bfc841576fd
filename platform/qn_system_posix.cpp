// The qn command's system layer for POSIX systems: isatty, mkdtemp with a
// lock file, and handlers for the signals that end a process, which only
// set flags and wake a watchdog thread; the thread ends a script that does
// not stop in time (a handler may do almost nothing else safely; the thread
// may flush and exit).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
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
std::atomic<bool> keepSession{false};
Cleanup exitCleanup = nullptr;
sem_t wake;
pthread_t mainThread;

// Every signal whose default action ends the process.
const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,
                              SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
// Those that qn handles: the ones its parent did not ignore.
int watched[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];
int watchedCount = 0;

// Sent by the watchdog to the main thread at the prompt, to end a read that
// a Ctrl-C should interrupt; its handler does nothing and never restarts.
int WakeSignal() { return SIGRTMIN + 1; }

void OnWake(int) {}

// The first signal is kept, except that one asking the process to end
// replaces a Ctrl-C: at the prompt a Ctrl-C is forgotten, a SIGTERM is not.
void OnSignal(int signal) {
    const int saved = errno;
    int seen = pendingSignal.load();
    while ((seen == 0 || (seen == SIGINT && signal != SIGINT)) &&
           !pendingSignal.compare_exchange_weak(seen, signal)) {
    }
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
    for (int i = 0; i < watchedCount; ++i) sigaction(watched[i], &action, nullptr);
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
    EndBySignal(signal);
}

// The watchdog also sweeps the directories of dead qn processes, once,
// while the main thread loads: a large temporary directory takes a while to
// list, and the watchdog has nothing else to do. The job is one more post
// on the semaphore, told from a signal's by this count.
std::atomic<int> jobPosts{0};
bool watchdogRunning = false;
std::string sweepParent;
const char* sweepPrefix = nullptr;

void RemoveStale(const std::string& parent, const char* prefix);

// Runs the job if the post just taken was its own.
bool TookJob() {
    int posts = jobPosts.load();
    while (posts > 0) {
        if (jobPosts.compare_exchange_weak(posts, posts - 1)) {
            RemoveStale(sweepParent, sweepPrefix);
            return true;
        }
    }
    return false;
}

void WaitForSignal() {
    for (;;) {
        while (sem_wait(&wake) != 0) {
        }
        if (!TookJob()) return;
    }
}

// True when another signal arrived within nanoseconds.
bool WaitForAnother(long nanoseconds = GRACE_NANOSECONDS) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += nanoseconds;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        int result;
        while ((result = sem_timedwait(&wake, &deadline)) != 0 && errno == EINTR) {
        }
        if (result != 0) return false;
        if (!TookJob()) return true;
    }
}

// A signal stays pending until the main thread takes it. The prompt takes
// one within a tenth of a second (WaitForInput). Elsewhere a script has the
// grace time to stop; then the process ends, except that at the prompt (KeepSession) a
// Ctrl-C never ends it: a script still running then is blocked (in
// readline(), say), and the wake signal ends that wait, which lets the stop
// flag take effect. The wake is sent again for as long as the signal stays
// pending, since the main thread may have been on its way into the read.
void Watchdog() {
    for (;;) {
        WaitForSignal();
        while (pendingSignal.load() != 0 && !promptWaiting.load()) {
            const bool another = WaitForAnother();
            const int signal = pendingSignal.load();
            if (signal == 0 || promptWaiting.load()) continue;
            if (signal != SIGINT || !keepSession.load()) ForceExit(signal);
            // Only after a whole grace time from the last Ctrl-C: a script
            // that stops at once must not have its report's write cut short.
            if (!another) pthread_kill(mainThread, WakeSignal());
        }
    }
}

// A name MakePrivateDirectory makes: prefix and six letters or digits.
bool IsPrivateName(const char* name, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0 || std::strlen(name) != length + 6) return false;
    for (const char* p = name + length; *p; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// True when the lock in directory (a descriptor of it) exists and no
// process holds it; the lock is then held on lockFd until it is closed.
bool Abandoned(int directory, int& lockFd) {
    lockFd = openat(directory, "lock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (lockFd < 0) return false;
    struct stat info;
    if (fstat(lockFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid())
        return false;
    return flock(lockFd, LOCK_EX | LOCK_NB) == 0;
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
    // The lock is taken under another name and then renamed, so that a
    // "lock" another qn finds is always held while this process lives.
    const std::string directory = buffer.data();
    const std::string fresh = directory + "/lock.new", lock = directory + "/lock";
    const int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || rename(fresh.c_str(), lock.c_str()) != 0) {
        error = LastErrorText();
        if (fd >= 0) close(fd);
        unlink(fresh.c_str());
        rmdir(directory.c_str());
        return "";
    }
    return directory;  // fd stays open, and locked, until the process ends
}

namespace {

// The lock goes last: a removal cut short (the process ends) leaves a
// directory that the next qn still knows as stale. remove_all removes links
// inside, never what they point to.
void RemoveHoldingTheLock(const std::string& directory) {
    std::error_code error;
    for (std::filesystem::directory_iterator i(directory, error), end; !error && i != end;
         i.increment(error)) {
        if (i->path().filename() == "lock") continue;
        std::error_code ignored;
        std::filesystem::remove_all(i->path(), ignored);
    }
    std::filesystem::remove(directory + "/lock", error);
    std::filesystem::remove(directory, error);
}

void RemoveStale(const std::string& parent, const char* prefix);

}  // namespace

void RemoveStaleDirectories(const std::string& parent, const char* prefix) {
    static bool handed = false;
    if (watchdogRunning && !handed) {
        handed = true;
        sweepParent = parent;
        sweepPrefix = prefix;
        jobPosts.fetch_add(1);
        sem_post(&wake);  // publishes the job to the watchdog
        return;
    }
    RemoveStale(parent, prefix);
}

namespace {

void RemoveStale(const std::string& parent, const char* prefix) {
    DIR* listing = opendir(parent.c_str());
    if (!listing) return;
    const int parentFd = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        if (!IsPrivateName(entry->d_name, prefix)) continue;
        const int directory =
            openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directory < 0) continue;
        struct stat info;
        int lockFd = -1;
        const bool stale = fstat(directory, &info) == 0 && S_ISDIR(info.st_mode) &&
                           info.st_uid == getuid() && (info.st_mode & 077) == 0 &&
                           Abandoned(directory, lockFd);
        close(directory);
        if (stale) RemoveHoldingTheLock(parent + "/" + entry->d_name);
        if (lockFd >= 0) close(lockFd);
    }
    closedir(listing);
}

}  // namespace

bool IsTerminalPath(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = isatty(fd) == 1;
    close(fd);
    return terminal;
}

std::string LastErrorText() { return std::strerror(errno); }

void WatchInterrupts(Cleanup cleanup) {
    static bool started = false;
    if (started) return;
    started = true;
    exitCleanup = cleanup;
    mainThread = pthread_self();
    sem_init(&wake, 0, 0);
    for (int signal : ENDING_SIGNALS) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        watched[watchedCount++] = signal;
    }
    struct sigaction wakeAction;
    std::memset(&wakeAction, 0, sizeof wakeAction);
    wakeAction.sa_handler = &OnWake;
    sigemptyset(&wakeAction.sa_mask);
    sigaction(WakeSignal(), &wakeAction, nullptr);
    // The watchdog never takes the signals itself, so that they interrupt
    // the main thread's reads.
    sigset_t signals, previous;
    sigemptyset(&signals);
    for (int i = 0; i < watchedCount; ++i) sigaddset(&signals, watched[i]);
    sigaddset(&signals, WakeSignal());
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    std::thread(&Watchdog).detach();
    watchdogRunning = true;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    InstallHandlers(true);
}

void KeepSession(bool keep) { keepSession.store(keep); }

void EndBySignal(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A signal whose default is not to end the process (none of those qn
    // watches) still ends it.
    _exit(128 + signal);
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

bool ReaderGone() { return pendingSignal.load() == SIGPIPE; }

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
