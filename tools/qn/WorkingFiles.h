// WorkingFiles: where an engine run by qn writes its working files (the
// preprocessed text and the tree dump). By default a private directory of
// qn's own, removed at exit; with --keep-working-files, a directory the user
// names, kept. qn never writes beside its installed executable.
#ifndef QN_TOOL_WORKING_FILES_H
#define QN_TOOL_WORKING_FILES_H

#include <string>

class QN_Script;

namespace qn_tool {

class WorkingFiles {
public:
    WorkingFiles() = default;
    ~WorkingFiles();
    WorkingFiles(const WorkingFiles&) = delete;
    WorkingFiles& operator=(const WorkingFiles&) = delete;

    // Makes the directory: keepDirectory when it is not "", else a private
    // one. False with the reason in error.
    bool Prepare(const std::string& keepDirectory, std::string& error);

    // Points engine's working files into the directory; false after the
    // engine has reported why (error 6).
    bool Attach(QN_Script& engine) const;

    // The full path of one working file, as the engine writes it.
    std::string PathOf(const char* name) const;

    const std::string& Directory() const { return directory; }

private:
    std::string directory;
    bool removeAtExit = false;
};

// Removes the private directory, if any: for an exit that skips destructors.
void RemovePrivateDirectory();

}  // namespace qn_tool

#endif
