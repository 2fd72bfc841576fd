// The system for WebAssembly (emscripten): POSIX names over emscripten's
// file systems, the in-memory one in a page and the real one under Node
// (NODERAWFS). "/" separates components and a path that begins with one is
// absolute. The C library (musl) keeps the "C" locale's numbers whatever the
// host sets, and has the XSI strerror_r.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QN_PlatformSystem.h"

namespace QN_Platform {

namespace {

// The current directory, or "" when it cannot be read.
std::string CurrentDirectory() {
    std::vector<char> buffer(QN_MAX_PATH);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

// emscripten's getpid is one constant for every module. Under Node, where
// several test processes share the real file system, the Node process's
// own id tells them apart; a page's module has a file system of its own.
EM_JS(int, HostProcessId, (), {
    if (typeof process == "object" && process.pid) return process.pid;
    return 1;
});

}  // namespace

bool IsPathSeparator(char c) { return c == '/'; }

PathRoot RootOf(const char* path) {
    PathRoot root;
    if (path && path[0] == '/') {
        root.length = 1;
        root.anchored = true;
        root.spelling = "/";
    }
    return root;
}

bool IsAbsolutePath(const char* path) { return path && path[0] == '/'; }

std::string AbsolutePath(const char* path) {
    if (!path || !*path) return std::string();
    if (IsAbsolutePath(path)) return path;
    std::string full = CurrentDirectory();
    if (full.empty()) return full;
    if (full.back() != '/') full += '/';
    return full + path;
}

FileKind KindOfFile(const char* path) {
    struct stat entry {};
    if (!path || stat(path, &entry) != 0) return FILE_MISSING;
    return S_ISREG(entry.st_mode) ? FILE_REGULAR : FILE_OTHER;
}

FILE* OpenFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(path, mode);
}

// The file is looked at through the descriptor itself, so what is read is
// what was checked; a device or folder is refused before any read.
FILE* OpenRegularFile(const char* path, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    if (!path) {
        *error = ENOENT;
        return nullptr;
    }
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0) {
        *error = errno;
        close(descriptor);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = NOT_REGULAR;
        close(descriptor);
        return nullptr;
    }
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
    if (strerror_r(error, text, sizeof text) != 0)
        std::snprintf(text, sizeof text, "error %d", error);
    return text;
}

long long RegularFileSize(FILE* file) {
    struct stat info {};
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

// musl reads numbers in the "C" locale's form in every locale.
double ReadCNumber(const char* text, char** end) { return std::strtod(text, end); }

unsigned long ProcessId() { return static_cast<unsigned long>(HostProcessId()); }

bool OpenMemoryStream(MemoryStream& stream) {
    stream.text = nullptr;
    stream.size = 0;
    stream.file = open_memstream(&stream.text, &stream.size);
    return stream.file != nullptr;
}

bool CloseMemoryStream(MemoryStream& stream) {
    if (!stream.file) return false;
    bool whole = !std::ferror(stream.file);
    if (std::fclose(stream.file) != 0) whole = false;
    stream.file = nullptr;
    return whole && stream.text;
}

bool MoveIntoPlace(const char* from, const char* to) {
    return from && to && std::rename(from, to) == 0;
}

// As on POSIX: getline gives -1 both at the end of the file and when its
// buffer cannot grow; errno tells them apart.
long ReadLine(FILE* file, char** buffer, size_t* capacity, int* error) {
    if (!file || !buffer || !capacity) {
        if (error) *error = EINVAL;
        return LINE_FAILED;
    }
    errno = 0;
    const ssize_t length = getline(buffer, capacity, file);
    if (length >= 0) return static_cast<long>(length);
    const int reason = std::ferror(file) ? (errno ? errno : EIO) : errno;
    if (reason == 0 && std::feof(file)) return LINE_END;
    if (error) *error = reason ? reason : EIO;
    return LINE_FAILED;
}

void* AllocateAligned(size_t size, size_t alignment) { return std::aligned_alloc(alignment, size); }

void FreeAligned(void* memory) { std::free(memory); }

}  // namespace QN_Platform
