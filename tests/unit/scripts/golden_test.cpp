// Golden script tests: every tests/scripts/<feature>/<behaviour>.qn (names
// starting with "_" are included files, not tests) is loaded and run through
// the standard blocks the way a host does, and its expectation comments are
// checked:
//   // expect: TEXT                 the next line print writes
//   // expect error CODE line N     the one report: code and mapped line
//   // expect error CODE line N file NAME   ... in file NAME (an included one)
//   // expect report: TEXT          a line of that report's text ({dir} = the
//                                   script's folder)
//   // tree: DUMP                   a line of the tree dump (in order)
//   // entry: NAME                  the entry point (default main)
// Beside a script, NAME.precompile and NAME.compile hold the exact bytes of
// the working files the load must write, and NAME.code the exact listing of
// the compiled program (QN_StdDumpCode) after the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QN_StdBlocks.h"
#include "QN_util.h"
#include "TestEngine.h"

namespace {

namespace fs = std::filesystem;

struct Expectations {
    std::vector<std::string> output;
    std::vector<std::string> trees;
    std::vector<std::string> reportLines;
    int errorCode = -1;
    int errorLine = 0;
    std::string errorFile;
    std::string entry = "main";
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The text after marker on line, or npos when the line has no such comment.
size_t After(const std::string& line, const std::string& marker) {
    size_t at = line.find(marker);
    return at == std::string::npos ? at : at + marker.size();
}

// folder with its separator, spelled as the engine writes a resolved path
// (on Windows: drive, backslashes).
std::string EngineFolder(const fs::path& folder) {
    char path[QN_MAX_PATH];
    if (!FullPathFromRelative(path, folder.u8string().c_str(), 1)) return folder.u8string() + "/";
    StreamlinePath(path);
    return std::string(path) + QN_Platform::PATH_SEPARATOR;
}

Expectations Parse(const fs::path& script) {
    Expectations e;
    std::istringstream in(ReadFile(script));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t at;
        if ((at = After(line, "// expect: ")) != std::string::npos) {
            e.output.push_back(line.substr(at));
        } else if ((at = After(line, "// expect error ")) != std::string::npos) {
            std::istringstream words(line.substr(at));
            std::string lineWord, fileWord;
            words >> e.errorCode >> lineWord >> e.errorLine >> fileWord >> e.errorFile;
        } else if ((at = After(line, "// expect report: ")) != std::string::npos) {
            std::string text = line.substr(at);
            const size_t dir = text.find("{dir}/");
            if (dir != std::string::npos) text.replace(dir, 6, EngineFolder(script.parent_path()));
            e.reportLines.push_back(text);
        } else if ((at = After(line, "// tree: ")) != std::string::npos) {
            e.trees.push_back(line.substr(at));
        } else if ((at = After(line, "// entry: ")) != std::string::npos) {
            e.entry = line.substr(at);
        }
    }
    return e;
}

std::vector<fs::path> FindScripts() {
    std::vector<fs::path> scripts;
    const fs::path root = fs::path(QN_TEST_SOURCE_DIR) / "scripts";
    if (!fs::exists(root)) return scripts;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& p = entry.path();
        if (p.extension() == ".qn" && p.filename().string()[0] != '_') scripts.push_back(p);
    }
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

// The test engine's working files are in this process's own folder.
fs::path WorkingFile(const char* name) { return fs::path(qntest::WorkingDirectory()) / name; }

// Runs with the script's folder as the current directory, where relative
// #include names resolve.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const fs::path& dir) : previous(fs::current_path()) {
        fs::current_path(dir);
    }
    ~CurrentDirectory() { fs::current_path(previous); }

private:
    fs::path previous;
};

// The mapped line of a report text ("file: F\r\nline: N, message...").
int ReportedLine(const std::string& message) {
    const size_t at = message.find("line: ");
    return at == std::string::npos ? -100 : std::atoi(message.c_str() + at + 6);
}

std::string ReportedFile(const std::string& message) {
    const size_t at = message.find("file: "), end = message.find("\r\n");
    return at == std::string::npos || end == std::string::npos
               ? ""
               : message.substr(at + 6, end - at - 6);
}

// #plugin "libqnmath.so" names the library without a path. The engine looks
// beside itself through its run path, which an interposed dlopen (the
// sanitizers') does not use; a copy loaded once by full path is found by its
// soname either way.
class Golden : public ::testing::TestWithParam<fs::path> {
protected:
    static void SetUpTestSuite() { QN_Platform::OpenLibrary(qntest::PluginPath("qnmath").c_str()); }
};

// What print wrote: every text the reporter got that is not a report.
std::string Printed(const qntest::RecordingEngine& engine) {
    std::string printed;
    for (const std::string& text : engine.printed.texts) {
        bool report = false;
        for (const auto& r : engine.reports) report = report || r.message == text;
        if (!report) printed += text;
    }
    return printed;
}

void CheckReports(const qntest::RecordingEngine& engine, const Expectations& want,
                  const fs::path& script) {
    if (want.errorCode < 0) {
        for (const auto& r : engine.reports) ADD_FAILURE() << "unexpected report:\n" << r.message;
        return;
    }
    const qntest::Report& r = engine.Only();
    EXPECT_EQ(r.code, want.errorCode) << r.message;
    EXPECT_EQ(ReportedLine(r.message), want.errorLine) << r.message;
    const std::string file = want.errorFile.empty() ? script.filename().string() : want.errorFile;
    EXPECT_EQ(fs::path(ReportedFile(r.message)).filename().string(), file) << r.message;
    const std::vector<std::string> lines = SplitLines(r.message, "\r\n");
    for (const std::string& line : want.reportLines) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "report line " << line << "\nnot in\n"
            << r.message;
    }
}

// The tree lines in the dump, in order, and the golden working files.
void CheckWorkingFiles(const Expectations& want, const fs::path& script) {
    if (!want.trees.empty()) {
        const std::vector<std::string> dump =
            SplitLines(ReadFile(WorkingFile("compile.txt")), "\r\n");
        auto from = dump.begin();
        for (const std::string& tree : want.trees) {
            from = std::find(from, dump.end(), tree);
            EXPECT_NE(from, dump.end()) << "tree " << tree << " not in the dump (in order)";
        }
    }
    for (const char* suffix : {"precompile", "compile"}) {
        fs::path golden = script;
        golden.replace_extension(suffix);
        if (!fs::exists(golden)) continue;
        SCOPED_TRACE(golden.string());
        EXPECT_EQ(ReadFile(WorkingFile((std::string(suffix) + ".txt").c_str())), ReadFile(golden));
    }
}

// The listing of the loaded program against NAME.code, when there is one.
void CheckListing(QN_Script& engine, const fs::path& script) {
    fs::path golden = script;
    golden.replace_extension("code");
    if (!fs::exists(golden)) return;
    SCOPED_TRACE(golden.string());
    const fs::path path = WorkingFile("code.txt");
    FILE* out = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const int dumped = QN_StdDumpCode(engine, out);
    std::fclose(out);
    EXPECT_EQ(dumped, 1);
    EXPECT_EQ(ReadFile(path), ReadFile(golden));
}

TEST_P(Golden, Runs) {
    const fs::path script = GetParam();
    const Expectations want = Parse(script);
    CurrentDirectory cd(script.parent_path());
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    qntest::Text name(script.filename().string());
    if (engine.LoadProgramCompiled(name)) {
        CheckListing(engine, script);
        qntest::Text entry(want.entry);
        const int start = engine.FindEntryPoint(entry);
        ASSERT_GE(start, 0) << "no entry point " << want.entry;
        engine.RunCompiled(start);
    }
    EXPECT_EQ(SplitLines(Printed(engine), "\n"), want.output);
    CheckReports(engine, want, script);
    CheckWorkingFiles(want, script);
}

std::string CaseName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = fs::relative(info.param, fs::path(QN_TEST_SOURCE_DIR) / "scripts")
                           .replace_extension()
                           .string();
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Golden, ::testing::ValuesIn(FindScripts()), CaseName);

}  // namespace
