// Preprocessor: the expanded text, the line counter and the source map for
// small generated program files, directives in every spelling, and each
// way a file can fail to be read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestBlocks.h"
#include "TestEngine.h"
#include "loading_support.h"
#include "qnscript.h"

namespace {

using qntest::RecordingEngine;
using qntest::ScratchDir;
using qntest::Text;

using Entries = std::vector<std::pair<std::string, int>>;

// "@" in a case stands for the scratch folder with its separator, "$" for
// the folder of the test plug-ins with its separator.
std::string Expand(const std::string& text, const ScratchDir& dir) {
    // Characters other than the two marks are copied as they stand, so one notation serves file
    // contents, expected output and expected report texts. With the root "/t/r" and "/" as
    // separator, "@b" becomes "/t/r/b". A case therefore cannot hold a literal "@" or "$".
    std::string out;
    for (char c : text) {
        if (c == '@')
            out += dir.root + QN_Platform::PATH_SEPARATOR;
        else if (c == '$')
            out += std::string(QN_TEST_PLUGIN_DIR) + "/";
        else
            out += c;
    }
    return out;
}

// Reads the engine's source map as pairs. List 0 holds the paths and list 1, at the same index,
// the number of output lines written before that path's segment begins. The loop is bounded by the
// paths alone, so it relies on both lists being equally long.
Entries MapOf(QN_Script& engine) {
    Entries entries;
    QN_List* paths = engine.sourceMap->GetList(0);
    QN_List* starts = engine.sourceMap->GetList(1);
    for (int i = 0; i < paths->count; i++)
        entries.emplace_back(paths->strArray[i], static_cast<int>(starts->intArray[i]));
    return entries;
}

// One run of the preprocessor into a temporary stream.
struct Expansion {
    // 1 when the whole file was expanded, 0 when the preprocessor gave up; output then still holds
    // what was written before the failure.
    int result;
    int lines;
    std::string output;
};

// Runs the preprocessor with its line counter starting at startLine and reads back what it wrote.
// If no temporary stream can be opened, the result stays 0 with empty output, so a test that
// expects success fails rather than crashes.
Expansion Preprocess(QN_Script& engine, const std::string& fileName, int startLine = 0) {
    Expansion run{0, startLine, ""};
    FILE* out = std::tmpfile();
    if (!out) return run;
    run.result = engine.Preprocessor(out, run.lines, Text(fileName));
    // A stream opened for update must be repositioned between writing and reading, and the text is
    // wanted from its start. The stream is binary, so "\r\n" comes back unchanged.
    std::rewind(out);
    // An int, because EOF must stay distinct from every byte value; in a char, the byte 0xFF could
    // end the loop early.
    int c;
    while ((c = std::getc(out)) != EOF) run.output.push_back(static_cast<char>(c));
    std::fclose(out);
    return run;
}

struct File {
    std::string name;  // ending in "/": a folder
    std::string text;
};

// One row of the table: the files to create, then what the run must return, write, count, record
// and report. The last two fields are compared only when code is not -1.
struct ExpansionCase {
    const char* title;
    std::vector<File> files;  // the first is the program file
    int result;
    std::string output;
    Entries map;  // names inside the scratch folder
    int lines;
    int code;  // -1: no report
    // Counted in the expanded output, not in the file; -1 when the program file itself could not
    // be opened, as no line had been read by then.
    int reportLine;
    std::string reportText;
};

// Both strings must be defined above the table. Dynamic initialisation within a source file
// follows the order of definition, so a table placed first would copy strings that are not yet
// constructed.
const std::string LONG_LINE(5000, 'q');
const std::string LONG_NAME(5000, 'x');

const ExpansionCase EXPANSION_CASES[] = {
    {"plain LF lines", {{"a", "x;\ny;\n"}}, 1, "x;\ny;\n", {{"a", 0}}, 2, -1, 0, ""},
    {"CRLF lines are kept", {{"a", "x;\r\ny;\r\n"}}, 1, "x;\r\ny;\r\n", {{"a", 0}}, 2, -1, 0, ""},
    {"empty file", {{"a", ""}}, 1, "", {{"a", 0}}, 0, -1, 0, ""},
    {"include",
     {{"a", "1\n#include \"@b\"\n3\n"}, {"b", "b1\nb2\n"}},
     1,
     "1\n\r\nb1\nb2\n3\n",
     {{"a", 0}, {"b", 2}, {"a", 4}},
     5,
     -1,
     0,
     ""},
    {"blanks and tabs around an include",
     {{"a", " \t#include \t\"@b\"\nend\n"}, {"b", "b1\n"}},
     1,
     "\r\nb1\nend\n",
     {{"a", 0}, {"b", 1}, {"a", 2}},
     3,
     -1,
     0,
     ""},
    {"include after other text is a plain line",
     {{"a", "x #include \"@b\"\n"}, {"b", "b1\n"}},
     1,
     "x #include \"@b\"\n",
     {{"a", 0}},
     1,
     -1,
     0,
     ""},
    {"blank after # is a plain line",
     {{"a", "# include \"@b\"\n"}, {"b", "b1\n"}},
     1,
     "# include \"@b\"\n",
     {{"a", 0}},
     1,
     -1,
     0,
     ""},
    {"other # lines are copied",
     {{"a", "  #define x\n"}},
     1,
     "  #define x\n",
     {{"a", 0}},
     1,
     -1,
     0,
     ""},
    {"include followed by a letter",
     {{"a", "ok\n#includeb\n"}, {"b", "b1\n"}},
     0,
     "ok\n\r\n",
     {{"a", 0}},
     2,
     30,
     2,
     "#includeb\n"},
    {"include without quote",
     {{"a", "#include b\r\n"}},
     0,
     "\r\n",
     {{"a", 0}},
     1,
     30,
     1,
     "#include b\r\n"},
    {"plugin followed by a letter",
     {{"a", "#pluginx\n"}},
     0,
     "\r\n",
     {{"a", 0}},
     1,
     30,
     1,
     "#pluginx\n"},
    {"nested includes",
     {{"a", "#include \"@b\"\na2\n"}, {"b", "#include \"@c\"\nb2\n"}, {"c", "c1\n"}},
     1,
     "\r\n\r\nc1\nb2\na2\n",
     {{"a", 0}, {"b", 1}, {"c", 2}, {"b", 3}, {"a", 4}},
     5,
     -1,
     0,
     ""},
    {"include cycle",
     {{"a", "#include \"@b\"\na2\n"}, {"b", "#include \"@a\"\nb2\n"}},
     1,
     "\r\n\r\nb2\na2\n",
     {{"a", 0}, {"b", 1}, {"b", 2}, {"a", 3}},
     4,
     -1,
     0,
     ""},
    {"self include",
     {{"a", "a1\n#include \"@b\"\na3\n#include \"@a\"\na5\n"}, {"b", "b1\nb2\n"}},
     1,
     "a1\n\r\nb1\nb2\na3\n\r\na5\n",
     {{"a", 0}, {"b", 2}, {"a", 4}, {"a", 6}},
     7,
     -1,
     0,
     ""},
    {"same include twice",
     {{"a", "#include \"@b\"\n#include \"@b\"\nx\n"}, {"b", "b1\n"}},
     1,
     "\r\nb1\n\r\nx\n",
     {{"a", 0}, {"b", 1}, {"a", 2}, {"a", 3}},
     4,
     -1,
     0,
     ""},
    {"missing include",
     {{"a", "a1\n#include \"@none\"\na3\n"}},
     0,
     "a1\n\r\n",
     {{"a", 0}},
     2,
     26,
     2,
     "cannot open '@none': No such file or directory"},
    {"missing program file",
     {},
     0,
     "",
     {},
     0,
     26,
     -1,
     "cannot open '@a': No such file or directory"},
    {"program file is a folder",
     {{"a/", ""}},
     0,
     "",
     {},
     0,
     26,
     -1,
     "cannot open '@a': not a regular file"},
    {"include of a folder",
     {{"a", "#include \"@d\"\n"}, {"d/", ""}},
     0,
     "\r\n",
     {{"a", 0}},
     1,
     26,
     1,
     "cannot open '@d': not a regular file"},
    {"empty include name",
     {{"a", "#include \"\"\n"}},
     0,
     "\r\n",
     {{"a", 0}},
     1,
     26,
     1,
     "cannot open '': the name is empty"},
    {"unclosed quote is named as such",
     {{"a", "#include \"@b\n"}, {"b", "b1\n"}},
     0,
     "\r\n",
     {{"a", 0}},
     1,
     26,
     1,
     "cannot open '@b': the name has no closing quote"},
    {"name too long for a path",
     {{"a", "#include \"" + LONG_NAME + "\"\n"}},
     0,
     "\r\n",
     {{"a", 0}},
     1,
     26,
     1,
     "cannot open '" + LONG_NAME + "': the name is too long for a path"},
    {"long line is one line",
     {{"a", LONG_LINE + "\n#include \"@b\"\nend\n"}, {"b", "b1\n"}},
     1,
     LONG_LINE + "\n\r\nb1\nend\n",
     {{"a", 0}, {"b", 2}, {"a", 3}},
     4,
     -1,
     0,
     ""},
    {"no final line end, LF",
     {{"a", "#include \"@b\"\na2\n"}, {"b", "b1\nb2"}},
     1,
     "\r\nb1\nb2\na2\n",
     {{"a", 0}, {"b", 1}, {"a", 3}},
     4,
     -1,
     0,
     ""},
    {"no final line end, CRLF",
     {{"a", "#include \"@b\"\r\na2\r\n"}, {"b", "b1\r\nb2"}},
     1,
     "\r\nb1\r\nb2\r\na2\r\n",
     {{"a", 0}, {"b", 1}, {"a", 3}},
     4,
     -1,
     0,
     ""},
    {"one line without line end", {{"a", "x;"}}, 1, "x;\n", {{"a", 0}}, 1, -1, 0, ""},
    {"include as the last line without line end",
     {{"a", "a1\n#include \"@b\""}, {"b", "b1\n"}},
     1,
     "a1\n\r\nb1\n",
     {{"a", 0}, {"b", 2}, {"a", 3}},
     3,
     -1,
     0,
     ""},
    {"plugin lines add no map entry",
     {{"a", "#plugin \"$libtest_functions.so\"\n#include \"@b\"\na3\n"},
      {"b", "\t#plugin\t\"$libtest_functions.so\"\n"}},
     1,
     "\r\n\r\n\r\na3\n",
     {{"a", 0}, {"b", 2}, {"a", 3}},
     4,
     -1,
     0,
     ""},
    {"plugin that cannot be loaded",
     {{"a", "a1\n#plugin \"$libnone.so\"\na3\n"}},
     0,
     "a1\n\r\n",
     {{"a", 0}},
     2,
     7,
     2,
     "$libnone.so"},
};

// Runs every row through the same steps: make the files, expand the first one, then compare
// result, text, counter, map and report.
TEST(PreprocessorTest, ExpandsFilesAndRecordsTheirSegments) {
    for (const ExpansionCase& c : EXPANSION_CASES) {
        SCOPED_TRACE(c.title);
        // A new folder for each row, because every row uses the name "a": a file left from the row
        // before would hide the error that "missing program file" expects.
        ScratchDir dir;
        for (const File& f : c.files) {
            // A trailing "/" asks for a folder, and its text is ignored. Names are used as given,
            // while texts pass through Expand, since an include needs the real path of the scratch
            // folder.
            if (f.name.back() == '/')
                ASSERT_TRUE(
                    std::filesystem::create_directory(std::filesystem::u8path(dir.Path(f.name))));
            else
                dir.Write(f.name, Expand(f.text, dir));
        }
        RecordingEngine engine;
        qntest::AddTestBlocks(engine);
        // The program is "a" in each row, even in the one that creates no files, where the failed
        // open is the point.
        Expansion run = Preprocess(engine, dir.Path("a"));

        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.output, Expand(c.output, dir));
        EXPECT_EQ(run.lines, c.lines);
        // The table gives short names but the engine records full paths, so the folder is put in
        // front before the lists are compared in order.
        Entries expected;
        for (const auto& entry : c.map) expected.emplace_back(dir.Path(entry.first), entry.second);
        EXPECT_EQ(MapOf(engine), expected);
        // A row without a report ends here; the checks below need a report to look at.
        if (c.code < 0) {
            EXPECT_TRUE(engine.reports.empty());
            continue;
        }
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, c.code);
        // The place of a preprocessor report is carried by its line alone, so the offset is 0 in
        // each failing row.
        EXPECT_EQ(report.offset, 0);
        EXPECT_EQ(report.line, c.reportLine);
        EXPECT_EQ(report.text, Expand(c.reportText, dir));
    }
}

// Main file A has three lines; line 2 includes B, which has two. Each line
// of the output names the file and the line it came from.
TEST(PreprocessorTest, ReportsNameTheFileAndLineAfterIncludes) {
    ScratchDir dir;
    // B is named here before it exists. That is fine, because neither file is opened until
    // Preprocess runs.
    std::string a = dir.Write("A", "a1\n#include \"" + dir.Path("B") + "\"\na3\n");
    std::string b = dir.Write("B", "b1\nb2\n");
    RecordingEngine engine;
    ASSERT_EQ(Preprocess(engine, a).result, 1);
    // The lookups below all rest on this map, so a wrong one ends the test here instead of
    // producing misleading failures.
    ASSERT_EQ(MapOf(engine), (Entries{{a, 0}, {b, 2}, {a, 4}}));

    struct Case {
        int line;
        std::string file;
        int fileLine;
    };
    const Case CASES[] = {{1, a, 1}, {2, a, 2}, {3, b, 1}, {4, b, 2}, {5, a, 3}, {-1, "", -1}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.line);
        // The engine is shared by the cases, and the size check below needs the list to hold this
        // case's report alone.
        engine.reports.clear();
        engine.ErrorReport(0, 0, c.line, Text(""));
        ASSERT_EQ(engine.reports.size(), 1u);
        EXPECT_EQ(engine.reports[0].message, "file: " + c.file + "\r\nline: " +
                                                 std::to_string(c.fileLine) + ", Syntax error\r\n");
    }
}

// The rule that ends include cycles also holds between separate calls on one engine: the second
// call succeeds but does nothing.
TEST(PreprocessorTest, FileIsProcessedOncePerEngine) {
    ScratchDir dir;
    std::string a = dir.Write("a", "x;\n");
    RecordingEngine engine;
    ASSERT_EQ(Preprocess(engine, a).output, "x;\n");
    // Starts the counter at 1, as if going on after the first call, so an untouched counter can be
    // told from one that was set back to 0.
    Expansion again = Preprocess(engine, a, 1);
    EXPECT_EQ(again.result, 1);
    EXPECT_EQ(again.output, "");
    EXPECT_EQ(again.lines, 1);
    EXPECT_EQ(MapOf(engine), (Entries{{a, 0}}));
    EXPECT_TRUE(engine.reports.empty());
}

// Changes the current folder for its lifetime.
class CurrentDir {
public:
    // The old folder is stored before the change, so it is known even if the change fails. A
    // failed change does not throw; it leaves changed false, and the test must check that before
    // it uses relative names.
    explicit CurrentDir(const std::string& path) : previous(std::filesystem::current_path()) {
        std::error_code error;
        std::filesystem::current_path(std::filesystem::u8path(path), error);
        changed = !error;
    }
    // Uses the form that fills an error code, because an exception leaving a destructor would end
    // the whole test program. A failure is still reported, since later tests would run in the
    // wrong folder.
    ~CurrentDir() {
        std::error_code error;
        std::filesystem::current_path(previous, error);
        if (error) ADD_FAILURE() << "cannot return to " << previous;
    }
    // A copy would switch back a second time, possibly after another object had changed the folder
    // again.
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;
    bool changed = false;

private:
    std::filesystem::path previous;
};

// Relative names resolve against the current folder, and the map keeps
// the full, normalised path.
TEST(PreprocessorTest, RelativeNamesResolveAgainstTheCurrentFolder) {
    ScratchDir dir;
    // The folder is real, so "./sub/../b" names a file whether it is opened as written or
    // shortened first.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.Path("sub"))));
    dir.Write("a", "#include \"./sub/../b\"\na2\n");
    dir.Write("b", "b1\n");
    // Declared after dir and so destroyed before it: the process has left the scratch folder by
    // the time that folder is removed.
    CurrentDir inside(dir.root);
    ASSERT_TRUE(inside.changed);
    RecordingEngine engine;
    Expansion run = Preprocess(engine, "a");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output, "\r\nb1\na2\n");
    // Both names were given in relative form, yet the map must hold the full path, without the
    // "./sub/.." detour. This comparison needs the root of the scratch folder to be in that same
    // normalised form.
    EXPECT_EQ(MapOf(engine), (Entries{{dir.Path("a"), 0}, {dir.Path("b"), 1}, {dir.Path("a"), 2}}));
}

// Names are UTF-8 on every platform (Windows hands them to its wide file
// functions): folders and files with spaces and letters outside ASCII are
// read, and recorded as written.
TEST(PreprocessorTest, NamesWithSpacesAndNonAsciiLetters) {
    ScratchDir dir;
    // The escapes give the UTF-8 bytes directly, so the test does not depend on the encoding of
    // the source file. A hex escape swallows any hex digits after it; the "r" here ends it.
    const std::string folder = "f\xC3\xBCr alle";  // "für alle"
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.Path(folder))));
    const std::string sep(1, QN_Platform::PATH_SEPARATOR);
    // Written before main, because main's text contains the path that this call returns.
    const std::string included =
        dir.Write(folder + sep + "\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3 1.qn", "b1\n");  // "друг 1.qn"
    const std::string main = dir.Write(folder + sep + "main \xE2\x82\xAC.qn",
                                       "#include \"" + included + "\"\na2\n");  // "main €.qn"
    RecordingEngine engine;
    Expansion run = Preprocess(engine, main);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output, "\r\nb1\na2\n");
    EXPECT_EQ(MapOf(engine), (Entries{{main, 0}, {included, 1}, {main, 2}}));
    EXPECT_TRUE(engine.reports.empty());
}

// An include is looked for beside the including file first, then in the
// current folder: a program loads the same from anywhere, and a name that
// is not beside it still finds the current folder's file.
TEST(PreprocessorTest, IncludesResolveBesideTheIncludingFileFirst) {
    ScratchDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.Path("prog"))));
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.Path("prog/lib"))));
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir.Path("cwd"))));
    dir.Write("prog/main", "#include \"lib/util\"\n#include \"shared\"\nm3\n");
    dir.Write("prog/lib/util", "#include \"helper\"\nu2\n");
    dir.Write("prog/lib/helper", "h1\n");
    dir.Write("prog/shared", "beside\n");
    // This file and cwd/helper are decoys: they carry the same names as files beside the including
    // ones, with other text, so a lookup that tried the current folder first would show in the
    // output.
    dir.Write("cwd/shared", "current\n");
    dir.Write("cwd/helper", "wrong helper\n");
    dir.Write("cwd/only", "o1\n");
    dir.Write("prog/uses_cwd", "#include \"only\"\n");
    CurrentDir inside(dir.Path("cwd"));
    ASSERT_TRUE(inside.changed);
    {
        // A scope of its own, so the second program starts with a fresh engine and an empty map,
        // where entry 1 is again the first include.
        RecordingEngine engine;
        Expansion run = Preprocess(engine, dir.Path("prog/main"));
        EXPECT_EQ(run.result, 1) << (engine.reports.empty() ? "" : engine.reports[0].message);
        EXPECT_EQ(run.output, "\r\n\r\nh1\nu2\n\r\nbeside\nm3\n");
        EXPECT_EQ(MapOf(engine)[1].first, dir.Path("prog/lib/util"));
        EXPECT_EQ(MapOf(engine)[2].first, dir.Path("prog/lib/helper"));
    }
    RecordingEngine engine;
    Expansion run = Preprocess(engine, dir.Path("prog/uses_cwd"));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output, "\r\no1\n");
    // Nothing named "only" lies in prog, so the lookup falls back to the current folder and
    // records the file found there.
    EXPECT_EQ(MapOf(engine)[1].first, dir.Path("cwd/only"));
}

// The including file is removed while its include is read: the included
// file loads a library that removes it. Reading must stop there, at the
// include's line, naming the file.
TEST(PreprocessorTest, IncludingFileGoneAfterIncludeIsAnError) {
    ScratchDir dir;
    const std::string a = dir.Path("a");
    const std::string b =
        dir.Write("b", "b1\n#plugin \"" + qntest::PluginPath("remove_on_load") + "\"\n");
    dir.Write("a", "#include \"" + b + "\"\na2\n");
    // Set before the run, because the library acts while it is being loaded, and cleared
    // afterwards so that no later test has its file removed.
    qntest::SetEnvironment("QN_TEST_REMOVE_ON_LOAD", a.c_str());
    RecordingEngine engine;
    qntest::AddTestBlocks(engine);  // the library's functions need a block
    Expansion run = Preprocess(engine, a);
    qntest::SetEnvironment("QN_TEST_REMOVE_ON_LOAD", nullptr);
    EXPECT_EQ(run.result, 0);
    // Holds a's directive, b1 and the plugin directive. The line a2 is missing because a could not
    // be reopened.
    EXPECT_EQ(run.output, "\r\nb1\n\r\n");
    const qntest::Report& report = engine.Only();
    EXPECT_EQ(report.code, 26);
    // The counter as it stood when a was to go on: two directive lines and b1 make 3.
    EXPECT_EQ(report.line, 3);
    EXPECT_EQ(report.text,
              "cannot read '" + a + "' on after an include: No such file or directory");
}

// f0 includes f1, which includes f2, and so on: every file is new, so only
// the nesting limit of 1000 levels ends the chain before the stack would.
TEST(PreprocessorTest, IncludeChainDeeperThanTheLimitIsRefused) {
    struct Case {
        int files;
        int result;
    };
    // The program file does not count as a level. With 1001 files, f1000 sits at level 1000 and is
    // still read; with 1002, f1001 would be level 1001 and is refused.
    const Case CASES[] = {{1001, 1}, {1002, 0}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.files);
        ScratchDir dir;
        for (int i = 0; i < c.files; i++) {
            std::string next = dir.Path("f" + std::to_string(i + 1));
            // Each file but the last holds nothing except the include of the next one, so the
            // number of files alone sets the depth.
            dir.Write("f" + std::to_string(i),
                      i + 1 < c.files ? "#include \"" + next + "\"\n" : "end\n");
        }
        RecordingEngine engine;
        Expansion run = Preprocess(engine, dir.Path("f0"));
        EXPECT_EQ(run.result, c.result);
        if (c.result) {
            EXPECT_TRUE(engine.reports.empty());
            // Each of the 1000 directives leaves one line and "end" adds the last, which makes
            // 1001, the number of files.
            EXPECT_EQ(run.lines, c.files);
            continue;
        }
        const qntest::Report& report = engine.Only();
        EXPECT_EQ(report.code, 26);
        EXPECT_EQ(report.line, c.files - 1);  // the last #include
        EXPECT_EQ(report.text, "cannot open '" + dir.Path("f" + std::to_string(c.files - 1)) +
                                   "': includes nest deeper than 1000 files");
    }
}

// The named file exists, so the refusal can only come from the null stream. It is reported as code
// 6, and the counter is left as it was.
TEST(PreprocessorTest, NullOutputIsRefused) {
    ScratchDir dir;
    std::string a = dir.Write("a", "x;\n");
    RecordingEngine engine;
    int line = 0;
    EXPECT_EQ(engine.Preprocessor(nullptr, line, Text(a)), 0);
    EXPECT_EQ(engine.Only().code, 6);
    EXPECT_EQ(line, 0);
}

}  // namespace
