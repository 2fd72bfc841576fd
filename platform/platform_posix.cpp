// Platform layer for POSIX systems: dlopen for libraries, /proc/self/exe for
// the executable's directory, standard error for message boxes, a
// non-blocking read of the terminal for Escape and time() for the clock.
// The file system is in system_posix.cpp.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "QN_Platform.h"
#include "QN_PlatformSystem.h"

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

bool EndsWith(const std::string& text, const char* end) {
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// A library named for Windows, "NAME.dll", is this platform's "libNAME.so"
// (no second "lib" when NAME has it), so that one program text names its
// plug-ins on both platforms. Any folder part stays as written.
std::string PlatformLibraryName(const char* name) {
    std::string text = name;
    if (!EndsWith(text, ".dll")) return text;
    const size_t slash = text.rfind('/');
    const size_t stem = slash == std::string::npos ? 0 : slash + 1;
    text.resize(text.size() - 4);
    if (text.compare(stem, 3, "lib") != 0) text.insert(stem, "lib");
    return text + ".so";
}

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

// Whether the last OpenLibrary of this thread failed for want of memory.
// Plain data: the thread keeps nothing to destroy.
thread_local bool libraryLackedMemory = false;

// The loader gives its reason as text only: its message for memory it could
// not get, or the system's text for ENOMEM. Memory it could not get while
// it prepared the name comes out as a file it could not open, with no
// reason or a missing file as the reason: such a file that is there, named
// by its path, lacked memory too.
bool LackedMemory(const char* path) {
    const char* reason = dlerror();
    if (!reason) return false;
    if (std::strstr(reason, "out of memory") || std::strstr(reason, "Cannot allocate memory") ||
        std::strstr(reason, "cannot allocate memory"))
        return true;
    const char OPEN_FAILED[] = "cannot open shared object file";
    const char* failed = std::strstr(reason, OPEN_FAILED);
    if (!failed || !std::strchr(path, '/') || KindOfFile(path) != FILE_REGULAR) return false;
    const char* why = failed + sizeof OPEN_FAILED - 1;
    return *why == '\0' || std::strcmp(why, ": No such file or directory") == 0;
}

HINSTANCE OpenLibrary(const char* name) {
    libraryLackedMemory = false;
    if (!name || !*name) return nullptr;
    const std::string library = PlatformLibraryName(name);
    const std::string beside = BesideEngine(library.c_str());
    const char* path = beside.empty() ? library.c_str() : beside.c_str();
    HINSTANCE opened = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!opened) libraryLackedMemory = LackedMemory(path);
    return opened;
}

HINSTANCE OpenLibraryFile(const char* path) {
    // A path with a folder part is never searched for.
    if (!path || !std::strchr(path, '/')) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

int LibraryFileName(const char* name, char* out, size_t size) {
    if (!out || size == 0) return 0;
    const std::string library = PlatformLibraryName(name ? name : "");
    if (library.size() >= size) return 0;
    std::memcpy(out, library.c_str(), library.size() + 1);
    return 1;
}

bool LibraryLackedMemory() { return libraryLackedMemory; }

void* FindSymbol(HINSTANCE library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void CloseLibrary(HINSTANCE library) {
    if (library) dlclose(library);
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

// No system box without a desktop toolkit: standard error it is.
void SystemMessageBox(const char* text, const char* caption, unsigned style) {
    WriteToStandardError(text, caption, style);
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
