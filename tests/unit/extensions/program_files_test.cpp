// Program files as the loader meets them: devices, pipes and folders named
// as programs or includes, zero bytes, byte-order marks, carriage-return
// line ends, and files that cannot be opened. Each loads with the standard
// blocks and either runs with its output or ends in one report whose file,
// line and text say what went wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "QN_StdBlocks.h"
#include "TestEngine.h"
#include "TestPlatform.h"
#include "loading_support.h"

namespace {

using qntest::ScratchDir;
using qntest::Text;

// A file of a case: text to write, or a kind of file to make instead.
// In names and texts "{device}" stands for a device of the platform and
// "{dir}/" for the case's folder (reports name a file found beside the
// including one by its full path).
struct ProgramFile {
    std::string name;
    std::string text;  // "<pipe>", "<folder>", "<link:TARGET>" make those;
                       // "<exists>": the case needs name, a device, to exist
};

struct FileCase {
    const char* title;
    std::vector<ProgramFile> files;
    std::string program;  // the name handed to LoadProgramCompiled
    std::string output;   // what main prints, when it runs
    int code;             // -1: no report
    std::string file;     // the reported file (its last component), "" for none
    int line;             // the reported line in that file
    std::string text;     // the report's text
};

const FileCase CASES[] = {
    {"a device as the program",
     {},
     "{device}",
     "",
     26,
     "",
     -1,
     "cannot open '{device}': not a regular file"},
    {"a device included",
     {{"main.qn", "void main() {}\n#include \"{device}\"\n"}},
     "main.qn",
     "",
     26,
     "main.qn",
     2,
     "cannot open '{device}': not a regular file"},
    {"a random device included",
     {{"main.qn", "#include \"/dev/urandom\"\nvoid main() {}\n"}, {"/dev/urandom", "<exists>"}},
     "main.qn",
     "",
     26,
     "main.qn",
     1,
     "cannot open '/dev/urandom': not a regular file"},
    {"a pipe as the program",
     {{"pipe.qn", "<pipe>"}},
     "pipe.qn",
     "",
     26,
     "",
     -1,
     "cannot open 'pipe.qn': not a regular file"},
    {"a pipe included",
     {{"main.qn", "#include \"pipe.qn\"\nvoid main() {}\n"}, {"pipe.qn", "<pipe>"}},
     "main.qn",
     "",
     26,
     "main.qn",
     1,
     "cannot open 'pipe.qn': not a regular file"},
    {"a folder included",
     {{"main.qn", "\n#include \"sub\"\nvoid main() {}\n"}, {"sub", "<folder>"}},
     "main.qn",
     "",
     26,
     "main.qn",
     2,
     "cannot open 'sub': not a regular file"},
    {"a link to a regular file is read",
     {{"real.qn", "void main() {\n  print(\"linked\");\n}\n"}, {"main.qn", "<link:real.qn>"}},
     "main.qn",
     "linked\n",
     -1,
     "",
     0,
     ""},
    {"a zero byte in the program",
     {{"main.qn", std::string("void main() {\n  print(\"a\");\n}\0 x;\n", 31)}},
     "main.qn",
     "",
     26,
     "main.qn",
     3,
     "'main.qn' holds a zero byte at line 3"},
    {"a zero byte in an included file",
     {{"main.qn", "#include \"inc.qn\"\nvoid main() {}\n"},
      {"inc.qn", std::string("num x = 1;\nnum y\0 = 2;\n", 23)}},
     "main.qn",
     "",
     26,
     "inc.qn",
     2,
     "'{dir}/inc.qn' holds a zero byte at line 2"},
    {"a byte-order mark opens the program",
     {{"main.qn", "\xEF\xBB\xBFvoid main() {\n  print(\"bom\");\n}\n"}},
     "main.qn",
     "bom\n",
     -1,
     "",
     0,
     ""},
    {"a byte-order mark before a directive and in an included file",
     {{"main.qn", "\xEF\xBB\xBF#include \"inc.qn\"\nvoid main() {\n  print(x);\n}\n"},
      {"inc.qn", "\xEF\xBB\xBFnum x = 5;\n"}},
     "main.qn",
     "5\n",
     -1,
     "",
     0,
     ""},
    {"an interpreter line opens the program, lines keep their numbers",
     {{"main.qn", "#!/usr/bin/env qn\nvoid main() {\n  print(nothing);\n}\n"}},
     "main.qn",
     "",
     27,
     "main.qn",
     3,
     ""},
    {"an interpreter line in an included file, and one ending in CRLF",
     {{"main.qn",
       "#!/usr/bin/env qn\r\n#include \"inc.qn\"\r\nvoid main() {\r\n  print(x);\r\n}\r\n"},
      {"inc.qn", "#!qn\nnum x = 7;\n"}},
     "main.qn",
     "7\n",
     -1,
     "",
     0,
     ""},
    {"carriage returns alone end lines",
     {{"main.qn", "void main() {\r  // a comment\r  print(\"cr\");\r  print(nothing);\r}\r"}},
     "main.qn",
     "",
     27,
     "main.qn",
     4,
     ""},
    {"an include after a carriage return",
     {{"main.qn", "#include \"inc.qn\"\rvoid main() {\r  print(x);\r}\r"},
      {"inc.qn", "num x = 2;\r"}},
     "main.qn",
     "2\n",
     -1,
     "",
     0,
     ""},
    {"a missing include names itself and its reason",
     {{"main.qn", "void main() {}\n#include \"lib/x.qn\"\n"}},
     "main.qn",
     "",
     26,
     "main.qn",
     2,
     "cannot open 'lib/x.qn': No such file or directory"},
    {"a missing program",
     {},
     "nothere.qn",
     "",
     26,
     "",
     -1,
     "cannot open 'nothere.qn': No such file or directory"},
    {"an include without its closing quote",
     {{"main.qn", "#include \"x.qn\nvoid main() {}\n"}, {"x.qn", "num x = 1;\n"}},
     "main.qn",
     "",
     26,
     "main.qn",
     1,
     "cannot open 'x.qn': the name has no closing quote"},
};

// The file and line a report text names ("file: F\r\nline: N, ...").
std::string ReportedFile(const std::string& message) {
    const size_t end = message.find("\r\n");
    if (message.rfind("file: ", 0) != 0 || end == std::string::npos) return "?";
    const std::string file = message.substr(6, end - 6);
    return file.empty() ? "" : std::filesystem::path(file).filename().string();
}

int ReportedLine(const std::string& message) {
    const size_t at = message.find("line: ");
    return at == std::string::npos ? -100 : std::atoi(message.c_str() + at + 6);
}

std::string Expand(std::string text, const ScratchDir& dir) {
    for (size_t at; (at = text.find("{device}")) != std::string::npos;)
        text.replace(at, 8, qntest::DeviceNames().front());
    for (size_t at; (at = text.find("{dir}/")) != std::string::npos;)
        text.replace(at, 6, dir.Path(""));
    return text;
}

// Makes the file; false when the platform cannot make such a file there
// (a pipe that is a file of the folder, a link), and the case is skipped.
bool Make(const ScratchDir& dir, const ProgramFile& file) {
    if (file.text == "<exists>") return std::filesystem::exists(file.name);  // a given device
    const std::string path = dir.Path(file.name);
    std::error_code error;
    if (file.text == "<pipe>") return qntest::HasFifos() && qntest::MakePipe(path) == path;
    if (file.text == "<folder>") return std::filesystem::create_directory(path, error);
    if (file.text.rfind("<link:", 0) == 0) {
        const std::string target = file.text.substr(6, file.text.size() - 7);
        std::filesystem::create_symlink(target, path, error);
        return !error;
    }
    dir.Write(file.name, Expand(file.text, dir));
    return true;
}

class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous;
};

TEST(ProgramFiles, LoadOrEndInOneReportThatNamesTheFile) {
    for (const FileCase& c : CASES) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        bool made = true;
        for (const ProgramFile& file : c.files) made = made && Make(dir, file);
        const std::string program = Expand(c.program, dir);
        if (!made) {
            std::cout << "skipped where the platform cannot make it: " << c.title << "\n";
            continue;
        }
        InDirectory in(dir.root);
        qntest::RecordingEngine engine;
        QN_AddStdBlocks(engine);
        const int loaded = engine.LoadProgramCompiled(Text(program));
        if (c.code < 0) {
            ASSERT_EQ(loaded, 1) << (engine.reports.empty() ? "" : engine.reports[0].message);
            const int start = engine.FindEntryPoint(Text("main"));
            ASSERT_GE(start, 0);
            EXPECT_EQ(engine.RunCompiled(start), 1);
            std::string printed;
            for (const std::string& text : engine.printed.texts) printed += text;
            EXPECT_EQ(printed, c.output);
            EXPECT_TRUE(engine.reports.empty());
            continue;
        }
        EXPECT_EQ(loaded, 0);
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, c.code) << report.message;
        EXPECT_EQ(ReportedFile(report.message), c.file) << report.message;
        EXPECT_EQ(ReportedLine(report.message), c.line) << report.message;
        if (!c.text.empty()) {
            EXPECT_EQ(report.text, Expand(c.text, dir));
        }
    }
}

// A file the process may not read says so (where a process can be kept
// from a file: not as root, not on Windows).
TEST(ProgramFiles, UnreadableFileNamesTheReason) {
    ScratchDir dir;
    const std::string locked = dir.Write("locked.qn", "void main() {}\n");
    if (!qntest::MakeUnreadable(locked)) GTEST_SKIP() << "this process may read any file";
    InDirectory in(dir.root);
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    EXPECT_EQ(engine.LoadProgramCompiled(Text("locked.qn")), 0);
    EXPECT_EQ(engine.Only().code, 26);
    EXPECT_EQ(engine.Only().text, "cannot open 'locked.qn': Permission denied");
}

}  // namespace
