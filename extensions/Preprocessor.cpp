// Preprocessor: expands a program file and the files it includes into one
// text, replacing each "#include" and "#plugin" line by an empty line, and
// records in the source map where each stretch of output came from.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QN_Script.h"
#include "QN_SourceMap.h"
#include "QN_util.h"
#include "engine/OutOfMemory.h"

namespace {

const char INCLUDE[] = "#include";
const char PLUGIN[] = "#plugin";
// What a directive line becomes in the output.
const char DIRECTIVE_LINE[] = "\r\n";
// Includes nest by recursion, one level per distinct file; a chain of
// generated files deeper than this is refused before the stack runs out.
constexpr int MAX_INCLUDE_DEPTH = 1000;

// Include levels open in the current Preprocessor call. An engine runs on
// one thread; engines on different threads keep separate counts.
thread_local int includeDepth = 0;

struct DepthGuard {
    DepthGuard() { includeDepth++; }
    ~DepthGuard() { includeDepth--; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads one whole line, its line end included, however long it is.
// Returns false at the end of the file, when nothing was read. The
// platform's reader takes a line at a time, not a character.
bool ReadLine(FILE* file, std::string& line) {
    struct Buffer {
        char* data = nullptr;
        size_t capacity = 0;
        ~Buffer() { std::free(data); }
    };
    thread_local Buffer buffer;
    const long length = QN_Platform::ReadLine(file, &buffer.data, &buffer.capacity);
    if (length <= 0) {
        line.clear();
        return false;
    }
    line.assign(buffer.data, static_cast<size_t>(length));
    // One huge line does not hold its memory for good.
    if (buffer.capacity > (size_t(1) << 20)) {
        std::free(buffer.data);
        buffer.data = nullptr;
        buffer.capacity = 0;
    }
    return true;
}

bool HasLineEnd(const std::string& line) { return !line.empty() && line.back() == '\n'; }

size_t SkipBlanks(const std::string& line, size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
    return at;
}

bool StartsWith(const std::string& line, size_t at, const char* word) {
    return line.compare(at, std::strlen(word), word) == 0;
}

// The quoted name after a directive word: everything after the opening
// quote up to the next quote or the end of the line as read. False when
// no quote follows the word.
bool DirectiveName(const std::string& line, size_t wordEnd, std::string& name) {
    size_t at = SkipBlanks(line, wordEnd);
    if (at >= line.size() || line[at] != '"') return false;
    size_t close = line.find('"', at + 1);
    name = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    return true;
}

// A directory opens for reading on some systems and fails at the first
// read; probing one character tells it from a file, even an empty one.
bool IsReadable(FILE* file) {
    int c = std::getc(file);
    if (c == EOF) return !std::ferror(file);
    return std::ungetc(c, file) != EOF;
}

// Expands one open file line by line into the output. The file is closed
// while an included file is read, so at most one input file is open at a
// time however deep the includes go.
int PreprocessFile(QN_Script& engine, FILE* output, int& line, char* fileName);

class FileExpansion {
public:
    FileExpansion(QN_Script& owner, FILE* out, int& counter, const char* resolved, File opened)
        : engine(owner), output(out), line(counter), path(resolved), file(std::move(opened)) {}

    int Run() {
        std::string text;
        while (ReadLine(file.get(), text)) {
            line++;
            size_t at = SkipBlanks(text, 0);
            int ok = 1;
            if (StartsWith(text, at, INCLUDE))
                ok = Include(text, at + std::strlen(INCLUDE));
            else if (StartsWith(text, at, PLUGIN))
                ok = LoadPlugin(text, at + std::strlen(PLUGIN));
            else
                WriteLine(text);
            if (!ok) return 0;
        }
        // A read that failed part-way must not pass for the end of the file.
        if (std::ferror(file.get())) {
            engine.ErrorReport(26, 0, -1, path.data());
            return 0;
        }
        return 1;
    }

private:
    void Write(const char* bytes, size_t size) { std::fwrite(bytes, 1, size, output); }

    // A last line without a line end gets one, so that what follows in the
    // output (the rest of an including file) starts on a line of its own and
    // the output has as many lines as the counter counted. It ends like the
    // line before it: CRLF files stay CRLF, LF files stay LF.
    void WriteLine(const std::string& text) {
        Write(text.data(), text.size());
        if (!HasLineEnd(text)) {
            Write(lineEnd, std::strlen(lineEnd));
        } else {
            bool crlf = text.size() > 1 && text[text.size() - 2] == '\r';
            lineEnd = crlf ? "\r\n" : "\n";
        }
    }

    int Include(const std::string& text, size_t wordEnd) {
        Write(DIRECTIVE_LINE, std::strlen(DIRECTIVE_LINE));
        std::string name;
        if (!DirectiveName(text, wordEnd, name)) return ExpectingQuote(text);
        long position = std::ftell(file.get());
        file.reset();
        {
            DepthGuard level;
            if (!engine.Preprocessor(output, line, name.data())) return 0;
        }
        // The rest of this file is a new stretch of output.
        engine.sourceMap->Push(path.data(), line);
        return Reopen(position);
    }

    int LoadPlugin(const std::string& text, size_t wordEnd) {
        Write(DIRECTIVE_LINE, std::strlen(DIRECTIVE_LINE));
        std::string name;
        if (!DirectiveName(text, wordEnd, name)) return ExpectingQuote(text);
        return engine.Plugin(name.data(), line);
    }

    int ExpectingQuote(const std::string& text) {
        file.reset();
        std::string copy = text;
        engine.ErrorReport(30, 0, line, copy.data());
        return 0;
    }

    // The including file may have gone while the included one was read;
    // reading must then stop rather than go on without a file.
    int Reopen(long position) {
        file.reset(std::fopen(path.c_str(), "rb"));
        if (!file || position < 0 || std::fseek(file.get(), position, SEEK_SET) != 0) {
            file.reset();
            engine.ErrorReport(26, 0, -1, path.data());
            return 0;
        }
        return 1;
    }

    QN_Script& engine;
    FILE* output;
    int& line;
    std::string path;
    File file;
    const char* lineEnd = "\n";  // the line end of the last line read
};

}  // namespace

int QN_Script::Preprocessor(FILE* output, int& line, char* fileName) {
    if (QN_OutOfMemory::Stopped(*this)) return 0;
    return GuardMemory(*this, -1, 0, [&] { return PreprocessFile(*this, output, line, fileName); });
}

namespace {

int PreprocessFile(QN_Script& engine, FILE* output, int& line, char* fileName) {
    if (!output) {
        char none[] = "";
        engine.ErrorReport(6, 0, -1, none);  // there is nowhere to write the text
        return 0;
    }
    std::string name = fileName ? fileName : "";
    // The resolved path is the file's identity: the same file reached by
    // two spellings is still processed once.
    std::vector<char> path(QN_MAX_PATH, '\0');
    int relative = name.size() > 1 && name[1] == ':' ? 0 : 1;
    if (!FullPathFromRelative(path.data(), name.c_str(), relative, path.size())) {
        engine.ErrorReport(26, 0, -1, name.data());  // empty, or too long for a path
        return 0;
    }
    StreamlinePath(path.data());
    if (engine.sourceMap->Find(0, path.data()) >= 0) return 1;
    if (includeDepth > MAX_INCLUDE_DEPTH) {
        engine.ErrorReport(26, 0, -1, name.data());
        return 0;
    }

    File file(std::fopen(path.data(), "rb"));
    if (!file) {
        char none[] = "";
        engine.ErrorReport(26, 0, -1, none);
        return 0;
    }
    if (!IsReadable(file.get())) {
        engine.ErrorReport(26, 0, -1, name.data());
        return 0;
    }
    engine.sourceMap->Push(path.data(), line);
    return FileExpansion(engine, output, line, path.data(), std::move(file)).Run();
}

}  // namespace
