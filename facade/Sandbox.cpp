// The façade's "#plugin" policy: a library is allowed by its name in either
// platform's spelling ("qnmath.dll" and "libqnmath.so" are one library), or,
// when the program names it by a path, by the directory of the file the
// path leads to once "..", "." and symbolic links are resolved, so that a
// path cannot step out of an allowed directory. A library allowed by a path
// is opened by that resolved path, so a link changed after the check cannot
// lead the loader anywhere else.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FacadeInternal.h"
#include "QN_Platform.h"

namespace {

namespace fs = std::filesystem;

// name as this platform's loader reads it; "" when it does not fit a path.
std::string PlatformName(const std::string& name) {
    std::vector<char> out(QN_MAX_PATH, '\0');
    if (!QN_Platform::LibraryFileName(name.c_str(), out.data(), out.size())) return "";
    return out.data();
}

bool HasFolder(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// The real location of an existing path; empty when it cannot be worked out.
fs::path Existing(const std::string& path) {
    std::error_code error;
    fs::path real = fs::canonical(fs::path(path), error);
    if (error) return {};
    return real;
}

// The real location of a directory that may not exist yet.
fs::path Directory(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return {};
    fs::path real = fs::weakly_canonical(absolute, error);
    if (error) return {};
    // "dir/" and "dir" are one directory.
    return real.has_filename() ? real : real.parent_path();
}

bool Fill(const std::string& text, char* out, size_t size) {
    if (!out || text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

namespace qnfacade {

int ResolveLibrary(void* context, const char* name, char* path, size_t size) {
    const auto& sandbox = *static_cast<const qn::Sandbox*>(context);
    const std::string library = name ? name : "";
    if (path && size > 0) path[0] = '\0';
    if (sandbox.allowAllLibraries) return 1;
    const std::string spelled = PlatformName(library);
    if (spelled.empty()) return 0;
    // The file the platform opens for the name, when it names one by a path.
    const fs::path file = HasFolder(spelled) ? Existing(spelled) : fs::path();
    for (const std::string& allowed : sandbox.libraries) {
        const std::string allowedSpelled = PlatformName(allowed);
        if (allowedSpelled.empty()) continue;
        // A bare name is found by the platform's own search, as the list
        // allows it: only a name allows it.
        if (!HasFolder(spelled)) {
            if (allowedSpelled == spelled) return 1;
            continue;
        }
        if (!HasFolder(allowedSpelled) || file.empty()) continue;
        const fs::path allowedFile = Existing(allowedSpelled);
        if (!allowedFile.empty() && allowedFile == file) return Fill(file.string(), path, size);
    }
    if (file.empty()) return 0;
    for (const std::string& directory : sandbox.directories) {
        const fs::path allowed = Directory(directory);
        if (!allowed.empty() && file.parent_path() == allowed)
            return Fill(file.string(), path, size);
    }
    return 0;
}

}  // namespace qnfacade
