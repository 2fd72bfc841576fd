// qn::Engine as a host uses it: load a file or a text, run, read and set
// globals, diagnostics as values through includes, the engine going on after a runtime
// error, the statement budget and the interrupt, the "#plugin" sandbox.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FacadeFixture.h"
#include "QN_Script.h"

namespace {

namespace fs = std::filesystem;
using qn::Code;

// Nothing here reads input; the input ban has tests of its own. Allowing
// input keeps these tests independent of that control.
class Engine : public qntest::Facade {
protected:
    // A test sets its options first and then builds its engine, so the flag set here is in force
    // for the engines built from the fixture's options. Code that replaces options.sandbox as a
    // whole drops the flag and has to set it again, as AllowedLibrariesLoadByNameOrDirectory does.
    void SetUp() override {
        Facade::SetUp();
        options.sandbox.allowInput = true;
    }
};

// The counter is a global, so its value shows whether globals outlive a run. print() joins its
// arguments with nothing between them and ends the line: "Hello", ", world " and 1 give "Hello,
// world 1\n".
const char* const HELLO =
    "str greeting = \"Hello\";\n"
    "num runs = 0;\n"
    "void main() {\n"
    "  runs = runs + 1;\n"
    "  print(greeting, \", world \", runs);\n"
    "}\n";

TEST_F(Engine, LoadsAFileRunsItAndRunsItAgain) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Load(Write("hello.qn", HELLO))) << engine.Diagnostics().size();
    EXPECT_TRUE(engine.Run());
    // Run() and Run("main") start the same function. The second run prints 2, not 1, because a run
    // doesn't set the globals back to their initial values; that takes a new load.
    EXPECT_TRUE(engine.Run("main"));
    EXPECT_EQ(output, "Hello, world 1\nHello, world 2\n");
    EXPECT_TRUE(engine.Diagnostics().empty());
}

TEST_F(Engine, LoadsATextUnderItsName) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.LoadText("greeting", HELLO));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "Hello, world 1\n");

    // The name given to LoadText has no file behind it, yet the report carries it in the place of
    // a file name. The failed text goes to the engine that has just run HELLO, so a load error
    // needs no new engine.
    qn::Status bad = engine.LoadText("broken.qn", "void main() {\n  x = 1;\n}\n");
    ASSERT_EQ(bad.code, Code::LoadError);
    ASSERT_EQ(bad.diagnostics.size(), 1u);
    const qn::Diagnostic& d = bad.diagnostics[0];
    EXPECT_EQ(d.code, 27);
    EXPECT_EQ(d.file, "broken.qn");
    EXPECT_EQ(d.line, 2);
    EXPECT_EQ(d.message, "Undefined variable");
    // rfind with start position 0 can match at the very beginning or not at all, which makes this
    // a test for a prefix. The two lines, with their \r\n ends, are fixed; whatever text follows
    // them is left open.
    EXPECT_EQ(d.text.rfind("file: broken.qn\r\nline: 2, Undefined variable\r\n", 0), 0u) << d.text;
    EXPECT_EQ(bad.message, d.ToString());
}

// Each failure of a load: its status, the report's code, file and line.
TEST_F(Engine, LoadFailuresAreStatusesWithTheirReport) {
    struct Case {
        const char* name;
        const char* text;  // null: the file does not exist
        int code;
        int line;
    };
    const Case cases[] = {
        {"missing.qn", nullptr, 26, -1},
        {"undefined.qn", "void main() {\n  num a = 1;\n  a = b;\n}\n", 27, 3},
        {"types.qn", "num a = 1;\nstr s = \"x\";\nvoid main() {\n  a = s;\n}\n", 28, 4},
        {"semicolon.qn", "void main() {\n  num a = 1\n  a = 2;\n}\n", 11, 3},
        {"quote.qn", "#include nothing\nvoid main() {\n}\n", 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qn::Engine engine(options);
        // For the null text nothing is written: the path points into the fixture's new folder,
        // where no such file exists.
        const std::string path = c.text ? Write(c.name, c.text) : (dir / c.name).string();
        qn::Status status = engine.Load(path);
        EXPECT_EQ(status.code, Code::LoadError);
        ASSERT_FALSE(status.diagnostics.empty());
        EXPECT_EQ(status.diagnostics[0].code, c.code);
        EXPECT_EQ(status.diagnostics[0].line, c.line);
        // Compared as paths, not strings, so a doubled separator makes no difference. The
        // comparison looks at the spelling alone and follows no links.
        EXPECT_EQ(fs::path(status.diagnostics[0].file), fs::path(path));
        // A failed load leaves the engine in the state Stopped, which is not the NotLoaded that a
        // Run after Reset gives.
        EXPECT_EQ(engine.Run().code, Code::Stopped);
    }
}

// The working files go to the folder the options name, which the façade
// creates; one that cannot be made is error 6 naming the file's path.
TEST_F(Engine, WorkingFilesGoWhereTheOptionsSay) {
    // Neither "deep" nor "work" exists yet, so the façade has to create the whole chain. The
    // working file is looked for while the engine is still alive; what is left after its
    // destruction is not tested.
    options.workingDirectory = (dir / "deep" / "work").string();
    {
        qn::Engine engine(options);
        ASSERT_TRUE(engine.Load(Write("hello.qn", HELLO)));
        EXPECT_TRUE(fs::exists(dir / "deep" / "work" / "precompile.txt"));
    }
    // An ordinary file takes the place of the parent folder, so creating "work" below it fails for
    // whichever user runs the test. A folder without write permission would not stop root.
    Write("file", "");
    options.workingDirectory = (dir / "file" / "work").string();
    qn::Engine engine(options);
    qn::Status status = engine.Load(Write("hello.qn", HELLO));
    ASSERT_EQ(status.code, Code::LoadError);
    ASSERT_FALSE(status.diagnostics.empty());
    EXPECT_EQ(status.diagnostics[0].code, 6);
    EXPECT_NE(status.diagnostics[0].detail.find(options.workingDirectory), std::string::npos);
}

// A report from an included file names that file and its own line; one
// after the include names the including file; the sink sees each report.
TEST_F(Engine, DiagnosticsNameTheOriginalFileAndLineThroughIncludes) {
    std::vector<qn::Diagnostic> sunk;
    // The sink holds a reference to sunk, which is therefore declared before the engine and
    // outlives it.
    options.diagnostics = [&](const qn::Diagnostic& d) { sunk.push_back(d); };
    const std::string lib = Write("lib/util.qn", "num twice(num x) {\n  return x * 2;\n}\n");
    const std::string main =
        Write("lib/main.qn", "#include \"util.qn\"\nvoid main() {\n  print(twice(4));\n}\n");
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Load(main));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "8\n");

    // The same path is loaded again with new contents, so this also shows that an included file is
    // read afresh by a later load.
    Write("lib/util.qn", "num twice(num x) {\n  return y * 2;\n}\n");
    qn::Status inLib = engine.Load(main);
    ASSERT_EQ(inLib.diagnostics.size(), 1u);
    EXPECT_EQ(fs::path(inLib.diagnostics[0].file), fs::path(lib));
    EXPECT_EQ(inLib.diagnostics[0].line, 2);

    // The library is mended first, so that z in main.qn is the one error left. Its line is 3 in
    // main.qn itself; counted with the three lines of util.qn in place of the #include it would be
    // 5.
    Write("lib/util.qn", "num twice(num x) {\n  return x * 2;\n}\n");
    Write("lib/main.qn", "#include \"util.qn\"\nvoid main() {\n  print(twice(z));\n}\n");
    qn::Status inMain = engine.Load(main);
    ASSERT_EQ(inMain.diagnostics.size(), 1u);
    EXPECT_EQ(fs::path(inMain.diagnostics[0].file), fs::path(main));
    EXPECT_EQ(inMain.diagnostics[0].line, 3);

    // The sink has collected the reports of both failed loads, while Diagnostics() starts over
    // with each load and holds the last one alone.
    ASSERT_EQ(sunk.size(), 2u);
    EXPECT_EQ(sunk[0].line, 2);
    EXPECT_EQ(sunk[1].line, 3);
    EXPECT_EQ(engine.Diagnostics().size(), 1u);  // since the last load
}

// A runtime error stops the run alone: the engine runs again at once, and
// Reset or Load still give a fresh one.
TEST_F(Engine, ARuntimeErrorStopsTheRunAndTheEngineGoesOn) {
    const std::string file = Write("index.qn",
                                   "num[] v = [1, 2];\n"
                                   "void main() {\n"
                                   "  print(v[5]);\n"
                                   "}\n"
                                   "void ok() {\n"
                                   "  print(\"ok\");\n"
                                   "}\n");
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Load(file));
    // An unknown entry is an answer to the host, not a runtime error of the script: the status
    // says UnknownName, and the size of 1 checked further down shows that it left no report.
    EXPECT_EQ(engine.Run("nothing").code, Code::UnknownName);
    EXPECT_TRUE(engine.Run("ok"));  // an unknown entry reports nothing

    qn::Status failed = engine.Run();
    EXPECT_EQ(failed.code, Code::RuntimeError);
    ASSERT_EQ(failed.diagnostics.size(), 1u);
    EXPECT_EQ(failed.diagnostics[0].code, 4);
    EXPECT_EQ(failed.diagnostics[0].line, 3);
    EXPECT_TRUE(engine.Run("ok"));
    // A successful run doesn't clear the list, so the host can still read the report of the
    // earlier error. Reset empties it, as the check after it shows.
    EXPECT_EQ(engine.Diagnostics().size(), 1u);  // the error's report stays

    engine.Reset();
    // Reset drops the program along with the reports, so even a function that ran a moment ago
    // needs a Load first. This call prints nothing; the three "ok" lines come from the runs after
    // the unknown entry, after the error and after the reload.
    EXPECT_EQ(engine.Run("ok").code, Code::NotLoaded);
    EXPECT_TRUE(engine.Diagnostics().empty());
    ASSERT_TRUE(engine.Load(file));
    EXPECT_TRUE(engine.Run("ok"));
    EXPECT_EQ(output, "ok\nok\nok\n");
}

TEST_F(Engine, ALoadReplacesTheProgramLoadedBefore) {
    const std::string a = Write("a.qn", "void main() {\n  print(\"a\");\n}\n");
    const std::string b = Write("b.qn", "void main() {\n  print(\"b\");\n}\n");
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Load(a));
    ASSERT_TRUE(engine.Run());
    ASSERT_TRUE(engine.Load(b));
    ASSERT_TRUE(engine.Run());
    // The third load returns to the first path with other contents. Printing "A" rather than "a"
    // shows that the text is read again and not remembered by its path.
    Write("a.qn", "void main() {\n  print(\"A\");\n}\n");
    ASSERT_TRUE(engine.Load(a));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "a\nb\nA\n");
}

TEST_F(Engine, GlobalsAreReadAndSetWithTheirTypes) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Load(Write("g.qn",
                                  "num n = 1;\n"
                                  "str s = \"one\";\n"
                                  "num[] v = [1, 2];\n"
                                  "str[] w = [\"a\"];\n"
                                  "void main() {\n"
                                  "  n = n + 1;\n"
                                  "  print(n, s, v, w);\n"
                                  "}\n")));
    // No run has happened yet: the initialisers have already been worked out by the load, so a
    // host can read globals straight after it.
    EXPECT_EQ(*engine.Get<double>("n"), 1);
    EXPECT_EQ(*engine.Get<std::string>("s"), "one");
    EXPECT_EQ(*engine.Get<qn::Numbers>("v"), (qn::Numbers{1, 2}));
    EXPECT_EQ(*engine.Get<qn::Strings>("w"), (qn::Strings{"a"}));

    // Values set between the load and the run are what main sees: 41 plus 1 gives 42. With no
    // separators between arguments, and arrays printed in brackets, the line becomes "42two[3][b,
    // c]".
    EXPECT_TRUE(engine.Set("n", 41));
    EXPECT_TRUE(engine.Set("s", "two"));
    EXPECT_TRUE(engine.Set("v", qn::Numbers{3}));
    EXPECT_TRUE(engine.Set("w", qn::Strings{"b", "c"}));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "42two[3][b, c]\n");
    EXPECT_EQ(*engine.Get<double>("n"), 42);

    // Refusals change nothing.
    struct Refusal {
        const char* name;
        qn::Value value;
        Code code;
    };
    // A global keeps its type, and an empty qn::Value fits none, so it is refused like a text for
    // a number. A name the program lacks is told apart by UnknownName.
    const Refusal refusals[] = {
        {"n", "text", Code::WrongType},           {"s", 3, Code::WrongType},
        {"v", qn::Strings{"x"}, Code::WrongType}, {"n", qn::Value(), Code::WrongType},
        {"nope", 1, Code::UnknownName},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        qn::Status status = engine.Set(r.name, r.value);
        EXPECT_EQ(status.code, r.code);
        EXPECT_FALSE(status.message.empty());
    }
    EXPECT_EQ(*engine.Get<double>("n"), 42);
    EXPECT_EQ(engine.Get<std::string>("n").status.code, Code::WrongType);
    EXPECT_EQ(engine.Get<double>("nope").status.code, Code::UnknownName);
}

TEST_F(Engine, HostGlobalsAreDeclaredBeforeTheLoadAndTypeChecked) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Declare("limit", 3));
    ASSERT_TRUE(engine.Declare("label", "n="));
    // A second Declare can't change the type of a host global, and the refused call leaves the 3
    // in place, as the run and the Get after Reset show. "2x" starts with a digit and is refused
    // as a name; an empty value gives no type to declare.
    EXPECT_EQ(engine.Declare("limit", "three").code, Code::WrongType);
    EXPECT_EQ(engine.Declare("2x", 1).code, Code::Refused);
    EXPECT_EQ(engine.Declare("empty", qn::Value()).code, Code::WrongType);

    const std::string reads = Write("reads.qn",
                                    "void main() {\n"
                                    "  num i = 0;\n"
                                    "  while (i < limit) {\n"
                                    "    i = i + 1;\n"
                                    "  }\n"
                                    "  print(label, i);\n"
                                    "  limit = 0;\n"
                                    "}\n");
    ASSERT_TRUE(engine.Load(reads));
    // Once a program is loaded it is too late to add a host global. The existing ones stay open to
    // the script, which may also write them: reads.qn leaves limit at 0.
    EXPECT_EQ(engine.Declare("late", 1).code, Code::Refused);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(*engine.Get<double>("limit"), 0);

    // A fresh engine has them back at their declared values.
    engine.Reset();
    // The value is back right after Reset, before any program is loaded, so the declarations
    // belong to the engine and need not be repeated for the next Load.
    EXPECT_EQ(*engine.Get<double>("limit"), 3);
    ASSERT_TRUE(engine.Load(reads));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "n=3\nn=3\n");

    // The declared type counts while the program is being loaded: giving the number limit to a str
    // is error 28, the same code as for two mismatched globals of the script itself, and it comes
    // before anything runs.
    qn::Status misuse = engine.Load(Write("misuse.qn", "void main() {\n  str s = limit;\n}\n"));
    ASSERT_EQ(misuse.code, Code::LoadError);
    EXPECT_EQ(misuse.diagnostics.at(0).code, 28);
}

// The interrupt comes from another thread, as a host's watchdog or signal
// handler sends it; the run ends within 10 ms of it.
TEST_F(Engine, AnInterruptFromAnotherThreadStopsTheRun) {
    qn::Engine engine(options);
    ASSERT_TRUE(engine.Load(Write("loop.qn",
                                  "num tick() {\n  return 1;\n}\n"
                                  "void main() {\n  while (tick()) {\n  }\n}\n")));
    using Clock = std::chrono::steady_clock;
    Clock::time_point sent;
    std::thread watchdog([&] {
        // The pause gives the run time to enter its loop, so the interrupt meets a running script.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sent = Clock::now();
        engine.Interrupt();
    });
    qn::Status status = engine.Run();
    // Taken before the join, so the time spent waiting for the thread is not counted. The watchdog
    // writes sent before it calls Interrupt, and it is read here after join(), which orders the
    // two accesses without a lock.
    const Clock::time_point stopped = Clock::now();
    watchdog.join();
    ASSERT_EQ(status.code, Code::RuntimeError);
    EXPECT_EQ(status.diagnostics.at(0).code, 5);
    EXPECT_EQ(status.diagnostics.at(0).detail, "interrupted");
    const double latency = std::chrono::duration<double, std::milli>(stopped - sent).count();
    EXPECT_LT(latency, 10.0);
}

TEST_F(Engine, WithoutTheStandardBlocksTheirServicesAreRefused) {
    // Loading and host functions depend on the standard blocks and are refused without them. The
    // engine itself can still be built, even with a statement limit in its options, takes new
    // limits and gives access to its native block list.
    options.standardBlocks = false;
    options.limits.statements = 5;
    qn::Engine engine(options);
    EXPECT_EQ(engine.Load(Write("any.qn", "")).code, Code::Refused);
    EXPECT_EQ(engine.Function("f", [](double x) { return x; }).code, Code::Refused);
    EXPECT_TRUE(engine.SetLimits(qn::Limits()));
    EXPECT_EQ(engine.Native().blockList != nullptr, true);
}

// The "#plugin" sandbox. constructor_mark writes a file from its library
// constructor, so a refused library leaves no file behind: it was never
// opened. A library stays loaded once opened, so the constructor runs once
// per process: ctest runs each test in a process of its own.
class Sandbox : public Engine {
protected:
    // RTLD_NOLOAD asks whether the library is already in the process and doesn't load it, so the
    // question can't cause what it tests for.
    bool Opened() const { return ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

    // The mark lies in the fixture's folder, so the base must have run first, and the variable has
    // to be set before a test opens the library, since its constructor runs at that moment. The
    // canonical path gives the tests a spelling free of links.
    void SetUp() override {
        Engine::SetUp();
        mark = (dir / "opened").string();
        ::setenv("QN_CONSTRUCTOR_MARK", mark.c_str(), 1);
        library = fs::weakly_canonical(QN_TEST_PLUGIN_DIR "/libconstructor_mark.so").string();
    }
    void TearDown() override {
        ::unsetenv("QN_CONSTRUCTOR_MARK");
        Engine::TearDown();
    }
    std::string Program(const std::string& name) {
        return Write("p.qn", "#plugin \"" + name + "\"\nvoid main() {\n  print(mark());\n}\n");
    }
    std::string mark;
    std::string library;
};

TEST_F(Sandbox, ARefusedLibraryIsALoadErrorAndNeverOpened) {
    const fs::path allowed = dir / "allowed";
    fs::create_directories(allowed);
    fs::create_symlink(library, allowed / "link.so");
    const std::string bare = fs::path(library).filename().string();
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> directories;
        std::string library;
    };
    // The last two paths both begin with the allowed folder. One climbs out through "..", the
    // other is a link whose target lies elsewhere, so comparing the beginning of the written path
    // would let both in; the check has to look at the file finally reached.
    const Case cases[] = {
        {"default, by path", {"libqnmath.so"}, {}, library},
        {"default, by name", {"libqnmath.so"}, {}, bare},
        {"a name allows only that spelling", {bare}, {}, library},
        {"a path that leaves the directory",
         {},
         {allowed.string()},
         (allowed / fs::relative(library, allowed)).string()},
        {"a link out of the directory", {}, {allowed.string()}, (allowed / "link.so").string()},
    };
    // With the library already in the process, the check below that it isn't loaded would fail
    // whatever this test did.
    if (Opened()) GTEST_SKIP() << "an earlier test of this process opened the library";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.sandbox.libraries = c.names;
        options.sandbox.directories = c.directories;
        qn::Engine engine(options);
        qn::Status status = engine.Load(Program(c.library));
        ASSERT_EQ(status.code, Code::LoadError);
        ASSERT_EQ(status.diagnostics.size(), 1u);
        EXPECT_EQ(status.diagnostics[0].code, 7);
        EXPECT_EQ(status.diagnostics[0].line, 1);
        EXPECT_NE(status.diagnostics[0].detail.find(c.library), std::string::npos);
        // Two independent signs: no mark means the constructor didn't run, and Opened() asks the
        // loader itself.
        EXPECT_FALSE(fs::exists(mark));
        EXPECT_FALSE(Opened());
    }
}

TEST_F(Sandbox, AllowedLibrariesLoadByNameOrDirectory) {
    struct Case {
        const char* what;
        qn::Sandbox sandbox;
    };
    const std::string folder = fs::path(library).parent_path().string();
    std::vector<Case> cases(3);
    cases[0] = {"by name", {}};
    cases[0].sandbox.libraries.push_back(library);
    cases[1] = {"by directory", {}};
    // The slash at the end must not keep the folder from being recognised as the library's parent.
    cases[1].sandbox.directories.push_back(folder + "/");
    cases[2] = {"everything", {}};
    cases[2].sandbox.allowAllLibraries = true;
    // Read before the loop, because its first load changes the answer. If the library was not yet
    // open, its constructor runs now and writes this test's mark; if it was, the constructor
    // doesn't run again and no mark appears. Either way the two values agree.
    const bool first = !Opened();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.sandbox = c.sandbox;
        options.sandbox.allowInput = true;
        output.clear();
        qn::Engine engine(options);
        ASSERT_TRUE(engine.Load(Program(library)));
        ASSERT_TRUE(engine.Run());
        EXPECT_EQ(output, "1\n");
        EXPECT_TRUE(Opened());
    }
    EXPECT_EQ(fs::exists(mark), first);  // the fixture's mark works
}

TEST_F(Sandbox, TheMathLibraryIsAllowedByDefault) {
    qn::Engine engine(options);
    // The fixture adds nothing to the lists of allowed libraries, so this load rests on the
    // sandbox's defaults alone.
    ASSERT_TRUE(engine.LoadText(
        "math", "#plugin \"libqnmath.so\"\nvoid main() {\n  print(sqrt(16));\n}\n"));
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(output, "4\n");
}

}  // namespace
