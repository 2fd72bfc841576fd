// QN_util's string and file helpers: string duplication, whole-file reading and
// the path resolution that the preprocessor uses to give every file one identity.
// Everything handed out is malloc'ed, so hosts and blocks free it with free.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_util.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The current directory, or "" when it cannot be read (removed, or too long).
std::string CurrentDirectory() {
    std::vector<char> buffer(QN_MAX_PATH);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

// Copies text into out when it fits in outSize bytes with its terminating zero.
int PutPath(char* out, const std::string& text, size_t outSize) {
    if (text.size() + 1 > outSize) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

char* QN_StrDup(const char* text) {
    if (!text) return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

// Only regular files are read: a directory opens fine on Linux but has no
// content, and a device or pipe has no size to allocate for up front (and
// /dev/zero has no end).
char* LoadFileToBuffer(const char* path, int /*mode: reserved*/) {
    if (!path || !*path) return nullptr;
    // Looked at before opening: opening a pipe would wait for a writer.
    struct stat entry {};
    if (stat(path, &entry) != 0 || !S_ISREG(entry.st_mode)) return nullptr;
    FileHandle file(std::fopen(path, "rb"));
    if (!file) return nullptr;
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) >= SIZE_MAX) {
        return nullptr;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    if (!buffer) return nullptr;
    const size_t got = std::fread(buffer, 1, size, file.get());
    if (got < size && std::ferror(file.get())) {
        std::free(buffer);
        return nullptr;
    }
    buffer[got] = '\0';  // a file that shrank meanwhile gives what it still holds
    return buffer;
}

int FullPathFromRelative(char* out, const char* name, int relative, size_t outSize) {
    if (!out || outSize == 0) return 0;
    // Copied first: out and name may be the same buffer.
    const std::string wanted = name ? name : "";
    out[0] = '\0';
    if (wanted.empty()) return 0;
    // QN_MAX_PATH bounds every path the helpers produce, whatever the buffer.
    const size_t limit = std::min(outSize, QN_MAX_PATH);
    if (wanted[0] == '/' || !relative) return PutPath(out, wanted, limit);
    std::string full = CurrentDirectory();
    if (full.empty()) return 0;
    if (full.back() != '/') full += '/';
    full += wanted;
    return PutPath(out, full, limit);
}

// Components are collected on a stack: "." is skipped, ".." pops a name, and
// a ".." with nothing to pop stays (relative path) or vanishes (at the root).
void StreamlinePath(char* path) {
    if (!path || !*path) return;
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    const char* cursor = path;
    while (*cursor) {
        while (*cursor == '/') ++cursor;
        const char* end = cursor;
        while (*end && *end != '/') ++end;
        const std::string part(cursor, end);
        cursor = end;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part != ".." || !absolute) {
            parts.push_back(part);
        }
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += '/';
        result += parts[i];
    }
    if (result.empty()) result = ".";  // a relative path that folds away is the directory itself
    std::memcpy(path, result.c_str(), result.size() + 1);  // never longer than the input
}
