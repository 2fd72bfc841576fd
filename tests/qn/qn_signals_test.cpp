// Signals and the qn command: every signal that ends a process by default
// ends qn by that same signal, with the output flushed and the private
// working directory gone; a signal its parent ignored stays ignored; a
// directory left by a killed qn goes at the next start. And the prompt,
// which no Ctrl-C ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QnProcess.h"
#include "QnTestSupport.h"

namespace fs = std::filesystem;
using namespace qntest;

namespace {

// The entries of a directory, by name.
std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(directory, error))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A qn whose private directory goes under a temporary directory of the test.
Launch InTemporary(const fs::path& tmp, std::vector<std::string> arguments) {
    Launch launch;
    launch.arguments = std::move(arguments);
    launch.setEnv = {"TMPDIR=" + tmp.string()};
    launch.unsetEnv = {"XDG_RUNTIME_DIR"};
    return launch;
}

const size_t BIG_LINE = (1u << 17) + 1;  // the fixtures' first print: 2^17 x's

}  // namespace

// Each signal, to a script that calls functions in its loop and to one that
// does not: the process dies by that signal, the output file holds all that
// was printed (the big line and the buffered last one), no directory stays.
TEST(QnSignals, EachEndingSignalEndsQnByItself) {
    const int SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,
                           SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
    for (const char* file : {"call_loop.qn", "plain_loop.qn"}) {
        for (int signal : SIGNALS) {
            SCOPED_TRACE(std::string(file) + " " + strsignal(signal));
            TempDir temp;
            const fs::path tmp = temp.path / "tmp", out = temp.path / "out.txt";
            fs::create_directories(tmp);
            Launch launch = InTemporary(tmp, {Fixture(file)});
            launch.outputFile = out.string();
            Child child(launch);
            // The working directory exists once the program has loaded.
            const double end = Now() + 20;
            const auto size = [&out] {
                std::error_code error;
                const auto bytes = fs::file_size(out, error);
                return error ? 0 : bytes;
            };
            // Part of the big line is in the file; the rest may stay buffered.
            while (Now() < end && size() < BIG_LINE / 2) usleep(10000);
            ASSERT_GE(size(), BIG_LINE / 2) << "the script never reached its loop";
            EXPECT_EQ(Entries(tmp).size(), 1u);
            child.Signal(signal);
            const Outcome o = child.Finish(10);
            EXPECT_EQ(o.signal, signal) << "status " << o.status << ": " << o.err;
            EXPECT_LT(o.seconds, 2.0);
            const std::string printed = ReadFile(out);
            EXPECT_EQ(printed.size(), BIG_LINE + std::string("looping\n").size());
            EXPECT_EQ(printed.substr(std::min(printed.size(), BIG_LINE)), "looping\n");
            EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
        }
    }
}

// "qn prog.qn | head -1": the reader goes, and qn ends quietly by SIGPIPE
// without leaving its directory.
TEST(QnSignals, ClosedPipeEndsQnBySigpipe) {
    TempDir temp;
    Launch launch = InTemporary(temp.path, {"-e", "while (1) { print(\"line\"); }"});
    Child child(launch);
    ASSERT_TRUE(child.WaitForOutput(1, 20));
    child.CloseOutput();
    const Outcome o = child.Finish(10);
    EXPECT_EQ(o.signal, SIGPIPE) << o.status << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Entries(temp.path), std::vector<std::string>{});
}

// A signal the parent ignored (SIGINT for a job started in the background)
// does nothing: the script runs on until it is killed.
TEST(QnSignals, IgnoredSignalsStayIgnored) {
    Launch launch;
    launch.arguments = {Fixture("call_loop.qn")};
    launch.ignoredSignals = {SIGINT, SIGHUP};
    Child child(launch);
    ASSERT_TRUE(child.WaitForOutput(BIG_LINE / 2, 20));
    child.Signal(SIGINT);
    child.Signal(SIGHUP);
    usleep(1500 * 1000);  // three times the grace time qn gives a script
    EXPECT_EQ(kill(child.Pid(), 0), 0) << "qn ended on an ignored signal";
    child.Signal(SIGTERM);
    const Outcome o = child.Finish(10);
    EXPECT_EQ(o.signal, SIGTERM);
}

// SIGKILL cannot be caught and leaves the directory; the next qn removes it,
// and only it: a live qn's directory, one without a lock, and other names
// stay.
TEST(QnSignals, StaleDirectoriesGoAtTheNextStart) {
    TempDir temp;
    Launch looping = InTemporary(temp.path, {Fixture("call_loop.qn")});
    Child killed(looping);
    ASSERT_TRUE(killed.WaitForOutput(1, 20));
    const std::vector<std::string> left = Entries(temp.path);
    ASSERT_EQ(left.size(), 1u);
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Finish(10).signal, SIGKILL);
    EXPECT_EQ(Entries(temp.path), left);

    Child live(looping);
    ASSERT_TRUE(live.WaitForOutput(1, 20));
    std::vector<std::string> liveOnes;
    for (const std::string& name : Entries(temp.path)) {
        if (name != left[0]) liveOnes.push_back(name);
    }
    ASSERT_EQ(liveOnes.size(), 1u);
    fs::create_directory(temp.path / "qn-nolock");     // the pattern, but no lock
    fs::create_directory(temp.path / "qn-other-dir");  // not the pattern
    fs::create_directory(temp.path / "qn-abcdeg");
    std::ofstream(temp.path / "qn-abcdeg" / "lock").put('x');  // not private (mode 755)

    // A qn that starts sweeps beside its load; it runs until it is told.
    const std::vector<std::string> before = Entries(temp.path);
    Child next(looping);
    ASSERT_TRUE(next.WaitForOutput(1, 20));
    std::vector<std::string> kept;
    for (const double end = Now() + 10; Now() < end; usleep(10000)) {
        kept.clear();
        for (const std::string& name : Entries(temp.path)) {
            // The new qn's own directory aside.
            if (std::find(before.begin(), before.end(), name) != before.end()) kept.push_back(name);
        }
        if (std::find(kept.begin(), kept.end(), left[0]) == kept.end()) break;
    }
    std::vector<std::string> expected = {liveOnes[0], "qn-abcdeg", "qn-nolock", "qn-other-dir"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(Entries(temp.path).size(), expected.size() + 1);
    for (Child* c : {&live, &next}) {
        c->Signal(SIGTERM);
        EXPECT_EQ(c->Finish(10).signal, SIGTERM);
    }
}

// The prompt on a terminal lives through Ctrl-C at the prompt, in a running
// loop and in a readline() that waits; the session keeps its globals.
TEST(QnSignals, PromptSurvivesCtrlC) {
    Terminal t;
    if (!t.Opened()) GTEST_SKIP() << "no pseudo terminals here (posix_openpt failed)";
    ASSERT_TRUE(t.Ready());
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("num x = 5;\r");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("\x03");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    // Each input says when it runs: a Ctrl-C before that would only stop
    // its load.
    t.Type("print(\"loop\", \"ing\"); while (1) { x = x + 1; }\r");
    ASSERT_TRUE(t.Expect("looping")) << t.seen;
    t.Type("\x03");
    ASSERT_TRUE(t.Expect("User break")) << t.seen;
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("print(\"read\", \"ing\"); str s = readline();\r");
    ASSERT_TRUE(t.Expect("reading")) << t.seen;
    usleep(100 * 1000);  // into the read
    t.Type("\x03");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("print(\"x is \", x)\r");
    ASSERT_TRUE(t.Expect("x is 5")) << t.seen;
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("str s = readline();\r");
    t.Type("typed\r");
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    t.Type("s\r");
    ASSERT_TRUE(t.Expect("typed\r\n")) << t.seen;
    ASSERT_TRUE(t.Expect("> ")) << t.seen;
    usleep(100 * 1000);  // the line editor sets the terminal up after its prompt
    t.Type("\x04");
    EXPECT_EQ(t.Wait(), 0) << t.seen;
}

// A terminal that closes (SIGHUP) ends the prompt by that signal, at the
// prompt and while an input runs, and its directory goes with it.
TEST(QnSignals, PromptEndsByHangup) {
    for (const char* running : {"", "print(\"loop\", \"ing\"); while (1) { }\r"}) {
        SCOPED_TRACE(*running ? "running" : "at the prompt");
        TempDir temp;
        Terminal t({}, {"TMPDIR=" + temp.path.string()});
        if (!t.Opened()) GTEST_SKIP() << "no pseudo terminals here (posix_openpt failed)";
        ASSERT_TRUE(t.Expect("> ")) << t.seen;
        if (*running) {
            t.Type(running);
            ASSERT_TRUE(t.Expect("looping")) << t.seen;
        }
        EXPECT_EQ(Entries(temp.path).size(), 1u);
        t.Close();
        t.Wait();
        EXPECT_EQ(t.signal, SIGHUP);
        EXPECT_EQ(Entries(temp.path), std::vector<std::string>{});
    }
}

// The prompt on piped input: an input cut off by the end of the input is
// reported with its line; every error has its input's line; a zero keeps
// its sign; names the prompt uses for itself are the user's to take.
TEST(QnSignals, PromptKeepsTheUsersWorld) {
    const struct Case {
        const char* input;
        const char* out;
        const char* err;
    } CASES[] = {
        {"num x = 1;\nnum f(num a) {\n  return a;\n", "",
         "<stdin>:2: error: Syntax error [0]\n<stdin>:2: note: incomplete input: the input "
         "ended with '{' still open\n"},
        {"print(\"a\n", "",
         "<stdin>:1: error: Syntax error [0]\n<stdin>:1: note: incomplete input: the input "
         "ended with a string still open\n"},
        {"\n\nnum len = 2;\n", "", "<stdin>:3: error: "},
        {"num z = 0;\nz = -z;\n1 / z\nnum[] v = [0, 1];\nv[0] = -v[0];\n1 / v[0]\nv\n",
         "-inf\n-inf\n[-0, 1]\n", ""},
        {"num qn_repl_i = 5;\nqn_repl_i\nnum[] qn_repl_list = [1, 2];\nqn_repl_list\n"
         "void qn_repl_input() { print(\"mine\"); }\nqn_repl_input();\n"
         "void qn_repl_state() { print(\"state\"); }\nqn_repl_state()\nqn_repl_i\n",
         "5\n[1, 2]\nmine\nstate\n5\n", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.input);
        Launch launch;
        launch.arguments = {"repl"};
        launch.input = c.input;
        const Outcome o = RunQn(launch);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err.substr(0, std::string(c.err).size()), c.err);
        if (!*c.err) {
            EXPECT_EQ(o.err, "");
        }
    }
}
