// The façade's "#plugin" policy: a library is allowed by its name exactly as
// the program writes it, or, when the program names it by a path, by the
// directory the path leads to once "..", "." and symbolic links are
// resolved, so that a path cannot step out of an allowed directory.
#include <filesystem>
#include <string>
#include <system_error>

#include "facade/FacadeInternal.h"

namespace {

namespace fs = std::filesystem;

// The real location of path; empty when it cannot be worked out.
fs::path Resolved(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return {};
    fs::path real = fs::weakly_canonical(absolute, error);
    if (error) return {};
    // "dir/" and "dir" are one directory.
    return real.has_filename() ? real : real.parent_path();
}

}  // namespace

namespace qnfacade {

int AllowLibrary(void* context, const char* name) {
    const auto& sandbox = *static_cast<const qn::Sandbox*>(context);
    const std::string library = name ? name : "";
    if (sandbox.allowAllLibraries) return 1;
    for (const std::string& allowed : sandbox.libraries) {
        if (library == allowed) return 1;
    }
    // A bare name is found by the platform's search, whose directory is not
    // known before the library is opened: only the name list can allow it.
    if (library.find_first_of("/\\") == std::string::npos) return 0;
    const fs::path file = Resolved(library);
    if (file.empty()) return 0;
    for (const std::string& directory : sandbox.directories) {
        const fs::path allowed = Resolved(directory);
        if (!allowed.empty() && file.parent_path() == allowed) return 1;
    }
    return 0;
}

}  // namespace qnfacade
