// The system for Windows: "\" and "/" both separate components; a path is
// absolute with a drive and a root ("C:\") or as a UNC name ("\\host\share",
// also "\\?\" and "\\.\"); names are UTF-8 and reach the wide API.
#include <locale.h>
#include <sys/stat.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QN_PlatformSystem.h"
#include "win32/QN_Win32Text.h"

namespace QN_Platform {

namespace {

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// End of the component that starts at from: the next separator or the end.
size_t ComponentEnd(const char* path, size_t from) {
    while (path[from] && !IsPathSeparator(path[from])) from++;
    return from;
}

std::wstring FullWidePath(const wchar_t* path) {
    DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    DWORD got = GetFullPathNameW(path, size, &full[0], nullptr);
    if (got == 0 || got >= size) return std::wstring();
    full.resize(got);
    return full;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

PathRoot RootOf(const char* path) {
    PathRoot root;
    if (!path || !*path) return root;
    if (IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // \\host\share\ (and \\?\C:\, \\.\pipe\): two components belong to the root.
        size_t host = ComponentEnd(path, 2);
        size_t share = path[host] ? ComponentEnd(path, host + 1) : host;
        root.length = path[share] ? share + 1 : share;
        root.anchored = true;
        root.spelling = "\\\\" + std::string(path + 2, host - 2);
        if (path[host]) root.spelling += "\\" + std::string(path + host + 1, share - host - 1);
        if (path[share]) root.spelling += "\\";  // the spelling is never longer than the root
        return root;
    }
    if (IsDriveLetter(path[0]) && path[1] == ':') {
        const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        root.anchored = IsPathSeparator(path[2]);
        root.length = root.anchored ? 3 : 2;
        root.spelling = std::string(1, drive) + (root.anchored ? ":\\" : ":");
        return root;
    }
    if (IsPathSeparator(path[0])) {  // the root of the current drive
        root.length = 1;
        root.anchored = true;
        root.spelling = "\\";
    }
    return root;
}

bool IsAbsolutePath(const char* path) {
    if (!path) return false;
    if (IsPathSeparator(path[0]) && IsPathSeparator(path[1])) return true;
    return IsDriveLetter(path[0]) && path[1] == ':' && IsPathSeparator(path[2]);
}

// Like the POSIX edition, this joins rather than folds ("." and ".." stay
// for StreamlinePath): a plain relative name goes after the current
// directory, a name from the root ("\x") after the current drive. Only a
// name relative to a drive's own current directory ("D:x") needs the
// system, which keeps one such directory per drive.
std::string AbsolutePath(const char* path) {
    if (!path || !*path) return std::string();
    if (IsAbsolutePath(path)) return path;
    if (IsDriveLetter(path[0]) && path[1] == ':') {
        const std::wstring wide = Widen(path);
        return wide.empty() ? std::string() : Narrow(FullWidePath(wide.c_str()));
    }
    std::wstring current(MAX_PATH, L'\0');
    for (;;) {
        DWORD got = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), &current[0]);
        if (got == 0) return std::string();
        if (got < current.size()) {
            current.resize(got);
            break;
        }
        current.resize(got);  // got is the size needed, its zero included
    }
    std::string full = Narrow(current);
    if (full.empty()) return full;
    if (IsPathSeparator(path[0])) {
        const PathRoot root = RootOf(full.c_str());
        if (root.length == 0) return std::string();
        return full.substr(0, root.length - (IsPathSeparator(full[root.length - 1]) ? 1 : 0)) +
               path;
    }
    if (!IsPathSeparator(full.back())) full += '\\';
    return full + path;
}

// Devices (NUL, CON, COM1...) and pipes have names under \\.\ once made
// full; they are never regular files, and are not opened to find that out.
FileKind KindOfFile(const char* path) {
    const std::wstring wide = Widen(path);
    if (wide.empty()) return FILE_MISSING;
    const std::wstring full = FullWidePath(wide.c_str());
    if (full.compare(0, 4, L"\\\\.\\") == 0) return FILE_OTHER;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FILE_MISSING;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return FILE_OTHER;
    return FILE_REGULAR;
}

FILE* OpenFile(const char* path, const char* mode) {
    if (!path || !*path || !mode) return nullptr;
    const std::wstring wide = Widen(path);
    const std::wstring wideMode = Widen(mode);
    if (wide.empty() || wideMode.empty()) return nullptr;
    return _wfopen(wide.c_str(), wideMode.c_str());
}

// Looked at by name first: a folder, device or pipe is never opened.
FILE* OpenRegularFile(const char* path, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    switch (KindOfFile(path)) {
        case FILE_MISSING:
            *error = ENOENT;
            return nullptr;
        case FILE_OTHER:
            *error = NOT_REGULAR;
            return nullptr;
        default:
            break;
    }
    FILE* file = OpenFile(path, "rb");
    if (!file) *error = errno ? errno : ENOENT;
    return file;
}

const char* ErrorText(int error) {
    if (error == NOT_REGULAR) return "not a regular file";
    thread_local char text[128];
    if (strerror_s(text, sizeof text, error) != 0) return "unknown error";
    return text;
}

long long RegularFileSize(FILE* file) {
    struct _stat64 info {};
    if (!file || _fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG ||
        info.st_size < 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

// Read as the C library of the POSIX edition reads it, hexadecimal numbers
// ("0x1A", "0x1.8p3") included, which the system's strtod does not know:
// std::from_chars does the reading, which no locale touches. A number out of
// range takes the system's answer (infinity, or zero and the smallest
// values), which from_chars leaves open.
double ReadCNumber(const char* text, char** end) {
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    const char* at = text;
    while (std::isspace(static_cast<unsigned char>(*at))) at++;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') at++;
    const char* last = at + std::strlen(at);
    double value = 0;
    std::from_chars_result read{};
    const bool hex = at[0] == '0' && (at[1] == 'x' || at[1] == 'X');
    if (hex) {
        read = std::from_chars(at + 2, last, value, std::chars_format::hex);
        if (read.ec == std::errc::invalid_argument) {  // "0x" alone is the number 0
            read.ptr = at + 1;
            read.ec = std::errc();
            value = 0;
        }
    } else {
        read = std::from_chars(at, last, value);
    }
    if (read.ec == std::errc::invalid_argument) {
        if (end) *end = const_cast<char*>(text);
        return 0;
    }
    if (read.ec == std::errc::result_out_of_range) {
        if (hex) {
            const char* exponent = std::strpbrk(at, "pP");
            const bool small = exponent && exponent < read.ptr && exponent[1] == '-';
            value = small ? 0.0 : HUGE_VAL;
        } else {
            value = cLocale ? std::fabs(_strtod_l(at, nullptr, cLocale))
                            : std::fabs(std::strtod(at, nullptr));
        }
    }
    if (end) *end = const_cast<char*>(read.ptr);
    return negative ? -value : value;
}

unsigned long ProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

// Windows has no stream in memory: a temporary file, read back when it ends
// and deleted when it is closed. Its name comes from GetTempFileNameW, which
// makes the file, so engines in processes side by side never share one (the
// C library's tmpfile counts the same names in every process).
bool OpenMemoryStream(MemoryStream& stream) {
    stream.text = nullptr;
    stream.size = 0;
    stream.file = nullptr;
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return false;
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(folder, L"qn", 0, name) == 0) return false;
    stream.file = _wfopen(name, L"w+bD");
    if (!stream.file) DeleteFileW(name);
    return stream.file != nullptr;
}

bool CloseMemoryStream(MemoryStream& stream) {
    FILE* file = stream.file;
    stream.file = nullptr;
    if (!file) return false;
    bool whole = !std::ferror(file) && std::fflush(file) == 0;
    const long size = whole ? std::ftell(file) : -1;
    whole = whole && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (whole) {
        stream.text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
        stream.size = stream.text ? std::fread(stream.text, 1, static_cast<size_t>(size), file) : 0;
        if (stream.text) stream.text[stream.size] = '\0';
        whole = stream.text && stream.size == static_cast<size_t>(size);
    }
    std::fclose(file);
    return whole;
}

bool MoveIntoPlace(const char* from, const char* to) {
    if (!from || !to) return false;
    const std::wstring wideFrom = Widen(from);
    const std::wstring wideTo = Widen(to);
    if (wideFrom.empty() || wideTo.empty()) return false;
    // Two engines putting their file in place at the same moment, or a
    // reader holding the old one open, make the move fail for a moment:
    // it is tried again for a while before it counts as failed.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (attempt >= 200 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(1);
    }
}

long ReadLine(FILE* file, char** buffer, size_t* capacity, int* error) {
    if (!file || !buffer || !capacity) {
        if (error) *error = EINVAL;
        return LINE_FAILED;
    }
    size_t length = 0;
    int c;
    while ((c = _getc_nolock(file)) != EOF) {
        if (length + 2 > *capacity) {
            const size_t bigger = *capacity ? *capacity * 2 : 128;
            char* grown = static_cast<char*>(std::realloc(*buffer, bigger));
            if (!grown) {
                if (error) *error = ENOMEM;
                return LINE_FAILED;
            }
            *buffer = grown;
            *capacity = bigger;
        }
        (*buffer)[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // The C library does not always mark a failed read (a stream opened
    // for writing only reads as an end without it): an end of input that
    // is not the end of the file is a failure too.
    if (std::ferror(file) || (c == EOF && !std::feof(file))) {
        if (error) *error = errno ? errno : EIO;
        return LINE_FAILED;
    }
    if (length == 0) return LINE_END;
    (*buffer)[length] = '\0';
    return static_cast<long>(length);
}

void* AllocateAligned(size_t size, size_t alignment) { return _aligned_malloc(size, alignment); }

void FreeAligned(void* memory) { _aligned_free(memory); }

}  // namespace QN_Platform
