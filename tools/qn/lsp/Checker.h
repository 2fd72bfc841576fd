// Checker: a document checked by the engine exactly as "qn check" checks a
// file (the same engine class, blocks, host functions and settings), from
// the editor's text. A text that matches the file on disk is loaded from
// the file itself; any other text from a copy in the server's private
// working directory, never beside the document, with the document's folder
// as the current directory so that its includes resolve as they would.
// Also: the names the language knows (keywords, built-ins, host and
// plug-in functions) with their signatures.
#ifndef QN_LSP_CHECKER_H
#define QN_LSP_CHECKER_H

#include <atomic>
#include <string>
#include <vector>

class QN_Script;

namespace qn_lsp {

struct Settings {
    double checkSeconds = 5;  // a check that takes longer is stopped and says so
    // "#plugin" libraries named by a path are loaded from these folders
    // only (or from anywhere with allowAllPlugins); a library named without
    // a folder comes from the system's library path and is always allowed.
    std::vector<std::string> pluginDirectories;
    bool allowAllPlugins = false;
};

// One report of a check, as "qn check" reports it.
struct Finding {
    std::string path;  // the file it names (the document's own path for the document), or ""
    int line = -1;     // 1-based in that file, or -1
    int code = 0;
    std::string message;
    std::string detail;
    bool timedOut = false;  // the check was stopped at its time limit
    // For a report inside an included file: the document's "#include" line
    // (1-based) that leads to it, or -1.
    int includeLine = -1;
};

// A function a "#plugin" line brought in, as its library describes it.
struct PluginFunction {
    std::string name;
    std::string library;
    int resultType = -1;
    std::vector<int> masks;
};

struct CheckResult {
    std::vector<Finding> findings;
    std::vector<PluginFunction> plugins;
    std::vector<std::string> files;  // every file the check read (the document's own as path)
    bool cancelled = false;          // a newer text came first; nothing to publish
    double seconds = 0;
};

class Checker {
public:
    // work: the private working directory (the engine's working files and
    // the copies of unsaved texts go there).
    Checker(std::string work, Settings settings);

    // path: the document's file ("" for a document without one). cancel,
    // when it becomes true, stops the check as soon as the engine polls.
    CheckResult Check(const std::string& path, const std::string& text,
                      const std::atomic<bool>& cancel);

    const Settings& Setup() const { return settings; }

private:
    std::string work;
    Settings settings;
};

// A name the language knows without a program: keywords, type names,
// built-ins and the qn command's host functions.
struct KnownName {
    enum class Kind { KEYWORD, TYPE, FUNCTION };
    std::string name;
    Kind kind = Kind::KEYWORD;
    std::string signature;  // for a function: "num len(str|num[]|str[] x1)"
};

// Read from an engine set up as "qn check" sets one up.
std::vector<KnownName> KnownNames();

// "num", "str", "num[]", "str[]", "void"; a mask of several as "num|str".
std::string TypeText(int valueTypes);
std::string PluginSignature(const PluginFunction& function);

}  // namespace qn_lsp

#endif
