// Preprocessor: expands a program file and the files it includes into one
// text, replacing each "#include" and "#plugin" line by an empty line, and
// records in the source map where each stretch of output came from. Only
// regular files are read; a byte-order mark that opens a file is skipped, a
// lone carriage return ends a line like a line feed does, and a zero byte
// is an error: the text after it would never be compiled. A file that
// cannot be read is error 26 naming it and the reason, at the line of the
// #include that named it (line -1 for the program file itself); a read
// that fails part-way is error 26 at the line being read. Running out of
// memory, in the engine or in the system's opening and reading of a file,
// is error 4 at the line being read or expanded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "LoadState.h"
#include "OutOfMemory.h"
#include "QN_Errors.h"
#include "QN_PlatformSystem.h"
#include "QN_Script.h"
#include "QN_SourceMap.h"
#include "QN_util.h"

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

// Reads a file line by line, each whole line with its line end, however
// long it is. The buffer belongs to the reader of one file (made with its
// first line, freed with the reader): nothing of it is kept per thread,
// where a first use that ran out of memory could not be reported. The
// file is given per line, since it is closed and opened again around an
// include.
class LineReader {
public:
    LineReader() = default;
    ~LineReader() { std::free(data); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line into line: true when there was one; false at the end
    // of the file, and false with Failed() set (and why in Error()) when
    // reading failed, so that a failure never passes for the end.
    bool Next(FILE* file, std::string& line) {
        line.clear();
        const long length = QN_Platform::ReadLine(file, &data, &capacity, &reason);
        if (length == QN_Platform::LINE_FAILED) {
            failed = true;
            return false;
        }
        if (length <= 0) return false;
        line.assign(data, static_cast<size_t>(length));
        // One huge line does not hold its memory for the rest of the file.
        if (capacity > (size_t(1) << 20)) {
            std::free(data);
            data = nullptr;
            capacity = 0;
        }
        return true;
    }

    bool Failed() const { return failed; }
    int Error() const { return reason; }

private:
    char* data = nullptr;
    size_t capacity = 0;
    int reason = 0;
    bool failed = false;
};

bool HasLineEnd(const std::string& line) { return !line.empty() && line.back() == '\n'; }

size_t SkipBlanks(const std::string& line, size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
    return at;
}

bool StartsWith(const std::string& line, size_t at, const char* word) {
    return line.compare(at, std::strlen(word), word) == 0;
}

// The quoted name after a directive word: everything after the opening
// quote up to the next quote or the end of the line as read (closed then
// says whether the quote was closed). False when no quote follows the word.
bool DirectiveName(const std::string& line, size_t wordEnd, std::string& name, bool& closed) {
    size_t at = SkipBlanks(line, wordEnd);
    if (at >= line.size() || line[at] != '"') return false;
    size_t close = line.find('"', at + 1);
    closed = close != std::string::npos;
    name = line.substr(at + 1, closed ? close - at - 1 : std::string::npos);
    return true;
}

// A name as a report shows it: without the line end an unclosed quote
// left in it.
std::string Shown(std::string name) {
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

// Error 26 ("Error reading program file") with a text that names the file
// and says why.
int FileError(QN_Script& engine, int line, const std::string& text) {
    std::string copy = text;
    engine.ErrorReport(QN_ERR_READ_FILE, 0, line, copy.data());
    return 0;
}

int CannotOpen(QN_Script& engine, int line, const std::string& name, const char* reason) {
    return FileError(engine, line, "cannot open '" + Shown(name) + "': " + reason);
}

const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// The next carriage return at or after from that no line feed follows: a
// line end of its own (old Macintosh files), or npos.
size_t LoneCarriageReturn(const std::string& text, size_t from) {
    for (size_t at = text.find('\r', from); at != std::string::npos; at = text.find('\r', at + 1)) {
        if (at + 1 >= text.size() || text[at + 1] != '\n') return at;
    }
    return std::string::npos;
}

// The name an include is preprocessed under: a relative name is looked for
// beside the including file first, so that a program loads the same from
// any current directory; when no such file is there the name stays as
// written, which resolves against the current directory.
std::string IncludeTarget(const std::string& includingPath, const std::string& name) {
    const bool absolute = (!name.empty() && name[0] == QN_Platform::PATH_SEPARATOR) ||
                          (name.size() > 1 && name[1] == ':');
    const size_t slash = includingPath.rfind(QN_Platform::PATH_SEPARATOR);
    if (name.empty() || absolute || slash == std::string::npos) return name;
    std::string beside = includingPath.substr(0, slash + 1) + name;
    // Looked at, not opened: a pipe there must not be waited on.
    return QN_Platform::KindOfFile(beside.c_str()) == QN_Platform::FILE_REGULAR ? beside : name;
}

// Expands one open file line by line into the output. The file is closed
// while an included file is read, so at most one input file is open at a
// time however deep the includes go.
int PreprocessFile(QN_Script& engine, FILE* output, int& line, char* fileName);

// A program text in memory (LoadProgramText), read line by line like a file.
struct MemorySource {
    const char* text = nullptr;
    size_t size = 0;
    size_t at = 0;

    bool ReadLine(std::string& line) {
        if (at >= size) {
            line.clear();
            return false;
        }
        const void* found = std::memchr(text + at, '\n', size - at);
        const size_t end =
            found ? static_cast<size_t>(static_cast<const char*>(found) - text) + 1 : size;
        line.assign(text + at, end - at);
        at = end;
        return true;
    }
};

class FileExpansion {
public:
    FileExpansion(QN_Script& owner, FILE* out, int& counter, const char* resolved,
                  const std::string& given, File opened)
        : engine(owner),
          output(out),
          line(counter),
          path(resolved),
          name(given),
          file(std::move(opened)) {}
    // The program text itself from memory: it has no folder, so its
    // includes resolve against the current directory.
    FileExpansion(QN_Script& owner, FILE* out, int& counter, const std::string& given,
                  MemorySource source)
        : engine(owner),
          output(out),
          line(counter),
          path(given),
          name(given),
          memory(source),
          inMemory(true) {}

    // Running out of memory is reported at the line being read or
    // expanded, in this file.
    int Run() {
        try {
            return Expand();
        } catch (const std::bad_alloc&) {
            QN_OutOfMemory::Report(engine, reading ? line + 1 : line);
            return 0;
        }
    }

private:
    int Expand() {
        std::string text;
        bool first = true;
        LineReader reader;
        for (;;) {
            reading = true;
            const bool more = inMemory ? memory.ReadLine(text) : reader.Next(file.get(), text);
            if (!more) break;
            reading = false;
            if (first && text.compare(0, 3, BYTE_ORDER_MARK) == 0) text.erase(0, 3);
            // "#!" on the first line names the interpreter of an executable
            // script: the line stays, empty, so that line numbers do not move.
            if (first && text.compare(0, 2, "#!") == 0) text.erase(0, text.find_first_of("\r\n"));
            first = false;
            // A lone carriage return ends a line: the line goes out with
            // "\r\n", so that the lexer and line comments see its end.
            for (size_t start = 0; start < text.size();) {
                const size_t end = LoneCarriageReturn(text, start);
                const bool lone = end != std::string::npos;
                std::string piece =
                    lone ? text.substr(start, end - start) + "\r\n" : text.substr(start);
                start = lone ? end + 1 : text.size();
                if (!Line(piece)) return 0;
            }
        }
        // A read that failed part-way must not pass for the end of the
        // file: it is reported at the line that was being read.
        if (!inMemory && reader.Failed()) {
            if (reader.Error() == ENOMEM) {
                QN_OutOfMemory::Report(engine, line + 1);
                return 0;
            }
            return FileError(
                engine, line + 1,
                "cannot read '" + Shown(name) + "': " + QN_Platform::ErrorText(reader.Error()));
        }
        return 1;
    }

    // One line of the file, its line end included.
    int Line(const std::string& text) {
        line++;
        fileLine++;
        if (text.find('\0') != std::string::npos) {
            return FileError(
                engine, line,
                "'" + Shown(name) + "' holds a zero byte at line " + std::to_string(fileLine));
        }
        size_t at = SkipBlanks(text, 0);
        if (StartsWith(text, at, INCLUDE)) return Include(text, at + std::strlen(INCLUDE));
        if (StartsWith(text, at, PLUGIN)) return LoadPlugin(text, at + std::strlen(PLUGIN));
        WriteLine(text);
        return 1;
    }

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
        std::string included;
        bool closed = false;
        if (!DirectiveName(text, wordEnd, included, closed)) return ExpectingQuote(text);
        if (!closed) return CannotOpen(engine, line, included, "the name has no closing quote");
        long position = inMemory ? 0 : std::ftell(file.get());
        file.reset();
        {
            DepthGuard level;
            std::string target = inMemory ? included : IncludeTarget(path, included);
            if (!engine.Preprocessor(output, line, target.data())) return 0;
        }
        // The rest of this file is a new stretch of output.
        engine.sourceMap->Push(path.data(), line);
        return inMemory ? 1 : Reopen(position);
    }

    int LoadPlugin(const std::string& text, size_t wordEnd) {
        Write(DIRECTIVE_LINE, std::strlen(DIRECTIVE_LINE));
        std::string library;
        bool closed = false;
        if (!DirectiveName(text, wordEnd, library, closed)) return ExpectingQuote(text);
        return engine.Plugin(library.data(), line);
    }

    int ExpectingQuote(const std::string& text) {
        file.reset();
        std::string copy = text;
        engine.ErrorReport(QN_ERR_QUOTE_EXPECTED, 0, line, copy.data());
        return 0;
    }

    // The including file may have gone while the included one was read;
    // reading must then stop rather than go on without a file.
    int Reopen(long position) {
        int error = 0;
        file.reset(QN_Platform::OpenRegularFile(path.c_str(), &error));
        if (!file && error == ENOMEM) {
            QN_OutOfMemory::Report(engine, line);
            return 0;
        }
        if (!file || position < 0 || std::fseek(file.get(), position, SEEK_SET) != 0) {
            file.reset();
            return FileError(engine, line,
                             "cannot read '" + Shown(name) + "' on after an include: " +
                                 (error ? QN_Platform::ErrorText(error) : "it changed"));
        }
        return 1;
    }

    QN_Script& engine;
    FILE* output;
    int& line;
    std::string path;
    std::string name;  // as the program or the host wrote it
    File file;
    MemorySource memory;
    bool inMemory = false;
    int fileLine = 0;            // lines of this file read so far
    bool reading = false;        // in the reader, not in a line read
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
        engine.ErrorReport(QN_ERR_WRITE_FILE, 0, -1, none);  // there is nowhere to write the text
        return 0;
    }
    std::string name = fileName ? fileName : "";
    // An included file's errors are at the line of its #include, which the
    // report turns into the including file and its line.
    const int at = includeDepth > 0 ? line : -1;
    // The program text of LoadProgramText: the source map names it as the
    // host did, since it is no file.
    const QN_LoadState* state = QN_LoadStateOf(engine);
    if (includeDepth == 0 && state && state->memoryText && name == state->memoryName) {
        engine.sourceMap->Push(name.data(), line);
        MemorySource source{state->memoryText, state->memorySize, 0};
        return FileExpansion(engine, output, line, name, source).Run();
    }
    // The resolved path is the file's identity: the same file reached by
    // two spellings is still processed once.
    std::vector<char> path(QN_MAX_PATH, '\0');
    int relative = name.size() > 1 && name[1] == ':' ? 0 : 1;
    if (!FullPathFromRelative(path.data(), name.c_str(), relative, path.size())) {
        return CannotOpen(engine, at, name,
                          name.empty() ? "the name is empty" : "the name is too long for a path");
    }
    StreamlinePath(path.data());
    if (engine.sourceMap->Find(0, path.data()) >= 0) return 1;
    if (includeDepth > MAX_INCLUDE_DEPTH) {
        return CannotOpen(engine, at, name, "includes nest deeper than 1000 files");
    }
    int error = 0;
    File file(QN_Platform::OpenRegularFile(path.data(), &error));
    if (!file && error == ENOMEM) {
        QN_OutOfMemory::Report(engine, at);
        return 0;
    }
    if (!file) return CannotOpen(engine, at, name, QN_Platform::ErrorText(error));
    engine.sourceMap->Push(path.data(), line);
    return FileExpansion(engine, output, line, path.data(), name, std::move(file)).Run();
}

}  // namespace
