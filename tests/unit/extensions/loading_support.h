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
#include "qnscript.h"

namespace qntest {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qn_load_XXXXXX").string();
        root = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return root + "/" + name; }
    // Writes text (bytes exactly as given) and returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const {
        std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string root;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// <executable dir>/../quillgate/data, normalised: the default place.
inline std::string DefaultWorkingDir() {
    char dir[QN_MAX_PATH];
    if (!QN_Platform::ExecutableDirectory(dir, sizeof dir)) return "";
    return std::filesystem::weakly_canonical(std::filesystem::path(dir) / ".." / "quillgate" /
                                             "data")
        .string();
}

// A working file's path in the default place exactly as the engine builds
// it (and reports it).
inline std::string EnginePath(const std::string& file) {
    char dir[QN_MAX_PATH];
    if (!QN_Platform::ExecutableDirectory(dir, sizeof dir)) return "";
    return std::string(dir) + "/../quillgate/data/" + file;
}

// The working files of a RecordingEngine.
inline std::string PrecompiledPath() { return WorkingDirectory() + "/precompile.txt"; }
inline std::string DumpPath() { return WorkingDirectory() + "/compile.txt"; }

}  // namespace qntest

#endif
