// The qn command, driven as a user drives it: a real process with arguments,
// standard input and signals, checked by its exit status and its output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "QnProcess.h"
#include "QnTestSupport.h"

namespace fs = std::filesystem;
using namespace qntest;

// Each command line ends in the status its case names.
TEST(QnCommand, ExitStatuses) {
    const fs::path directory = FIXTURES;
    const struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* out;  // "" for any
    } CASES[] = {
        {{"--help"}, 0, "Usage: qn"},
        {{"--version"}, 0, "qn (QN Script)"},
        {{"ok.qn"}, 0, "hello from main\n"},
        {{"run", "ok.qn"}, 0, "hello from main\n"},
        {{"run", "--entry", "other", "ok.qn"}, 0, "hello from other\n"},
        // After the program every word is the script's, options too.
        {{"run", "ok.qn", "--entry=other"}, 0, "hello from main\n"},
        {{"ok.qn", "extra", "--bogus"}, 0, "hello from main\n"},
        {{"check", "ok.qn"}, 0, ""},
        {{"check", "runtime_error.qn"}, 0, ""},
        {{"--bogus", "ok.qn"}, 64, ""},
        {{"--error-format=xml", "ok.qn"}, 64, ""},
        {{"--entry"}, 64, ""},
        {{"check"}, 64, ""},
        {{"check", "ok.qn", "extra"}, 64, ""},
        {{"check", "--entry", "other", "ok.qn"}, 64, ""},
        {{"repl", "ok.qn"}, 64, ""},
        {{"repl", "--entry", "main"}, 64, ""},
        {{"repl", "-e", "print(1)"}, 64, ""},
        {{"-e"}, 64, ""},
        {{"check", "-e", "print(1);", "-e", "print(2);"}, 64, ""},
        {{"check", "-e", "print(1);", "--", "a"}, 64, ""},
        {{"--entry", "main", "-e", "print(1);"}, 64, ""},
        {{"--code", "ok.qn"}, 64, ""},
        {{"check", "--code", "ok.qn"}, 64, ""},
        {{"entry_params.qn"}, 64, ""},
        {{"--entry", "two", "entry_params.qn"}, 64, ""},
        {{"syntax_error.qn"}, 65, ""},
        {{"check", "include_main.qn"}, 65, ""},
        {{"run", "--entry", "absent", "ok.qn"}, 65, ""},
        {{"missing.qn"}, 66, ""},
        {{"check", "."}, 66, ""},
        {{"runtime_error.qn"}, 70, "before the error\n"},
    };
    for (const Case& c : CASES) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        Launch launch;
        launch.arguments = c.arguments;
        launch.directory = directory.string();
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (*c.out) {
            if (c.status == 0 && c.arguments[0][0] != '-') {
                EXPECT_EQ(o.out, c.out);
            } else {
                EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
            }
        }
        if (c.status == 0) {
            EXPECT_EQ(o.err, "");
        }
        if (c.status == 64) {
            EXPECT_NE(o.err.find("qn: "), std::string::npos);
        }
    }
}

// A main that returns a number gives qn's exit status; eprint writes to
// standard error. A number that is no exit status is a run-time error.
TEST(QnCommand, MainsNumberIsTheExitStatus) {
    const struct Case {
        const char* number;
        int status;
        const char* err;  // found in standard error
    } CASES[] = {
        {"0", 0, "exiting with 0\n"},
        {"3", 3, "exiting with 3\n"},
        {"255", 255, "exiting with 255\n"},
        {"256", 70, "main returns 256: an exit status is a whole number from 0 to 255"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.number);
        Launch launch;
        launch.arguments = {"run", "exit_status.qn", "--", c.number};
        launch.directory = fs::path(FIXTURES).string();
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.out, "out\n");
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
}

// check loads and verifies without running: main's output never appears,
// and a load error is reported like run's.
TEST(QnCommand, CheckRunsNothing) {
    Launch launch;
    launch.arguments = {"check", Fixture("runtime_error.qn")};
    const Outcome o = RunQn(launch);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
}

// The program file "-" and a bare qn without a terminal read the program
// from standard input; reports name it "<stdin>".
TEST(QnCommand, ProgramFromStandardInput) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-"}, {}}) {
        Launch launch;
        launch.arguments = arguments;
        launch.input = "void main() {\n  print(\"piped\");\n  nope = 1;\n}\n";
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 65);
        EXPECT_EQ(o.err, "<stdin>:3: error: Undefined variable [27]\n<stdin>:3: note: 'nope'\n");
        launch.input = "void main() {\n  print(\"piped\");\n}\n";
        const Outcome good = RunQn(launch);
        EXPECT_EQ(good.status, 0) << good.err;
        EXPECT_EQ(good.out, "piped\n");
    }
}

// dump prints the tree dump, the same text as the working file compile.txt
// that --keep-working-files keeps; both working files are kept there.
TEST(QnCommand, DumpAndKeptWorkingFiles) {
    TempDir temp;
    const fs::path kept = temp.path / "kept";
    Launch launch;
    launch.arguments = {"dump", "--keep-working-files", kept.string(), Fixture("ok.qn")};
    const Outcome o = RunQn(launch);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("print(\"hello from main\")"), std::string::npos) << o.out;
    EXPECT_EQ(o.out, ReadFile(kept / "compile.txt"));
    EXPECT_NE(ReadFile(kept / "precompile.txt").find("hello from other"), std::string::npos);
}

// dump --code prints the compiled form, the listing that the golden script
// test holds beside its program; a program that does not load is reported
// as by the other commands.
TEST(QnCommand, DumpCode) {
    const fs::path script = fs::path(FIXTURES) / ".." / ".." / "scripts" / "code" / "listing.qn";
    for (const bool optionLast : {false, true}) {
        SCOPED_TRACE(optionLast ? "--code after FILE" : "--code before FILE");
        Launch launch;
        launch.arguments = optionLast ? std::vector<std::string>{"dump", script.string(), "--code"}
                                      : std::vector<std::string>{"dump", "--code", script.string()};
        const Outcome o = RunQn(launch);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, ReadFile(fs::path(script).replace_extension("code")));
    }
    Launch plain, code;
    plain.arguments = {"dump", Fixture("syntax_error.qn")};
    code.arguments = {"dump", "--code", Fixture("syntax_error.qn")};
    const Outcome p = RunQn(plain), c = RunQn(code);
    EXPECT_EQ(c.status, 65);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, p.err);
    EXPECT_NE(c.err.find("error:"), std::string::npos) << c.err;
}

// Each form on a load error inside an included file and on a runtime error:
// the file as the user names it, the line in it, the code and the message.
TEST(QnCommand, ErrorFormats) {
    const struct Case {
        const char* file;
        const char* shownFile;
        int line;
        int code;
        const char* message;
        const char* detail;  // "" for none
    } CASES[] = {
        {"include_main.qn", "include_broken.qn", 3, 27, "Undefined variable", "'y'"},
        {"runtime_error.qn", "runtime_error.qn", 6, 4, "Out of range", "index 3 of a list of 1"},
    };
    const std::regex gccLine(R"(^([^:]+):(\d+): error: (.+) \[(\d+)\]$)");
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        Launch launch;
        launch.directory = FIXTURES;
        launch.arguments = {c.file};
        const Outcome gcc = RunQn(launch);
        const std::vector<std::string> lines = Lines(gcc.err);
        ASSERT_FALSE(lines.empty());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[0], m, gccLine)) << lines[0];
        EXPECT_EQ(m[1], c.shownFile);
        EXPECT_EQ(std::stoi(m[2]), c.line);
        EXPECT_EQ(m[3], c.message);
        EXPECT_EQ(std::stoi(m[4]), c.code);
        if (*c.detail) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], std::string(c.shownFile) + ":" + std::to_string(c.line) +
                                    ": note: " + c.detail);
        } else {
            EXPECT_EQ(lines.size(), 1u);
        }

        launch.arguments = {"--error-format=json", c.file};
        const Outcome json = RunQn(launch);
        EXPECT_EQ(json.status, gcc.status);
        const std::vector<std::string> records = Lines(json.err);
        ASSERT_EQ(records.size(), 1u) << json.err;
        const JsonObject report(records[0]);
        ASSERT_TRUE(report.ok) << records[0];
        EXPECT_EQ(report.strings.at("file"), c.shownFile);
        EXPECT_EQ(report.numbers.at("line"), c.line);
        EXPECT_EQ(report.numbers.at("code"), c.code);
        EXPECT_EQ(report.strings.at("message"), c.message);
        EXPECT_EQ(report.strings.at("severity"), "error");
        if (*c.detail) {
            EXPECT_EQ(report.strings.at("detail"), c.detail);
        } else {
            EXPECT_EQ(report.nulls.count("detail"), 1u);
        }

        launch.arguments = {"--error-format", "classic", c.file};
        const Outcome classic = RunQn(launch);
        EXPECT_EQ(classic.status, gcc.status);
        std::string expected =
            "file: " + (fs::path(FIXTURES) / c.shownFile).lexically_normal().string() +
            "\r\nline: " + std::to_string(c.line) + ", " + c.message + "\r\n";
        if (*c.detail) expected += std::string(c.detail) + "\r\n======\r\n";
        EXPECT_EQ(classic.err, expected);
    }
}

// A missing file in JSON is still one parseable record, without a line,
// whatever bytes its name holds (quotes, a byte that is not UTF-8).
TEST(QnCommand, MissingFileAsJson) {
    Launch launch;
    launch.arguments = {"--error-format=json", "/nonexistent/\xff\"q.qn"};
    const Outcome o = RunQn(launch);
    EXPECT_EQ(o.status, 66);
    ASSERT_EQ(Lines(o.err).size(), 1u) << o.err;
    const JsonObject report(Lines(o.err)[0]);
    ASSERT_TRUE(report.ok) << o.err;
    EXPECT_EQ(report.strings.at("file"),
              "/nonexistent/?\"q.qn");  // the parser shows \u escapes as ?
    EXPECT_EQ(report.nulls.count("line"), 1u);
    EXPECT_EQ(report.numbers.at("code"), 26);
}

// With stdout a pipe (block-buffered), a script that fails after much output
// still delivers all of it, before the report.
TEST(QnCommand, OutputCompleteWhenTheScriptFails) {
    Launch launch;
    launch.arguments = {Fixture("many_lines_then_error.qn")};
    const Outcome o = RunQn(launch);
    EXPECT_EQ(o.status, 70);
    const std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_EQ(lines.back(), "line 19999");
    EXPECT_NE(o.err.find("Out of range [4]"), std::string::npos) << o.err;
}

// Ctrl-C and SIGTERM stop a running endless loop within a second, with the
// output printed before it (still in qn's buffer) flushed; a loop that calls
// nothing is ended by qn's watchdog.
TEST(QnCommand, SignalsStopARunningScript) {
    const struct Case {
        const char* file;
        int signal;
        int status;
    } CASES[] = {
        {"call_loop.qn", SIGINT, 130},
        {"call_loop.qn", SIGTERM, 143},
        {"plain_loop.qn", SIGINT, 130},
    };
    const size_t bigLine = (1u << 17) + 1;  // the first print: 2^17 x's
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.file) + " signal " + std::to_string(c.signal));
        Launch launch;
        launch.arguments = {Fixture(c.file)};
        qntest::Child child(launch);
        // Part of the big line reaches the pipe; the rest may stay buffered.
        ASSERT_TRUE(child.WaitForOutput(bigLine / 2, 20)) << "the script never reached its loop";
        child.Signal(c.signal);
        const Outcome o = child.Finish(5);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_LT(o.seconds, 1.0);
        // The interrupt is also seen when print's sink returns, so the run
        // may stop before "looping"; what was printed is flushed whole.
        ASSERT_GE(o.out.size(), bigLine);
        EXPECT_EQ(o.out.substr(0, bigLine), std::string(bigLine - 1, 'x') + "\n");
        if (o.out.size() > bigLine) {
            EXPECT_EQ(o.out.substr(bigLine), "looping\n");
        }
    }
}

// The prompt on piped input: definitions, statements and expressions; an
// error leaves the session as it was and the inputs after it go on.
TEST(QnRepl, PipedSession) {
    Launch launch;
    launch.arguments = {"repl"};
    launch.input =
        "num x = 2;\n"
        "num square(num n) {\n"
        "  return n * n;\n"
        "}\n"
        "square(x) + 1\n"
        "nope + 1\n"
        "x = x + 1;\n"
        "x\n"
        "print(\"text: \", \"a\\\"b\")\n"
        "num[] v = [1, 0.00001, 1e21]\n"
        "push(v, -4);\n"
        "v\n"
        "str s = \"tab\\there\"\n"
        "s + \"!\"\n"
        "x = \"wrong type\"\n"
        "x\n"
        "v[9]\n"
        "len(v)\n";
    const Outcome o = RunQn(launch);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "5\n3\ntext: a\"b\n[1, 1e-05, 1e+21, -4]\ntab\there!\n3\n4\n");
    const std::vector<std::string> errors = Lines(o.err);
    ASSERT_EQ(errors.size(), 5u) << o.err;
    EXPECT_EQ(errors[0], "<stdin>:6: error: Undefined variable [27]");
    EXPECT_EQ(errors[1], "<stdin>:6: note: 'nope'");
    EXPECT_EQ(errors[2], "<stdin>:15: error: Assignment of incompatible types [28]");
    EXPECT_EQ(errors[3].rfind("<stdin>:17: error: Out of range [4]", 0), 0u) << errors[3];
}

// --help and the man page name the same options and commands.
TEST(QnCommand, HelpMatchesTheManPage) {
    Launch launch;
    launch.arguments = {"--help"};
    const Outcome help = RunQn(launch);
    ASSERT_EQ(help.status, 0);
    const std::string page = ReadFile(QN_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    const std::regex option(R"(--[a-z][a-z-]*)");
    const auto Options = [&](std::string text) {
        // The man page escapes its dashes.
        text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
        std::set<std::string> found;
        for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
            found.insert(i->str());
        return found;
    };
    EXPECT_EQ(Options(help.out), Options(page));
    for (const char* command : {"run", "check", "dump", "repl", "lsp"}) {
        EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
        EXPECT_NE(page.find(std::string(".B ") + command), std::string::npos) << command;
    }
}

// qn writes nothing beside its executable, and its private directory under
// the temporary directory is gone when it exits, also after an error.
TEST(QnCommand, WritesNothingBesideItself) {
    TempDir temp;
    const fs::path bin = temp.path / "prefix" / "bin", tmp = temp.path / "tmp";
    fs::create_directories(bin);
    fs::create_directories(tmp);
    fs::copy_file(QN_BINARY, bin / "qn");
    for (const char* file : {"ok.qn", "runtime_error.qn", "syntax_error.qn"}) {
        SCOPED_TRACE(file);
        Launch launch;
        launch.program = (bin / "qn").string();
        launch.arguments = {Fixture(file)};
        launch.setEnv = {"TMPDIR=" + tmp.string()};
        launch.unsetEnv = {"XDG_RUNTIME_DIR"};
        const Outcome o = RunQn(launch);
        EXPECT_NE(o.status, 127) << o.err;
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(temp.path))
            entries.push_back(fs::relative(e.path(), temp.path).string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries,
                  (std::vector<std::string>{"prefix", "prefix/bin", "prefix/bin/qn", "tmp"}));
    }
}

// An installed prefix runs on its own: qn finds the engine and the standard
// blocks in <prefix>/lib, and the engine finds libqnmath.so beside itself,
// with no environment variable; the man page is installed too.
TEST(QnCommand, RunsFromAnInstalledPrefix) {
    TempDir temp;
    Launch install;
    install.program = QN_CMAKE_COMMAND;
    install.arguments = {"--install", QN_BUILD_DIR, "--prefix", temp.path.string()};
    const Outcome installed = RunQn(install, 120);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_TRUE(fs::exists(temp.path / "share/man/man1/qn.1"));
    Launch launch;
    launch.program = (temp.path / "bin" / "qn").string();
    launch.arguments = {"math.qn"};
    launch.directory = FIXTURES;
    launch.unsetEnv = {"LD_LIBRARY_PATH"};
    const Outcome o = RunQn(launch);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "4\n");
}

// The words after the program reach the script through argc() and argv(i),
// options among them; a "--" right after the program is dropped, a later
// one is the script's.
TEST(QnCommand, ScriptArguments) {
    const std::string file = Fixture("arguments.qn");
    const std::string printAll =
        "num i = 0; print(argc()); while (i < argc()) { print(\"[\", argv(i), \"]\"); i = i + 1; }";
    const struct Case {
        std::vector<std::string> arguments;
        const char* out;
    } CASES[] = {
        {{file, "--", "one", "two words", "--entry"}, "3\n[one]\n[two words]\n[--entry]\n"},
        {{file, "one", "--entry", "x"}, "3\n[one]\n[--entry]\n[x]\n"},
        {{"run", file, "-e", "--", "-"}, "3\n[-e]\n[--]\n[-]\n"},
        {{"--error-format=json", file, "--help"}, "1\n[--help]\n"},
        {{file}, "0\n"},
        {{"-e", printAll, "a", "--version"}, "2\n[a]\n[--version]\n"},
        {{"-e", printAll, "--", "--"}, "1\n[--]\n"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.arguments.back());
        Launch launch;
        launch.arguments = c.arguments;
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
}

// On a terminal: a definition, a statement, an error, then a statement that
// uses the definition; Ctrl-C cancels a half-typed input; Ctrl-D ends.
TEST(QnRepl, TerminalSession) {
    Terminal t;
    if (!t.Opened()) GTEST_SKIP() << "no pseudo terminals here (posix_openpt failed)";
    ASSERT_TRUE(t.Ready());
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("num square(num n) { return n * n; }\r");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("num x = 7;\r");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("nope + 1\r");
    ASSERT_TRUE(t.Expect("<stdin>:3: error: Undefined variable [27]")) << t.seen;
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("square(\r");
    ASSERT_TRUE(t.Expect("... ")) << t.seen;
    t.Type("\x03");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("print(\"sq=\", square(x))\r");
    ASSERT_TRUE(t.Expect("sq=49")) << t.seen;
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("\x04");
    EXPECT_EQ(t.Wait(), 0) << t.seen;
}
