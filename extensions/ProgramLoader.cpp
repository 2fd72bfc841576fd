// Program loading: preprocess a program file into the precompiled text,
// compile that text into the engine's program, dump the trees, and let the
// blocks and the type checker verify the result, stopping at the first 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QN_BlockList.h"
#include "QN_Script.h"
#include "QN_ScriptBlock.h"
#include "QN_util.h"
#include "TokenInfo.h"
#include "TokenTree.h"
#include "engine/EngineState.h"
#include "engine/OutOfMemory.h"

namespace {

// The working files live in quillgate/data beside the executable's folder.
const char PRECOMPILED_FILE[] = "precompile.txt";
const char DUMP_FILE[] = "compile.txt";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Room a working file's name needs after the directory: the separator,
// the longest file name and the suffix of its name while being written.
constexpr size_t FILE_NAME_ROOM = 64;

// <directory>/<file> in the host's working directory, or by default
// D/../quillgate/data/<file> for the executable's directory D, found anew
// for each file; "" when the directory is unknown.
std::string WorkingPath(const QN_ScriptState* state, const char* file) {
    const char separator = QN_Platform::PATH_SEPARATOR;
    if (state && !state->workingDirectory.empty()) {
        std::string path = state->workingDirectory;
        if (path.back() != separator) path += separator;
        return path + file;
    }
    std::vector<char> directory(QN_MAX_PATH, '\0');
    if (!QN_Platform::ExecutableDirectory(directory.data(), directory.size())) return "";
    std::string path = directory.data();
    for (const char* part : {"..", "quillgate", "data"}) path += separator + std::string(part);
    return path + separator + file;
}

// Opens a working file for writing, or reports error 6 with its path: the
// engine does not create the directory, the host does.
File OpenWorkingFile(QN_Script& engine, const char* fileName, std::string& path) {
    path = WorkingPath(QN_ScriptState::Of(engine), fileName);
    File file(path.empty() ? nullptr : std::fopen(path.c_str(), "wb"));
    if (!file) {
        std::string text = path.empty() ? fileName : path;
        engine.ErrorReport(6, 0, -1, text.data());
    }
    return file;
}

// Closes a working file; a write that failed (a full disk) is error 6 too,
// since the text read back or the dump would silently lack its end.
bool CloseWorkingFile(QN_Script& engine, File& file, std::string& path) {
    FILE* stream = file.release();
    bool written = !std::ferror(stream);
    if (std::fclose(stream) != 0) written = false;
    if (!written) engine.ErrorReport(6, 0, -1, path.data());
    return written;
}

QN_ScriptBlock* BlockAt(QN_Script& engine, int index) {
    return reinterpret_cast<QN_ScriptBlock*>(
        engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->intArray[index]);
}

int BlockCount(QN_Script& engine) { return engine.blockList->GetList(BLOCK_COLUMN_BLOCK)->count; }

// Each block sees the program in index order; the first 0 stops the pass,
// and the block that refused has made its own report, if any.
int AskBlocks(QN_Script& engine, int (QN_ScriptBlock::*pass)(QN_List*)) {
    for (int i = 0; i < BlockCount(engine); i++) {
        QN_ScriptBlock* block = BlockAt(engine, i);
        if (block && !(block->*pass)(engine.program)) return 0;
    }
    return 1;
}

int VerifyEveryTree(QN_Script& engine) {
    for (int i = 0; i < engine.program->count; i++) {
        auto* tree = reinterpret_cast<TokenTree*>(engine.program->intArray[i]);
        if (!engine.VerifyTree(tree)) return 0;
    }
    return 1;
}

// Preprocesses fileName into the precompiled text and reads it back;
// null after a report.
char* PrecompiledText(QN_Script& engine, char* fileName) {
    std::string path;
    File output = OpenWorkingFile(engine, PRECOMPILED_FILE, path);
    if (!output) return nullptr;
    int line = 0;
    if (!engine.Preprocessor(output.get(), line, fileName)) return nullptr;
    if (!CloseWorkingFile(engine, output, path)) return nullptr;
    char* text = LoadFileToBuffer(path.c_str(), 0);
    if (!text) {
        char none[] = "";
        engine.ErrorReport(26, 0, -1, none);
    }
    return text;
}

// An earlier program goes with its trees and its text, which the engine
// owns: Compile keeps the new text without releasing the one it replaces,
// and the trees and the current token point into that old text.
void ReleaseProgram(QN_Script& engine) {
    engine.DeleteTreeList(engine.program);
    engine.program = nullptr;
    delete engine.currentToken;
    engine.currentToken = nullptr;
    std::free(engine.programText);
    engine.programText = nullptr;
    engine.scanPosition = nullptr;
    engine.lineStart = nullptr;
}

}  // namespace

// Running out of memory anywhere in the load (in the engine or in a block's
// Preprocess or VerifyTree) is error 4 and the result 0.
int QN_Script::LoadProgramCompiled(char* fileName) {
    if (QN_OutOfMemory::Stopped(*this)) return 0;
    return GuardMemory(*this, -1, 0, [&] {
        char* text = PrecompiledText(*this, fileName);
        if (!text) return 0;
        ReleaseProgram(*this);
        program = Compile(text);
        if (errorFlag || !program) return 0;

        std::string dumpPath;
        File dump = OpenWorkingFile(*this, DUMP_FILE, dumpPath);
        if (!dump) return 0;
        PrintTree(program, dump.get());
        if (!CloseWorkingFile(*this, dump, dumpPath) || errorFlag) return 0;

        if (!AskBlocks(*this, &QN_ScriptBlock::Preprocess)) return 0;
        if (!VerifyEveryTree(*this)) return 0;
        return AskBlocks(*this, &QN_ScriptBlock::VerifyTree);
    });
}

int QN_Script::SetWorkingDirectory(const char* directory) {
    // A constructor that ran out of memory made no state to record it in.
    if (!state) {
        QN_OutOfMemory::Stopped(*this);
        return 0;
    }
    if (!directory) {
        if (state) state->workingDirectory.clear();
        return 1;
    }
    const size_t length = std::strlen(directory);
    return GuardMemory(*this, -1, 0, [&] {
        if (length == 0 || length + FILE_NAME_ROOM >= QN_MAX_PATH) {
            std::string text = directory;
            ErrorReport(6, 0, -1, text.data());
            return 0;
        }
        state->workingDirectory = directory;
        return 1;
    });
}
