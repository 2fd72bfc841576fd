// Platform layer for WebAssembly (emscripten): libraries are the ones linked
// into the module (QN_LinkedLibraries.h), found by file name; the
// executable's directory is the script's under Node, /bin in a page's
// in-memory file system; message boxes go to standard
// error; the Escape poll reads a flag the JavaScript host may share with the
// module; the clock is the calendar time that emscripten takes from the
// JavaScript Date. The file system (emscripten's in-memory one in a page,
// the real one under Node) is in system_wasm.cpp.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "QN_LinkedLibraries.h"
#include "QN_Platform.h"

namespace QN_Platform {

namespace {

void WriteToStandardError(const char* text, const char* caption, unsigned /*style*/) {
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

// The host asks a running program to stop by setting element 0 of
// Module.qnInterrupt, an Int32Array that it may share with the worker the
// module runs in (over a SharedArrayBuffer); the poll takes the request
// and clears it, as a key press is taken once. No such array: never.
EM_JS(int, TakeHostInterrupt, (), {
    var flag = Module["qnInterrupt"];
    if (!flag) return 0;
    return Atomics.exchange(flag, 0, 0) ? 1 : 0;
});

int PollHostForEscape() { return TakeHostInterrupt(); }

bool EndsWith(const std::string& text, const char* end) {
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The file name that the table knows a library by: the folder part goes (no
// library is a file here, whatever folder a program names), and a name
// written for Windows, "NAME.dll", is "libNAME.so", as on POSIX systems.
std::string LinkedName(const char* name) {
    std::string text = name;
    const size_t slash = text.find_last_of("/\\");
    if (slash != std::string::npos) text.erase(0, slash + 1);
    if (!EndsWith(text, ".dll")) return text;
    text.resize(text.size() - 4);
    if (text.compare(0, 3, "lib") != 0) text.insert(0, "lib");
    return text + ".so";
}

// The executable's directory: under Node, the folder of the script that
// loaded the module (the build's bin/, as for a native program); in a page,
// /bin of the in-memory file system, so that the default working folder
// (D/../quillgate/data) is /quillgate/data there. Its length in bytes, or
// -1 when it does not fit in size bytes with its terminating zero.
EM_JS(int, ModuleDirectory, (char* out, int size), {
    var folder = "/bin";
    if (typeof process == "object" && process.versions && process.versions.node && process.argv &&
        process.argv.length > 1) {
        var path = require("path");
        folder = path.dirname(path.resolve(process.argv[1]));
    }
    var length = lengthBytesUTF8(folder);
    if (length + 1 > size) return -1;
    stringToUTF8(folder, out, size);
    return length;
});

long long SystemTime() { return static_cast<long long>(std::time(nullptr)); }

MessageSink currentSink = &WriteToStandardError;
EscapePoll currentPoll = &PollHostForEscape;
Clock currentClock = &SystemTime;

}  // namespace

HINSTANCE OpenLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    const std::string wanted = LinkedName(name);
    for (size_t i = 0; i < LINKED_LIBRARY_COUNT; ++i) {
        const LinkedLibrary* library = LINKED_LIBRARIES[i];
        if (wanted == library->name) return const_cast<void*>(static_cast<const void*>(library));
    }
    return nullptr;
}

void* FindSymbol(HINSTANCE library, const char* name) {
    if (!library || !name) return nullptr;
    const LinkedLibrary* linked = static_cast<const LinkedLibrary*>(library);
    for (size_t i = 0; i < linked->count; ++i) {
        if (std::strcmp(linked->symbols[i].name, name) == 0) return linked->symbols[i].address;
    }
    return nullptr;
}

// A file checked by the host names a linked library by its last part.
HINSTANCE OpenLibraryFile(const char* path) {
    if (!path || !*path) return nullptr;
    const char* slash = std::strrchr(path, '/');
    return OpenLibrary(slash ? slash + 1 : path);
}

int LibraryFileName(const char* name, char* out, size_t size) {
    if (!out || size == 0) return 0;
    const std::string library = LinkedName(name ? name : "");
    if (library.size() >= size) return 0;
    std::memcpy(out, library.c_str(), library.size() + 1);
    return 1;
}

// Nothing is loaded at run time, so no load can lack memory.
bool LibraryLackedMemory() { return false; }

// A linked library stays for the life of the module.
void CloseLibrary(HINSTANCE /*library*/) {}

int ExecutableDirectory(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    const int length =
        ModuleDirectory(out, static_cast<int>(size < 0x7fffffff ? size : 0x7fffffff));
    if (length <= 0 || static_cast<size_t>(length) >= size) {
        out[0] = '\0';
        return 0;
    }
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

// A page has no modal box that a worker may show: standard error it is.
void SystemMessageBox(const char* text, const char* caption, unsigned style) {
    WriteToStandardError(text, caption, style);
}

EscapePoll SetEscapePoll(EscapePoll poll) {
    EscapePoll previous = currentPoll;
    currentPoll = poll ? poll : &PollHostForEscape;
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
