// QN_util's string and file helpers: string duplication, whole-file reading and
// the path resolution that the preprocessor uses to give every file one identity.
// Everything handed out is malloc'ed, so hosts and blocks free it with free.
// The file system itself, and the platform's path rules (separators, roots,
// drives), come from the platform layer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_PlatformSystem.h"
#include "QN_util.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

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
    if (QN_Platform::KindOfFile(path) != QN_Platform::FILE_REGULAR) return nullptr;
    FileHandle file(QN_Platform::OpenFile(path, "rb"));
    if (!file) return nullptr;
    // Asked again of the open file: the name may have been replaced meanwhile.
    const long long fileSize = QN_Platform::RegularFileSize(file.get());
    if (fileSize < 0 || static_cast<unsigned long long>(fileSize) >= SIZE_MAX) return nullptr;
    const size_t size = static_cast<size_t>(fileSize);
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
    if (!relative || QN_Platform::IsAbsolutePath(wanted.c_str())) {
        return PutPath(out, wanted, limit);
    }
    const std::string full = QN_Platform::AbsolutePath(wanted.c_str());
    if (full.empty()) return 0;
    return PutPath(out, full, limit);
}

// Components are collected on a stack: "." is skipped, ".." pops a name, and
// a ".." with nothing to pop stays (relative path) or vanishes (at the root).
// The root ("/"; on Windows also "C:\", "\\host\share\") is written in its
// one spelling, and components are joined by the platform's separator, so
// that one file has one name however it was written.
void StreamlinePath(char* path) {
    if (!path || !*path) return;
    const QN_Platform::PathRoot root = QN_Platform::RootOf(path);
    const bool absolute = root.anchored;
    std::vector<std::string> parts;
    const char* cursor = path + root.length;
    while (*cursor) {
        while (QN_Platform::IsPathSeparator(*cursor)) ++cursor;
        const char* end = cursor;
        while (*end && !QN_Platform::IsPathSeparator(*end)) ++end;
        const std::string part(cursor, end);
        cursor = end;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part != ".." || !absolute) {
            parts.push_back(part);
        }
    }
    std::string result = root.spelling;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += QN_Platform::PATH_SEPARATOR;
        result += parts[i];
    }
    // Never longer than the input: each part kept was followed or preceded
    // by a separator there, and a root's spelling is no longer than the root.
    if (result.empty()) result = ".";  // a relative path that folds away is the directory itself
    std::memcpy(path, result.c_str(), result.size() + 1);
}
