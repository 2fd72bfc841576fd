// The qn command's script conventions, each through the real binary: a
// "#!" first line, -e CODE, num main() as the exit status, entry functions
// with parameters, program files that are not regular files, failed writes
// of standard output, and JSON for every line on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QnProcess.h"
#include "QnTestSupport.h"

namespace fs = std::filesystem;
using namespace qntest;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every line of text is one JSON report that parses.
void ExpectJsonLines(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const JsonObject record(line);
        EXPECT_TRUE(record.ok) << line;
        EXPECT_EQ(record.strings.count("message"), 1u) << line;
        EXPECT_EQ(record.strings.count("severity"), 1u) << line;
    }
}

const std::string BASH = "/bin/bash";

}  // namespace

// A first line "#!..." is a comment: the lines after it keep their numbers,
// whatever its line end, and an included file may have one too.
TEST(QnConventions, InterpreterLine) {
    TempDir temp;
    WriteFile(temp.path / "lib.qn", "#!/usr/bin/env qn\nvoid hello() {\n  print(\"lib\");\n}\n");
    const struct Case {
        const char* text;
        int status;
        const char* out;
        const char* err;
    } CASES[] = {
        {"#!/usr/bin/env qn\nvoid main() {\n  print(\"ran\");\n}\n", 0, "ran\n", ""},
        {"#!/usr/bin/env qn\r\nvoid main() {\r\n  nope = 1;\r\n}\r\n", 65, "",
         "prog.qn:3: error: Undefined variable [27]\n"},
        {"#!qn\nvoid main() {\n\n  nope = 1;\n}\n", 65, "",
         "prog.qn:4: error: Undefined variable [27]\n"},
        {"#!/usr/bin/env qn", 65, "", "prog.qn: error: Program contains no entry point [25]\n"},
        {"#include \"lib.qn\"\nvoid main() {\n  hello();\n}\n", 0, "lib\n", ""},
        // Only the first line: "#!" later is what it always was.
        {"void main() {\n#!x\n}\n", 65, "", "prog.qn:2: "},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        WriteFile(temp.path / "prog.qn", c.text);
        Launch launch;
        launch.directory = temp.path.string();
        launch.arguments = {"prog.qn"};
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err.substr(0, std::string(c.err).size()), c.err);
    }
}

// An executable script with "#!/usr/bin/env qn" runs by its own name, and
// the words after it, options too, are its arguments.
TEST(QnConventions, ExecutableScript) {
    TempDir temp;
    const fs::path script = temp.path / "tool.qn";
    WriteFile(script,
              "#!/usr/bin/env qn\nvoid main() {\n  num i = 0;\n  while (i < argc()) {\n"
              "    print(argv(i));\n    i = i + 1;\n  }\n}\n");
    fs::permissions(script, fs::perms::owner_all);
    Launch launch;
    launch.program = script.string();
    launch.arguments = {"a", "--verbose", "-e", "b c"};
    const char* path = std::getenv("PATH");
    launch.setEnv = {"PATH=" + fs::path(QN_BINARY).parent_path().string() + ":" +
                     (path ? path : "/usr/bin:/bin")};
    const Outcome o = RunQn(launch);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "a\n--verbose\n-e\nb c\n");
}

// -e CODE is the body of main: statements and local declarations, its
// lines counted from its own first line, a last ";" optional.
TEST(QnConventions, CodeOnTheCommandLine) {
    const struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* out;
        const char* err;
    } CASES[] = {
        {{"-e", "num x = 3; print(x * 2)"}, 0, "6\n", ""},
        {{"-e", "str s = \"a\";\nnum[] v = [1, 2];\nprint(s, len(v));"}, 0, "a2\n", ""},
        {{"-e", ""}, 0, "", ""},
        {{"-e", "print(1);\nnope = 2;"}, 65, "", "-e:2: error: Undefined variable [27]\n"},
        {{"-e", "nope"}, 65, "", "-e:1: error: "},
        {{"-e", "#plugin \"libqnmath.so\"\nprint(sqrt(16));"}, 0, "4\n", ""},
        {{"-e", "num[] v = [1];\nprint(v[3]);"}, 70, "", "-e:2: error: Out of range [4]\n"},
        {{"check", "-e", "print(1);"}, 0, "", ""},
        {{"dump", "-e", "print(1);"}, 0, "print", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.arguments.back());
        Launch launch;
        launch.arguments = c.arguments;
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.out, c.out)) << o.out;
        if (c.arguments[0] != "dump") {
            EXPECT_EQ(o.out.empty(), std::string(c.out).empty()) << o.out;
        }
        EXPECT_EQ(o.err.substr(0, std::string(c.err).size()), c.err);
        if (!*c.err) {
            EXPECT_EQ(o.err, "");
        }
    }
}

// num main() gives the exit status: a whole number from 0 to 255; any other
// value is runtime error 4 at its return, naming it, and 70. Other entry functions give 0.
TEST(QnConventions, MainResultIsTheExitStatus) {
    TempDir temp;
    const struct Case {
        const char* text;
        int status;
        const char* err;
    } CASES[] = {
        {"num main() { return 0; }", 0, ""},
        {"num main() { print(\"out\"); return 7; }", 7, ""},
        {"num main() { return 255; }", 255, ""},
        {"num main() { return 256; }", 70, "main returns 256"},
        {"num main() { return -1; }", 70, "main returns -1"},
        {"num main() { return 2.5; }", 70, "main returns 2.5"},
        {"num main() { return 0 / 0; }", 70, "returns nan"},
        {"num main() { return 1e300 * 1e300; }", 70, "returns inf"},
        {"num main() { num[] v = [1]; return v[2]; }", 70, "Out of range [4]"},
        {"void main() { print(\"out\"); }", 0, ""},
        {"str main() { return \"9\"; }", 0, ""},
        {"num[] main() { return [3]; }", 0, ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.text);
        WriteFile(temp.path / "prog.qn", c.text);
        Launch launch;
        launch.arguments = {(temp.path / "prog.qn").string()};
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.err)) << o.err;
        if (c.status == 70 && Contains(c.err, "returns")) {
            EXPECT_TRUE(Contains(o.err, "error: Out of range [4]")) << o.err;
            EXPECT_TRUE(Contains(o.err, "an exit status is a whole number from 0 to 255"));
        }
        if (!*c.err) {
            EXPECT_EQ(o.err, "");
        }
        if (Contains(c.text, "\"out\"")) {
            EXPECT_EQ(o.out, "out\n");
        }
    }
}

// An entry function with parameters is refused before anything runs.
TEST(QnConventions, EntryWithParametersIsRefused) {
    const struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } CASES[] = {
        {{Fixture("entry_params.qn")}, "the entry function 'main' takes 1 parameter;"},
        {{"--entry", "two", Fixture("entry_params.qn")},
         "the entry function 'two' takes 2 parameters;"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.message);
        Launch launch;
        launch.arguments = c.arguments;
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 64);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind(std::string("qn: ") + c.message, 0), 0u) << o.err;
    }
}

// A program that is not a regular file is read whole, then loaded: a pipe
// (/dev/stdin), a FIFO, "<(...)", a device. Reports name it as given.
TEST(QnConventions, ProgramsThatAreNotRegularFiles) {
    const std::string program = "void main() {\n  print(\"read\");\n  nope = 1;\n}\n";
    {
        Launch launch;
        launch.arguments = {"/dev/stdin"};
        launch.input = "void main() {\n  print(\"read\");\n}\n";
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "read\n");
        launch.input = program;
        const Outcome bad = RunQn(launch);
        EXPECT_EQ(bad.status, 65);
        EXPECT_EQ(bad.err,
                  "/dev/stdin:3: error: Undefined variable [27]\n/dev/stdin:3: note: 'nope'\n");
    }
    {
        TempDir temp;
        const fs::path fifo = temp.path / "prog.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            std::ofstream out(fifo, std::ios::binary);
            out << "num main() {\n  print(\"fifo\");\n  return 3;\n}\n";
        });
        Launch launch;
        launch.arguments = {fifo.string(), "x"};
        const Outcome o = RunQn(launch);
        writer.join();
        EXPECT_EQ(o.status, 3) << o.err;
        EXPECT_EQ(o.out, "fifo\n");
    }
    {
        Launch launch;
        launch.arguments = {"/dev/null"};
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 65);
        EXPECT_EQ(o.err,
                  "/dev/null: error: Program contains no entry point [25]\n"
                  "/dev/null: note: main\n");
    }
    if (access(BASH.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << BASH << " for <(...)";
    {
        Launch launch;
        launch.program = BASH;
        launch.arguments = {
            "-c", std::string(QN_BINARY) + " <(printf 'void main() { print(\"sub\"); }') a b"};
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "sub\n");
    }
}

// More than 64 MiB from a pipe is refused with the limit named; a missing
// file, a directory and a terminal are 66.
TEST(QnConventions, ProgramsThatCannotBeRead) {
    const struct Case {
        std::vector<std::string> arguments;
        const char* note;
    } CASES[] = {
        {{"/nonexistent/prog.qn"}, "cannot open '/nonexistent/prog.qn': No such file or directory"},
        {{"."}, "cannot read '.': it is a directory"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.note);
        Launch launch;
        launch.arguments = c.arguments;
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 66);
        EXPECT_TRUE(Contains(o.err, c.note)) << o.err;
    }
    {
        Terminal t({"/dev/tty"});
        if (t.Ready()) {
            EXPECT_TRUE(t.Expect("it is a terminal")) << t.seen;
            EXPECT_EQ(t.Wait(), 66) << t.seen;
        }
    }
    if (access(BASH.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << BASH << " for a large pipe";
    for (const char* file : {"/dev/stdin", "-"}) {
        SCOPED_TRACE(file);
        Launch launch;
        launch.program = BASH;
        launch.arguments = {"-c",
                            "head -c 67108865 /dev/zero | " + std::string(QN_BINARY) + " " + file};
        const Outcome o = RunQn(launch, 60);
        EXPECT_EQ(o.status, 66) << o.err;
        EXPECT_TRUE(Contains(o.err, "more than 64 MiB")) << o.err;
    }
}

// A write of standard output that fails stops an endless printing loop at
// once: 74 and the reason, in either form; with SIGPIPE ignored a closed
// pipe is the same.
TEST(QnConventions, FailedWritesStopTheScript) {
    TempDir temp;
    WriteFile(temp.path / "endless.qn",
              "void main() {\n  while (1) {\n    print(\"x\");\n  }\n}\n");
    const std::string endless = (temp.path / "endless.qn").string();
    if (access("/dev/full", W_OK) == 0) {
        for (const char* format : {"gcc", "json"}) {
            SCOPED_TRACE(format);
            Launch launch;
            launch.arguments = {std::string("--error-format=") + format, endless};
            launch.outputFile = "/dev/full";
            const Outcome o = RunQn(launch, 20);
            EXPECT_EQ(o.status, 74) << o.err;
            EXPECT_EQ(o.signal, 0);
            if (std::string(format) == "gcc") {
                EXPECT_EQ(o.err, "qn: error writing standard output: No space left on device\n");
            } else {
                ExpectJsonLines(o.err);
                EXPECT_TRUE(Contains(o.err, "No space left on device")) << o.err;
            }
        }
        Launch once;
        once.arguments = {"-e", "print(\"one line\");"};
        once.outputFile = "/dev/full";
        const Outcome o = RunQn(once);
        EXPECT_EQ(o.status, 74) << o.err;
        EXPECT_EQ(o.err, "qn: error writing standard output: No space left on device\n");
    }
    Launch launch;
    launch.arguments = {endless};
    launch.ignoredSignals = {SIGPIPE};
    Child child(launch);
    ASSERT_TRUE(child.WaitForOutput(1, 20));
    child.CloseOutput();
    const Outcome o = child.Finish(20);
    EXPECT_EQ(o.status, 74) << o.err;
    EXPECT_EQ(o.err, "qn: error writing standard output: Broken pipe\n");
}

// In --error-format=json every line qn writes to standard error is a JSON
// record: usage errors, files that cannot be read, refusals, reports.
TEST(QnConventions, JsonEveryLine) {
    const std::vector<std::vector<std::string>> CASES = {
        {"--error-format=json", "--bogus"},
        {"--error-format", "json", "check"},
        {"--bogus", "--error-format=json"},
        {"--error-format=json", "/nonexistent.qn"},
        {"--error-format=json", Fixture("entry_params.qn")},
        {"--error-format=json", Fixture("runtime_error.qn")},
        {"--error-format=json", "-e", "nope"},
        {"--error-format=json", "repl", "--entry", "x"},
    };
    for (const std::vector<std::string>& arguments : CASES) {
        SCOPED_TRACE(arguments.back());
        Launch launch;
        launch.arguments = arguments;
        const Outcome o = RunQn(launch);
        EXPECT_NE(o.status, 0);
        ExpectJsonLines(o.err);
    }
    Launch repl;
    repl.arguments = {"--error-format=json", "repl"};
    repl.input = "nope\nnum f(num a) {\n";
    const Outcome o = RunQn(repl);
    EXPECT_EQ(Lines(o.err).size(), 2u) << o.err;
    ExpectJsonLines(o.err);
}
