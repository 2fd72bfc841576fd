// Platform layer for Windows: LoadLibrary for libraries, the engine DLL's
// own folder for plug-ins named without one, GetModuleFileName for the
// executable's directory, standard error for message boxes unless the host
// asks for the system's box, the console's input (or the thread's keyboard
// messages in a windowed host) for Escape, and time() for the clock. Names
// are UTF-8 and go through the wide API (win32/QN_Win32Text.h). The file
// system is in system_win32.cpp.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "QN_Platform.h"
#include "QN_PlatformSystem.h"
#include "win32/QN_Win32Text.h"

namespace QN_Platform {

namespace {

void WriteToStandardError(const char* text, const char* caption, unsigned /*style*/) {
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

// The keyboard messages of the thread's queue, WM_KEYFIRST (256) to 264.
constexpr UINT FIRST_KEY_MESSAGE = 256;
constexpr UINT LAST_KEY_MESSAGE = 264;

// Takes at most one pending input event from the console on standard input,
// or, without a console, one keyboard message from the calling thread's
// queue (the windowed host's case). Either way one pending event is consumed
// whatever it is, and only Escape answers 1.
int PollForEscape() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && input && GetConsoleMode(input, &mode)) {
        DWORD pending = 0;
        if (!GetNumberOfConsoleInputEvents(input, &pending) || pending == 0) return 0;
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read != 1) return 0;
        return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                       record.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE
                   ? 1
                   : 0;
    }
    MSG message{};
    if (!PeekMessageA(&message, nullptr, FIRST_KEY_MESSAGE, LAST_KEY_MESSAGE, PM_REMOVE)) return 0;
    return message.wParam == VK_ESCAPE ? 1 : 0;
}

long long SystemTime() { return static_cast<long long>(std::time(nullptr)); }

MessageSink currentSink = &WriteToStandardError;
EscapePoll currentPoll = &PollForEscape;
Clock currentClock = &SystemTime;

// The engine's own DLL, found through an object inside it.
const char ANCHOR = 0;

bool EndsWith(const std::string& text, const char* end) {
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

size_t StemStart(const std::string& name) {
    const size_t last = name.find_last_of("/\\:");
    return last == std::string::npos ? 0 : last + 1;
}

// A library named for Linux, "libNAME.so" or "NAME.so", is this platform's
// "NAME.dll", so that one program text names its plug-ins on both
// platforms. Any folder part stays as written.
std::string PlatformLibraryName(const char* name) {
    std::string text = name;
    if (!EndsWith(text, ".so")) return text;
    text.resize(text.size() - 3);
    const size_t stem = StemStart(text);
    if (text.compare(stem, 3, "lib") == 0 && text.size() > stem + 3) text.erase(stem, 3);
    return text + ".dll";
}

// Full wide name of a module; empty when unknown.
std::wstring ModuleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD got = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (got == 0) return std::wstring();
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& file) {
    const size_t last = file.find_last_of(L"\\/");
    return last == std::wstring::npos ? std::wstring() : file.substr(0, last);
}

// name in the engine DLL's folder, when a file of that name is there;
// otherwise empty. Plug-ins named without a folder are installed beside the
// engine, which the loader's own search (the executable's folder, the
// system's, PATH) does not include when the host lives elsewhere.
std::wstring BesideEngine(const std::string& name) {
    if (StemStart(name) != 0) return std::wstring();
    HMODULE engine = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ANCHOR), &engine)) {
        return std::wstring();
    }
    const std::wstring folder = FolderOf(ModuleFileName(engine));
    if (folder.empty()) return std::wstring();
    const std::wstring path = folder + L"\\" + Widen(name.c_str());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::wstring();
    }
    return path;
}

}  // namespace

// Whether the last OpenLibrary of this thread failed for want of memory.
thread_local bool libraryLackedMemory = false;

bool LibraryLackedMemory() { return libraryLackedMemory; }

HINSTANCE OpenLibrary(const char* name) {
    libraryLackedMemory = false;
    if (!name || !*name) return nullptr;
    const std::string library = PlatformLibraryName(name);
    std::wstring path = BesideEngine(library);
    // A library loaded by full name finds the DLLs it needs (the engine's
    // among them) in its own folder first.
    const bool full = !path.empty() || IsAbsolutePath(library.c_str());
    if (path.empty()) path = Widen(library.c_str());
    if (path.empty()) return nullptr;
    // A library that cannot be loaded is a null answer, never a system
    // dialog that waits for someone to close it.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module =
        LoadLibraryExW(path.c_str(), nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (!module) {
        const DWORD error = GetLastError();
        libraryLackedMemory = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
    }
    SetThreadErrorMode(previousMode, nullptr);
    return reinterpret_cast<HINSTANCE>(module);
}

HINSTANCE OpenLibraryFile(const char* path) {
    if (!path || !IsAbsolutePath(path)) return nullptr;
    const std::wstring wide = Widen(path);
    if (wide.empty()) return nullptr;
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetThreadErrorMode(previousMode, nullptr);
    return reinterpret_cast<HINSTANCE>(module);
}

int LibraryFileName(const char* name, char* out, size_t size) {
    if (!out || size == 0) return 0;
    const std::string library = PlatformLibraryName(name ? name : "");
    if (library.size() >= size) return 0;
    std::memcpy(out, library.c_str(), library.size() + 1);
    return 1;
}

void* FindSymbol(HINSTANCE library, const char* name) {
    if (!library || !name) return nullptr;
    FARPROC symbol = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    void* address = nullptr;
    static_assert(sizeof address == sizeof symbol, "code and data addresses differ in size");
    std::memcpy(&address, &symbol, sizeof address);
    return address;
}

void CloseLibrary(HINSTANCE library) {
    if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

int ExecutableDirectory(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    const std::string folder = Narrow(FolderOf(ModuleFileName(nullptr)));
    if (folder.empty() || folder.size() + 1 > size) return 0;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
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

void SystemMessageBox(const char* text, const char* caption, unsigned style) {
    MessageBoxW(GetActiveWindow(), Widen(text ? text : "").c_str(),
                Widen(caption ? caption : "").c_str(), style);
}

EscapePoll SetEscapePoll(EscapePoll poll) {
    EscapePoll previous = currentPoll;
    currentPoll = poll ? poll : &PollForEscape;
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
