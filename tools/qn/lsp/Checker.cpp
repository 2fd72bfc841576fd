// Checker: the engine of "qn check" (ConsoleEngine with the standard blocks,
// argc/argv, no standard input, the working files in a private folder),
// with its reports kept instead of printed, a terminator that ends a check
// at its time limit or when a newer text arrives, and a library policy, since
// an editor checks whatever file it opens and a "#plugin" library is code.
#include "Checker.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "Console.h"
#include "QN_ListWrapper.h"
#include "QN_SourceMap.h"
#include "QN_StdBlocks.h"
#include "QN_Terminator.h"
#include "QN_TokenList.h"
#include "QN_util.h"
#include "ScriptArguments.h"
#include "Text.h"
#include "TokenInfo.h"

namespace qn_lsp {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The longest file compared with a document's text to decide whether the
// text is the file's.
constexpr size_t COMPARE_LIMIT = size_t(64) << 20;

// Engine error 5, "User break": what the terminator's stop is reported as.
constexpr int USER_BREAK = 5;

// Polled while the engine works; a nonzero answer stops it. It keeps references to the caller's
// cancel flag and timedOut, so both must outlive the engine that uses it.
class CheckTerminator : public QN_Terminator {
public:
    CheckTerminator(Clock::time_point limit, const std::atomic<bool>& stop, bool& expired)
        : deadline(limit), cancel(stop), timedOut(expired) {}
    int Terminate() override {
        // Cancelling is tested before the clock, so a check given up for a newer text is not
        // marked as timed out even when its deadline has passed as well.
        if (cancel.load()) return 1;
        if (Clock::now() < deadline) return 0;
        timedOut = true;
        return 1;
    }

private:
    Clock::time_point deadline;
    const std::atomic<bool>& cancel;
    bool& timedOut;
};

// Brings a path into the form in which the source map names files, so that the two can be compared
// as plain strings. A name that cannot be made absolute is returned unchanged.
std::string Normalised(const std::string& name) {
    std::vector<char> path(QN_MAX_PATH, '\0');
    if (!FullPathFromRelative(path.data(), name.c_str(), 1, path.size())) return name;
    StreamlinePath(path.data());
    return path.data();
}

// Every report kept with the file and line it names, as ConsoleEngine
// works them out, and the full path of the file.
class CheckEngine : public qn_tool::ConsoleEngine {
public:
    CheckEngine(const std::string& file, const std::string& shown)
        : ConsoleEngine(qn_tool::ErrorFormat::GCC, file, shown) {
        // Whatever ConsoleEngine would hold back for printing goes to a string that ErrorReport
        // empties; the findings are the only output of a check.
        held = &discarded;
        console.mode = qn_tool::ConsoleReporter::Mode::DISCARD;
    }

    void ErrorReport(int code, int offset, int line, char* text) override {
        const qn_tool::Diagnostic d = Describe(code, offset, line, text);
        Finding f;
        f.code = d.code;
        f.message = d.message;
        f.detail = d.detail;
        // MapLine changes its argument from a line of the preprocessed text to a line of the file
        // it returns. Without a source map, or for a line below 1, the path stays "" and the
        // finding's line becomes -1.
        int mapped = line;
        const char* path = sourceMap && line >= 1 ? sourceMap->MapLine(mapped) : "";
        f.path = path ? path : "";
        f.line = f.path.empty() ? -1 : mapped;
        f.includeLine = IncludeLineFor(line);
        findings.push_back(std::move(f));
        discarded.clear();
        // The base class still handles the report in its own way. The text it produces is cleared
        // before and after, so nothing piles up over many errors.
        ConsoleEngine::ErrorReport(code, offset, line, text);
        discarded.clear();
    }

    // Every file the source map names, the main file as its document.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        const QN_List* paths = sourceMap ? sourceMap->GetList(0) : nullptr;
        for (int i = 0; paths && paths->strArray && i < paths->count; ++i) {
            const std::string path = paths->strArray[i] ? paths->strArray[i] : "";
            if (path.empty() || path == mainPath) continue;
            // A file has one segment per stretch in the source map, so the same path can occur
            // several times; it is listed once, in order of first appearance.
            bool seen = false;
            for (const std::string& f : files) seen = seen || f == path;
            if (!seen) files.push_back(path);
        }
        return files;
    }

    // Must be set before the program is loaded, because reports made during loading are compared
    // with it in IncludeLineFor.
    std::string mainPath;  // the loaded file, as the source map names it
    std::vector<Finding> findings;

private:
    // The "#include" line of the main file whose expansion holds the
    // preprocessed line, or -1 when the line is the main file's own. The
    // source map has one segment per stretch of a file; an include's
    // segment starts at the line of its directive.
    int IncludeLineFor(int line) {
        if (!sourceMap || line < 1) return -1;
        const QN_List* paths = sourceMap->GetList(0);
        const QN_List* starts = sourceMap->GetList(1);
        if (!paths || !starts || !paths->strArray || !starts->intArray) return -1;
        const int count = paths->count < starts->count ? paths->count : starts->count;
        int segment = -1;
        for (int i = 0; i < count; ++i) {
            // The comparison is strict: a line equal to a start still belongs to the segment
            // before it. That is why the start of an include maps back to its directive in the
            // main file.
            if (starts->intArray[i] < line) segment = i;
        }
        if (segment < 0 || mainPath == paths->strArray[segment]) return -1;
        int main = -1;
        for (int i = segment - 1; i >= 0; --i) {
            if (mainPath == paths->strArray[i]) {
                main = i;
                break;
            }
        }
        if (main < 0 || main + 1 >= count) return -1;
        // Uses the segment after main, not the one holding the line: with nested includes, the
        // former is the file the main file includes directly, and only that one has a directive
        // there.
        int directive = static_cast<int>(starts->intArray[main + 1]);
        const char* path = sourceMap->MapLine(directive);
        return path && mainPath == path ? directive : -1;
    }

    std::string discarded;
};

// Called by the engine with the Settings that Check registered; 1 lets the library load and 0
// refuses it. A name without any slash or backslash is accepted without a look at
// pluginDirectories.
int AllowLibrary(void* context, const char* name) {
    const Settings& settings = *static_cast<const Settings*>(context);
    if (settings.allowAllPlugins) return 1;
    const std::string library = name ? name : "";
    if (library.find('/') == std::string::npos && library.find('\\') == std::string::npos) return 1;
    std::error_code error;
    // A relative name counts from the current directory, which Check has moved to the document's
    // folder. Links and ".." are resolved on both sides before comparing, so "plugins/../other/x"
    // is judged by "other". A folder that cannot be resolved is refused.
    const fs::path folder = fs::weakly_canonical(fs::absolute(library, error).parent_path(), error);
    if (error) return 0;
    for (const std::string& allowed : settings.pluginDirectories) {
        const fs::path dir = fs::weakly_canonical(allowed, error);
        // Only the very folder matches, not the folders below it. An entry that fails to resolve
        // is passed over and the next one tried.
        if (!error && dir == folder) return 1;
    }
    return 0;
}

// Reads the token table as parallel columns in which one row describes one token; a row with a
// library name came from a plugin. Names are copied into the result, so it stays usable after the
// engine is gone.
std::vector<PluginFunction> PluginFunctions(QN_Script& engine) {
    std::vector<PluginFunction> functions;
    QN_TokenList* table = engine.tokenTable;
    if (!table) return functions;
    const QN_List* texts = table->GetList(TOKEN_COLUMN_TEXT);
    const QN_List* values = table->GetList(TOKEN_COLUMN_VALUETYPE);
    const QN_List* args = table->GetList(TOKEN_COLUMN_ARGTYPES);
    const QN_List* libraries = table->GetList(TOKEN_COLUMN_LIBRARY);
    if (!texts || !values || !args || !libraries) return functions;
    for (int row = 0; row < texts->count && row < libraries->count; ++row) {
        const char* library = libraries->strArray[row];
        if (!library || !*library) continue;
        PluginFunction f;
        f.name = texts->strArray[row] ? texts->strArray[row] : "";
        f.library = library;
        f.resultType = static_cast<int>(values->intArray[row]);
        // An integer cell of this column holds a pointer to a list of type masks, one per
        // argument. A null pointer leaves masks empty.
        if (const auto* masks = reinterpret_cast<const QN_List*>(args->intArray[row])) {
            for (int i = 0; i < masks->count; ++i)
                f.masks.push_back(static_cast<int>(masks->intArray[i]));
        }
        functions.push_back(std::move(f));
    }
    return functions;
}

// The engine as "qn check" sets it up (Program.cpp), but for the terminal
// hooks: reports are kept, and a terminator of the check's own is set.
bool SetUp(CheckEngine& engine, const std::string& work) {
    // The standard blocks come first, since DeclareArguments and AllowInput work on them. When the
    // working directory is refused, the engine has already reported it, so the caller finds the
    // reason among the findings.
    QN_AddStdBlocks(engine);
    if (!engine.SetWorkingDirectory(work.c_str())) return false;
    qn_tool::DeclareArguments(engine, {});
    qn_tool::AllowInput(engine, false);
    return true;
}

// "%g" drops needless zeros: 2.0 becomes "2 s" and 0.5 becomes "0.5 s".
std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Separates names from operators and punctuation in the token table. Bytes from 0x80 up count as
// letters, so UTF-8 names pass; the cast to unsigned char keeps them in the range isalnum accepts.
bool IsWord(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '_' || c >= 0x80)) return false;
    }
    return true;
}

std::string Arguments(const int* masks, int count) {
    std::string s = "(";
    for (int i = 0; i < count; ++i) {
        if (i) s += ", ";
        s += TypeText(masks[i]);
    }
    return s + ")";
}

// Moves the process to a folder for as long as the object lives. The current directory belongs to
// the whole process, so two checks must not overlap, nor may other threads rely on relative paths
// meanwhile.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& folder) {
        std::error_code error;
        saved = fs::current_path(error);
        if (error || folder.empty()) return;
        fs::current_path(folder, error);
        changed = !error;
    }
    ~CurrentDirectory() {
        std::error_code error;
        // Goes back only when the constructor really moved; after an empty folder or a failure
        // there is nothing to undo.
        if (changed) fs::current_path(saved, error);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path saved;
    bool changed = false;
};

}  // namespace

Checker::Checker(std::string folder, Settings setup)
    : work(std::move(folder)), settings(std::move(setup)) {}

// Loads the text in a fresh engine, from the file itself or from a copy in the working folder, and
// turns what the engine kept into a result. Findings, plugins and file names are taken over before
// the engine is destroyed at the end of the inner block.
CheckResult Checker::Check(const std::string& path, const std::string& text,
                           const std::atomic<bool>& cancel) {
    // The time limit counts from here, so comparing and copying the text use up part of it.
    const Clock::time_point started = Clock::now();
    CheckResult result;
    std::error_code error;
    const fs::path document = path;
    const fs::path folder = path.empty() ? fs::path() : document.parent_path();

    // The file itself when the text is what it holds: then the check is
    // "qn check FILE" to the letter.
    std::string saved;
    const bool asSaved = !path.empty() && ReadFile(path, saved, COMPARE_LIMIT) && saved == text;
    std::string file = path;
    fs::path copyFolder;
    if (!asSaved) {
        copyFolder = fs::path(work) / "unsaved";
        fs::create_directories(copyFolder, error);
        const std::string name = path.empty() ? "untitled.qn" : document.filename().string();
        file = (copyFolder / name).string();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // One test covers opening, writing and the flush in close(), since a stream keeps its
        // failure state. A folder that could not be created shows up here too, as a file that did
        // not open.
        if (!out) {
            Finding f;
            f.path = path;
            f.message = "the text could not be copied into " + copyFolder.string();
            result.findings.push_back(std::move(f));
            return result;
        }
    }

    {
        CurrentDirectory here(folder);
        // Declared before the engine and so destroyed after it, as the terminator writes to it
        // through a reference.
        bool timedOut = false;
        CheckEngine engine(file, path);
        engine.mainPath = Normalised(file);
        engine.SetTerminator(new CheckTerminator(
            started +
                std::chrono::microseconds(static_cast<long long>(settings.checkSeconds * 1e6)),
            cancel, timedOut));
        engine.SetLibraryPolicy(&AllowLibrary, &settings);
        if (SetUp(engine, work)) {
            // LoadProgramCompiled takes a writable buffer, so it gets a copy and file stays intact
            // for the removal below.
            std::string name = file;
            engine.LoadProgramCompiled(&name[0]);
        }
        // Tells whether the flag is set by now, which can also be so when the load ran to its end
        // before noticing it.
        result.cancelled = cancel.load();
        result.plugins = PluginFunctions(engine);
        result.files = engine.Files();
        for (Finding& f : engine.findings) {
            // Reports on the copy are handed out under the document's own path, so the caller
            // never sees the temporary name.
            if (f.path == engine.mainPath) f.path = path;
            // Both kinds of stop arrive as the same error code; timedOut tells them apart. After a
            // cancel the engine's own message stays.
            if (timedOut && f.code == USER_BREAK) {
                f.timedOut = true;
                f.message = "the check took longer than " + SecondsText(settings.checkSeconds) +
                            " and was stopped";
                f.detail.clear();
            }
            result.findings.push_back(std::move(f));
        }
    }
    // copyFolder is set only when a copy was made. Without this test, file would be the user's own
    // document and would be deleted.
    if (!copyFolder.empty()) fs::remove(file, error);
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
}

std::string TypeText(int valueTypes) {
    static const struct {
        int type;
        const char* name;
    } TYPES[] = {{TOKEN_NUMBER, "num"},
                 {TOKEN_STRING, "str"},
                 {TOKEN_NUMLIST, "num[]"},
                 {TOKEN_STRLIST, "str[]"}};
    // -1 has every bit set and would otherwise match all four types, so it is handled before the
    // masks.
    if (valueTypes == -1) return "void";
    std::string text;
    for (const auto& t : TYPES) {
        // A type is named only when all of its bits are present. Several are joined in table
        // order, such as "num|str", and a mask matching none gives "void".
        if ((valueTypes & t.type) != t.type) continue;
        if (!text.empty()) text += "|";
        text += t.name;
    }
    return text.empty() ? "void" : text;
}

std::string PluginSignature(const PluginFunction& function) {
    return TypeText(function.resultType) + " " + function.name +
           Arguments(function.masks.data(), static_cast<int>(function.masks.size()));
}

// Asks an engine that loads no program, so the names are those of the standard blocks plus argc
// and argv. Rows that are not keywords, or whose text is not a word, are left out.
std::vector<KnownName> KnownNames() {
    std::vector<KnownName> names;
    qn_tool::ConsoleEngine engine(qn_tool::ErrorFormat::GCC, "", "");
    QN_AddStdBlocks(engine);
    qn_tool::DeclareArguments(engine, {});
    const QN_List* texts =
        engine.tokenTable ? engine.tokenTable->GetList(TOKEN_COLUMN_TEXT) : nullptr;
    const QN_List* kinds =
        engine.tokenTable ? engine.tokenTable->GetList(TOKEN_COLUMN_KIND) : nullptr;
    if (!texts || !kinds) return names;
    for (int row = 0; row < texts->count && row < kinds->count; ++row) {
        const char* text = texts->strArray[row];
        if (kinds->intArray[row] != TOKEN_KEYWORD || !IsWord(text)) continue;
        KnownName known;
        known.name = text;
        int result = -1;
        int masks[16] = {0};
        const int count = QN_StdBuiltinSignature(engine, text, &result, masks, 16);
        // A count outside 0 to 16 means there is no signature that fits in masks; the name is then
        // matched against the type words and print, and otherwise keeps the default kind.
        if (count >= 0 && count <= 16) {
            known.kind = KnownName::Kind::FUNCTION;
            known.signature = TypeText(result) + " " + known.name + Arguments(masks, count);
        } else if (known.name == "num" || known.name == "str" || known.name == "void") {
            known.kind = KnownName::Kind::TYPE;
        } else if (known.name == "print") {
            known.kind = KnownName::Kind::FUNCTION;
            known.signature = "void print(...)";
        }
        names.push_back(std::move(known));
    }
    return names;
}

}  // namespace qn_lsp
