// Platform layer for POSIX systems: dlopen for libraries, /proc/self/exe for
// the executable's directory, open_memstream and rename for the working
// files, a non-blocking open and fstat for program files, standard error
// for message boxes, a non-blocking read of the terminal for Escape and
// time() for the clock.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "QN_Platform.h"

namespace QN_Platform {

namespace {

void WriteToStandardError(const char* text, const char* caption, unsigned /*style*/) {
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

// Reads at most one byte that is already waiting on a terminal stdin.
int PollTerminalForEscape() {
    if (!isatty(STDIN_FILENO)) return 0;
    pollfd request{STDIN_FILENO, POLLIN, 0};
    if (poll(&request, 1, 0) <= 0 || !(request.revents & POLLIN)) return 0;
    unsigned char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) != 1) return 0;
    return byte == 27 ? 1 : 0;
}

// The engine's own library file, found through an object inside it.
const char ANCHOR = 0;

// name in the engine library's folder, when a file of that name is there;
// otherwise "". Plug-ins named without a path are installed beside the
// engine, and the loader's own search cannot be relied on to look there:
// the run path it consults is the calling object's, and a sanitizer's
// interceptor becomes that caller.
std::string BesideEngine(const char* name) {
    Dl_info info;
    if (std::strchr(name, '/') || !dladdr(&ANCHOR, &info) || !info.dli_fname) return {};
    const char* slash = std::strrchr(info.dli_fname, '/');
    if (!slash) return {};
    std::string path(info.dli_fname, static_cast<size_t>(slash - info.dli_fname) + 1);
    path += name;
    return access(path.c_str(), F_OK) == 0 ? path : std::string();
}

long long SystemTime() { return static_cast<long long>(std::time(nullptr)); }

MessageSink currentSink = &WriteToStandardError;
EscapePoll currentPoll = &PollTerminalForEscape;
Clock currentClock = &SystemTime;

}  // namespace

HINSTANCE OpenLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    const std::string beside = BesideEngine(name);
    return dlopen(beside.empty() ? name : beside.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(HINSTANCE library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void CloseLibrary(HINSTANCE library) {
    if (library) dlclose(library);
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

FILE* OpenMemoryStream(char** text, size_t* size) {
    if (!text || !size) return nullptr;
    *text = nullptr;
    *size = 0;
    return open_memstream(text, size);
}

// rename() replaces the target atomically on POSIX file systems.
int ReplaceFile(const char* from, const char* to) {
    if (!from || !to) return 0;
    return std::rename(from, to) == 0 ? 1 : 0;
}

// Opened without waiting (O_NONBLOCK), so that a pipe with no writer does
// not block; the file is looked at through the descriptor itself, so what
// is read is what was checked.
FILE* OpenRegularFile(const char* name, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    if (!name) {
        *error = ENOENT;
        return nullptr;
    }
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = fstat(descriptor, &info) != 0 ? errno : NOT_REGULAR;
        close(descriptor);
        return nullptr;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(descriptor, "rb");
    if (!file) {
        *error = errno;
        close(descriptor);
    }
    return file;
}

const char* ErrorText(int error) {
    if (error == NOT_REGULAR) return "not a regular file";
    thread_local char text[128];
    // The GNU strerror_r gives its text, which need not be in text.
    return strerror_r(error, text, sizeof text);
}

long ReadLine(FILE* file, char** buffer, size_t* capacity) {
    if (!file || !buffer || !capacity) return -1;
    const ssize_t length = getline(buffer, capacity, file);
    return length < 0 ? -1 : static_cast<long>(length);
}

int ExecutableDirectory(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path - 1) return 0;
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash) return 0;
    size_t dirLength = static_cast<size_t>(slash - path);
    if (dirLength + 1 > size) return 0;
    std::memcpy(out, path, dirLength);
    out[dirLength] = '\0';
    return 1;
}

MessageSink SetMessageSink(MessageSink sink) {
    MessageSink previous = currentSink;
    currentSink = sink ? sink : &WriteToStandardError;
    return previous;
}

void ShowMessage(const char* text, const char* caption, unsigned style) {
    currentSink(text, caption, style);
}

EscapePoll SetEscapePoll(EscapePoll poll) {
    EscapePoll previous = currentPoll;
    currentPoll = poll ? poll : &PollTerminalForEscape;
    return previous;
}

int EscapePressed() { return currentPoll(); }

Clock SetClock(Clock clock) {
    Clock previous = currentClock;
    currentClock = clock ? clock : &SystemTime;
    return previous;
}

long long CurrentTime() { return currentClock(); }

}  // namespace QN_Platform
