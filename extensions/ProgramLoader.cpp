// Program loading: preprocess a program file into memory, compile that text
// into the engine's program, and let the blocks and the type checker verify
// the result, stopping at the first 0. The preprocessed text and the tree
// dump are written as records of the load to the engine's working directory,
// each under a name of this engine's own and then renamed into place, so a
// reader never sees a half-written file and two engines loading at once,
// in one process or in two, each compile and run their own program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LoadState.h"
#include "OutOfMemory.h"
#include "ParseState.h"
#include "QN_BlockList.h"
#include "QN_Errors.h"
#include "QN_PlatformSystem.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "QN_ScriptBlock.h"
#include "QN_util.h"
#include "TokenInfo.h"
#include "TokenTree.h"

namespace {

// By default the working files live in quillgate/data beside the
// executable's folder.
const char PRECOMPILED_FILE[] = "precompile.txt";
const char DUMP_FILE[] = "compile.txt";

// Room a working file's name needs after the directory: the separator,
// the longest file name and the suffix of its name while being written.
constexpr size_t FILE_NAME_ROOM = 64;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void Report(QN_Script& engine, int code, const std::string& text) {
    std::string copy = text;
    engine.ErrorReport(code, 0, -1, copy.data());
}

// <directory>/<file> in the host's working directory, or by default
// D/../quillgate/data/<file> for the executable's directory D, found anew
// for each file; "" when the directory is unknown.
std::string WorkingPath(const QN_LoadState* state, const char* file) {
    const char separator = QN_Platform::PATH_SEPARATOR;
    if (state && !state->workingDirectory.empty()) {
        std::string path = state->workingDirectory;
        if (!QN_Platform::IsPathSeparator(path.back())) path += separator;
        return path + file;
    }
    std::vector<char> directory(QN_MAX_PATH, '\0');
    if (!QN_Platform::ExecutableDirectory(directory.data(), directory.size())) return "";
    std::string path = directory.data();
    for (const char* part : {"..", "quillgate", "data"}) path += separator + std::string(part);
    return path + separator + file;
}

// A working file while it is written: the text goes to a name of this
// engine's own beside the file (process id and engine serial), which
// Commit renames into place once it is complete. A file that is never
// committed leaves nothing behind. Every failure is error 6 naming the
// working file itself, whatever the step that failed.
class WorkingFile {
public:
    WorkingFile() = default;
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;
    ~WorkingFile() { Discard(); }

    bool Open(QN_Script& engine, const char* fileName) {
        QN_LoadState* state = QN_LoadStateOf(engine);
        path = WorkingPath(state, fileName);
        if (path.empty() || !state) {
            Report(engine, QN_ERR_WRITE_FILE, path.empty() ? fileName : path);
            return false;
        }
        temporary = path + "." + std::to_string(QN_Platform::ProcessId()) + "-" +
                    std::to_string(state->serial) + ".tmp";
        errno = 0;
        file.reset(QN_Platform::OpenFile(temporary.c_str(), "wb"));
        if (!file) {
            if (errno == ENOMEM)
                QN_OutOfMemory::Report(engine, -1);
            else
                Report(engine, QN_ERR_WRITE_FILE, path);
            return false;
        }
        return true;
    }

    FILE* Stream() const { return file.get(); }

    void Write(const char* text, size_t size) {
        if (!file || size == 0) return;
        errno = 0;
        if (std::fwrite(text, 1, size, file.get()) != size && errno == ENOMEM) lackedMemory = true;
    }

    // A write that failed (a full disk) is error 6 too, since the record
    // would silently lack its end.
    // One that failed for want of memory is error 4.
    bool Commit(QN_Script& engine) {
        FILE* stream = file.release();
        bool written = stream && !std::ferror(stream) && !lackedMemory;
        bool memory = lackedMemory;
        errno = 0;
        if (stream && std::fclose(stream) != 0) {
            written = false;
            memory = memory || errno == ENOMEM;
        }
        if (written && QN_Platform::MoveIntoPlace(temporary.c_str(), path.c_str())) {
            temporary.clear();
            return true;
        }
        memory = memory || errno == ENOMEM;
        Discard();
        if (memory)
            QN_OutOfMemory::Report(engine, -1);
        else
            Report(engine, QN_ERR_WRITE_FILE, path);
        return false;
    }

private:
    void Discard() {
        file.reset();
        if (!temporary.empty()) std::remove(temporary.c_str());
        temporary.clear();
    }

    std::string path;
    std::string temporary;
    File file;
    bool lackedMemory = false;  // a write failed for want of memory
};

// The preprocessed text, gathered in memory: Preprocessor writes to a
// stream like any other, and Take hands over the text.
class MemoryText {
public:
    MemoryText() { QN_Platform::OpenMemoryStream(stream); }
    MemoryText(const MemoryText&) = delete;
    MemoryText& operator=(const MemoryText&) = delete;
    ~MemoryText() {
        Close();
        std::free(stream.text);
    }

    FILE* Stream() const { return stream.file; }
    // Ends the stream; false when the text could not be kept whole.
    bool Close() {
        if (!stream.file) return stream.text != nullptr;
        return QN_Platform::CloseMemoryStream(stream);
    }
    const char* Text() const { return stream.text; }
    size_t Size() const { return stream.size; }
    // The malloc'ed text; the caller owns it from then on.
    char* Take() {
        char* taken = stream.text;
        stream.text = nullptr;
        return taken;
    }

private:
    QN_Platform::MemoryStream stream;
};

// Each block sees the program in index order; the first 0 stops the pass,
// and the block that refused has made its own report, if any.
int AskBlocks(QN_Script& engine, int (QN_ScriptBlock::*pass)(QN_List*)) {
    // By index, not by iterator: a pass may register further blocks, and the
    // view reads the count afresh.
    const QN_PointerView<QN_ScriptBlock> blocks = engine.blockList->Blocks();
    for (int i = 0; i < blocks.Count(); i++) {
        QN_ScriptBlock* block = blocks[i];
        if (block && !(block->*pass)(engine.program)) return 0;
    }
    return 1;
}

int VerifyEveryTree(QN_Script& engine) {
    for (TokenTree* tree : QN_PointerView<TokenTree>(engine.program)) {
        if (!engine.VerifyTree(tree)) return 0;
    }
    return 1;
}

// Preprocesses fileName into memory and writes the text, also what was made
// of it before a failure, as the precompiled-text record; the text, or null
// after a report.
// With the working files off nothing is written.
char* PrecompiledText(QN_Script& engine, char* fileName) {
    const QN_LoadState* state = QN_LoadStateOf(engine);
    const bool recorded = !state || state->workingFiles;
    WorkingFile record;
    if (recorded && !record.Open(engine, PRECOMPILED_FILE)) return nullptr;
    MemoryText text;
    if (!text.Stream()) {
        Report(engine, QN_ERR_OUT_OF_RANGE, "out of memory");
        return nullptr;
    }
    int line = 0;
    const int preprocessed = engine.Preprocessor(text.Stream(), line, fileName);
    const bool whole = text.Close();
    if (recorded) {
        if (text.Text()) record.Write(text.Text(), text.Size());
        if (!record.Commit(engine)) return nullptr;
    }
    if (!preprocessed) return nullptr;
    if (!whole) {
        Report(engine, QN_ERR_OUT_OF_RANGE, "out of memory");
        return nullptr;
    }
    return text.Take();
}

// Marks a load's beginning and end for the engine's state, whichever way
// the load ends.
class LoadScope {
public:
    explicit LoadScope(QN_Script& owner) : engine(owner), state(QN_LoadStateOf(owner)) {
        if (state) state->BeginLoad(engine);
    }
    // Also while a std::bad_alloc passes: EndLoad running out of memory
    // itself then forgets which variables the load made, nothing worse.
    ~LoadScope() {
        if (!state) return;
        try {
            state->EndLoad(engine);
        } catch (const std::bad_alloc&) {
            state->AbandonLoad();
        }
    }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    QN_Script& engine;
    QN_LoadState* state;
};

}  // namespace

// Running out of memory anywhere in the load (in the engine or in a block's
// Preprocess or VerifyTree) is error 4 and the result 0.
int QN_Script::LoadProgramCompiled(char* fileName) {
    QN_LoadState* load = QN_LoadStateOf(*this);
    if (QN_OutOfMemory::Stopped(*this)) return 0;
    if (IsRunning()) {
        // Host code called from the running program: its program, trees and
        // variables must outlive the run.
        char text[] = "a program cannot be loaded while the engine runs one";
        ErrorReport(QN_ERR_OUT_OF_RANGE, 0, -1, text);
        return 0;
    }
    return GuardMemory(*this, -1, 0, [&] {
        LoadScope scope(*this);
        // Trees the blocks make in their passes come from the engine's pool too.
        QN_ParseState* parse = QN_ParseStateOf(*this);
        qn_pool::Scope pooled(parse ? &parse->pool : nullptr);
        char* text = PrecompiledText(*this, fileName);
        if (!text) return 0;
        program = Compile(text);
        if (errorFlag || !program) return 0;

        if (!load || load->workingFiles) {
            WorkingFile dump;
            if (!dump.Open(*this, DUMP_FILE)) return 0;
            PrintTree(program, dump.Stream());
            if (errorFlag || !dump.Commit(*this)) return 0;
        }

        if (!AskBlocks(*this, &QN_ScriptBlock::Preprocess)) return 0;
        if (!VerifyEveryTree(*this)) return 0;
        const int verified = AskBlocks(*this, &QN_ScriptBlock::VerifyTree);
        if (load) load->programWhole = verified && !errorFlag;
        return verified;
    });
}

// The text stays the caller's: the preprocessor reads it in place while
// the load runs, whichever way the load ends.
int QN_Script::LoadProgramText(char* name, const char* text, size_t size) {
    QN_LoadState* load = QN_LoadStateOf(*this);
    if (QN_OutOfMemory::Stopped(*this)) return 0;
    if (!load) return 0;
    struct Lent {
        QN_LoadState& s;
        ~Lent() {
            s.memoryText = nullptr;
            s.memorySize = 0;
        }
    } lent{*load};
    char empty[] = "";
    if (!name) name = empty;
    const int stored = GuardMemory(*this, -1, 0, [&] {
        load->memoryName = name;
        return 1;
    });
    if (!stored) return 0;
    load->memoryText = text ? text : "";
    load->memorySize = text ? size : 0;
    return LoadProgramCompiled(name);
}

int QN_Script::SetWorkingFiles(int write) {
    QN_LoadState* load = QN_LoadStateOf(*this);
    if (!load) {
        QN_OutOfMemory::Stopped(*this);
        return 0;
    }
    load->workingFiles = write != 0;
    return 1;
}

// A failure while loading, or running out of memory, leaves nothing whole to
// run again; any other failure happened in a run of a whole program, whose
// variables the blocks keep as the failure left them.
int QN_Script::ClearRuntimeError() {
    QN_LoadState* load = QN_LoadStateOf(*this);
    if (!errorFlag) return 1;
    if (!load || !load->programWhole || outOfMemory != 0) return 0;
    errorFlag = 0;
    return 1;
}

int QN_Script::SetWorkingDirectory(const char* directory) {
    QN_LoadState* load = QN_LoadStateOf(*this);
    // A constructor that ran out of memory made no load to record it in.
    if (!load) {
        QN_OutOfMemory::Stopped(*this);
        return 0;
    }
    if (!directory) {
        if (load) load->workingDirectory.clear();
        return 1;
    }
    const size_t length = std::strlen(directory);
    return GuardMemory(*this, -1, 0, [&] {
        if (length == 0 || length + FILE_NAME_ROOM >= QN_MAX_PATH) {
            Report(*this, QN_ERR_WRITE_FILE, directory);
            return 0;
        }
        load->workingDirectory = directory;
        return 1;
    });
}
