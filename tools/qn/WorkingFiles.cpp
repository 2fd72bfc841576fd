// WorkingFiles: the private directory under $XDG_RUNTIME_DIR or the
// temporary directory, made readable by this user only, and its removal on
// every way out, the watchdog's forced exit included.
#include "WorkingFiles.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "QN_Script.h"
#include "QnSystem.h"

namespace qn_tool {

namespace {

// The watchdog thread may remove the directory while the main thread runs:
// the path is written once, before it is published.
char privatePath[4096];
std::atomic<bool> privatePathSet{false};

}  // namespace

// Both threads may end the process at once (a signal's watchdog and the
// main thread's exit): whichever comes second waits until the directory is
// gone, so that neither ends the process half-way through the removal.
void RemovePrivateDirectory() {
    static std::mutex removing;
    std::lock_guard<std::mutex> hold(removing);
    if (!privatePathSet.exchange(false)) return;
    std::error_code error;
    std::filesystem::remove_all(privatePath, error);
}

WorkingFiles::~WorkingFiles() {
    if (removeAtExit) RemovePrivateDirectory();
}

bool WorkingFiles::Prepare(const std::string& keepDirectory, std::string& error) {
    if (!keepDirectory.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(keepDirectory, failure);
        if (failure || !std::filesystem::is_directory(keepDirectory)) {
            error = "cannot create " + keepDirectory + ": " +
                    (failure ? failure.message() : std::string("not a directory"));
            return false;
        }
        directory = std::filesystem::absolute(keepDirectory, failure).string();
        if (failure) directory = keepDirectory;
        return true;
    }
    const std::string parent = qn_sys::RuntimeDirectory();
    // Directories of earlier qn processes that were killed (SIGKILL, a
    // crash) go, beside the load.
    qn_sys::RemoveStaleDirectories(parent, "qn-");
    std::string reason;
    directory = qn_sys::MakePrivateDirectory(parent, "qn-", reason);
    if (directory.empty()) {
        error = "cannot create a working directory in " + parent + ": " + reason;
        return false;
    }
    if (directory.size() < sizeof privatePath) {
        std::memcpy(privatePath, directory.c_str(), directory.size() + 1);
        privatePathSet.store(true);
    }
    removeAtExit = true;
    return true;
}

bool WorkingFiles::Attach(QN_Script& engine) const {
    return engine.SetWorkingDirectory(directory.c_str()) != 0;
}

std::string WorkingFiles::PathOf(const char* name) const {
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace qn_tool
