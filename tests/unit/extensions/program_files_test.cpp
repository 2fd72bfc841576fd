// Program files as the loader meets them: devices, pipes and folders named
// as programs or includes, zero bytes, byte-order marks, carriage-return
// line ends, and files that cannot be opened. Each loads with the standard
// blocks and either runs with its output or ends in one report whose file,
// line and text say what went wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QN_StdBlocks.h"
#include "TestEngine.h"
#include "loading_support.h"

namespace {

using qntest::ScratchDir;
using qntest::Text;

// A file of a case: text to write, or a kind of file to make instead.
struct ProgramFile {
    std::string name;
    std::string text;  // "<fifo>", "<folder>", "<link:TARGET>" make those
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
     "/dev/zero",
     "",
     26,
     "",
     -1,
     "cannot open '/dev/zero': not a regular file"},
    {"a device included",
     {{"main.qn", "void main() {}\n#include \"/dev/zero\"\n"}},
     "main.qn",
     "",
     26,
     "main.qn",
     2,
     "cannot open '/dev/zero': not a regular file"},
    {"a random device included",
     {{"main.qn", "#include \"/dev/urandom\"\nvoid main() {}\n"}},
     "main.qn",
     "",
     26,
     "main.qn",
     1,
     "cannot open '/dev/urandom': not a regular file"},
    {"a pipe as the program",
     {{"pipe.qn", "<fifo>"}},
     "pipe.qn",
     "",
     26,
     "",
     -1,
     "cannot open 'pipe.qn': not a regular file"},
    {"a pipe included",
     {{"main.qn", "#include \"pipe.qn\"\nvoid main() {}\n"}, {"pipe.qn", "<fifo>"}},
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
     "'inc.qn' holds a zero byte at line 2"},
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

void Make(const ScratchDir& dir, const ProgramFile& file) {
    const std::string path = dir.Path(file.name);
    if (file.text == "<fifo>") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (file.text == "<folder>") {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (file.text.rfind("<link:", 0) == 0) {
        const std::string target = file.text.substr(6, file.text.size() - 7);
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    } else {
        dir.Write(file.name, file.text);
    }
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
        for (const ProgramFile& file : c.files) Make(dir, file);
        InDirectory in(dir.root);
        qntest::RecordingEngine engine;
        QN_AddStdBlocks(engine);
        const int loaded = engine.LoadProgramCompiled(Text(c.program));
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
            EXPECT_EQ(report.text, c.text);
        }
    }
}

// A file the process may not read says so. Root reads everything, so the
// case means nothing there.
TEST(ProgramFiles, UnreadableFileNamesTheReason) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
    ScratchDir dir;
    const std::string locked = dir.Write("locked.qn", "void main() {}\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    InDirectory in(dir.root);
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    EXPECT_EQ(engine.LoadProgramCompiled(Text("locked.qn")), 0);
    EXPECT_EQ(engine.Only().code, 26);
    EXPECT_EQ(engine.Only().text, "cannot open 'locked.qn': Permission denied");
}

}  // namespace
