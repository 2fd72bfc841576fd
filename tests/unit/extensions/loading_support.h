// Files for the loading tests: a scratch folder that removes itself, whole
// file reads and writes, and the paths of the two working files of a test
// engine and beside the test executable.
#ifndef QN_LOADING_SUPPORT_H
#define QN_LOADING_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestEngine.h"
#include "TestPlatform.h"
#include "qnscript.h"

namespace qntest {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
public:
    ScratchDir() : root(MakeTempDir("qn_load_")) {}
    ~ScratchDir() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(std::filesystem::u8path(root), ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // With the platform's separator, also for the "/" in name, as the engine
    // writes a resolved path.
    std::string Path(std::string name) const {
        for (char& c : name) c = c == '/' ? QN_Platform::PATH_SEPARATOR : c;
        return root + QN_Platform::PATH_SEPARATOR + name;
    }
    // Writes text (bytes exactly as given) and returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const {
        std::string path = Path(name);
        std::ofstream(std::filesystem::u8path(path), std::ios::binary) << text;
        return path;
    }

    std::string root;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// <executable dir>/../quillgate/data, normalised: the default place.
inline std::string DefaultWorkingDir() {
    char dir[QN_MAX_PATH];
    if (!QN_Platform::ExecutableDirectory(dir, sizeof dir)) return "";
    return std::filesystem::weakly_canonical(std::filesystem::u8path(dir) / ".." / "quillgate" /
                                             "data")
        .u8string();
}

// A working file's path in the default place exactly as the engine builds
// it (and reports it).
inline std::string EnginePath(const std::string& file) {
    char dir[QN_MAX_PATH];
    if (!QN_Platform::ExecutableDirectory(dir, sizeof dir)) return "";
    std::string path = dir;
    for (const char* part : {"..", "quillgate", "data"})
        path += QN_Platform::PATH_SEPARATOR + std::string(part);
    return path + QN_Platform::PATH_SEPARATOR + file;
}

// The working files of a RecordingEngine.
inline std::string PrecompiledPath() {
    return WorkingDirectory() + QN_Platform::PATH_SEPARATOR + "precompile.txt";
}
inline std::string DumpPath() {
    return WorkingDirectory() + QN_Platform::PATH_SEPARATOR + "compile.txt";
}

}  // namespace qntest

#endif
