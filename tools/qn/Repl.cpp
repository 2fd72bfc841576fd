// Repl: the prompt. An engine stops for good at its first error, so every
// input gets a fresh engine and a generated program: the session's plug-ins,
// its globals (declared with their current values), its functions, and the
// input itself inside a function that runs at once. After a run, a second
// generated function prints every global, and the values read back become
// the next program's initialisers: that is how globals keep their values
// from one input to the next.
#include "Repl.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Console.h"
#include "LineInput.h"
#include "Program.h"
#include "QN_StdBlocks.h"
#include "QnSystem.h"
#include "ReplSource.h"
#include "ScriptArguments.h"
#include "WorkingFiles.h"

namespace qn_tool {

namespace {

const char SHOWN_NAME[] = "<stdin>";

struct Global {
    std::string type;
    std::string name;
    std::string value;  // program text of the current value
};

struct Function {
    std::string name;
    std::string text;
    int line;  // input line where its definition began
};

// What one try compiles: the session as it would be after the input.
struct Attempt {
    std::vector<std::string> directives;
    std::vector<int> directiveLines;
    std::vector<Global> globals;
    std::vector<std::string> declarations;  // this input's, at top level
    std::vector<Function> functions;
    std::string body;  // runs inside the input function
    int line = 0;      // input line where the input began
};

// The names of the prompt's own functions in one generated program. They
// grow from a stem that the session's text does not hold, so that they
// never meet a name of the user's, whatever the user names things.
struct OwnNames {
    explicit OwnNames(const Attempt& a) {
        std::string all = a.body;
        for (const std::string& d : a.directives) all += d + "\n";
        for (const Global& g : a.globals) all += g.name + " " + g.value + "\n";
        for (const std::string& d : a.declarations) all += d + "\n";
        for (const Function& f : a.functions) all += f.text + "\n";
        std::string stem = "qn_repl";
        for (int n = 1; all.find(stem) != std::string::npos; ++n)
            stem = "qn_repl" + std::to_string(n);
        input = stem + "_input";
        state = stem + "_state";
        numbers = stem + "_nums";
        strings = stem + "_strs";
        list = stem + "_list";
        index = stem + "_i";
    }
    std::string input, state, numbers, strings, list, index;
};

// Lines of the generated program that came from the user's input.
struct Origin {
    int first;      // first generated line
    int count;      // lines
    int inputLine;  // the input line of the first one
};

bool IsList(const std::string& type) { return type.size() > 2 && type.back() == ']'; }

std::string DefaultValue(const std::string& type) {
    if (IsList(type)) return "[]";
    return type == "str" ? "\"\"" : "0";
}

int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

const Global* FindGlobal(const std::vector<Global>& globals, const std::string& name) {
    for (const Global& g : globals) {
        if (g.name == name) return &g;
    }
    return nullptr;
}

// Builds the program text of an attempt, noting where the input's lines went.
class Generator {
public:
    explicit Generator(const OwnNames& own) : names(own) {}

    std::string Run(const Attempt& a, std::vector<Origin>& origins) {
        for (size_t i = 0; i < a.directives.size(); ++i)
            Add(a.directives[i] + "\n", a.directiveLines[i], origins);
        for (const Global& g : a.globals) Add(g.type + " " + g.name + " = " + g.value + ";\n");
        for (const std::string& d : a.declarations) Add(d + "\n", a.line, origins);
        for (const Function& f : a.functions) Add(f.text + "\n", f.line, origins);
        Add("void " + names.input + "() {\n");
        if (!a.body.empty()) Add(a.body + "\n", a.line, origins);
        Add("}\n");
        AddStateFunction(a.globals);
        return text;
    }

private:
    void Add(const std::string& part) {
        text += part;
        line += CountLines(part);
    }

    void Add(const std::string& part, int inputLine, std::vector<Origin>& origins) {
        origins.push_back({line + 1, CountLines(part), inputLine});
        Add(part);
    }

    // Prints each global, a list as its length and then one element a line,
    // so that no value's text can be mistaken for another's. A number goes
    // with its reciprocal, whose sign tells -0 from 0. Lists are printed by
    // functions of their own: inside them only the prompt's names are seen.
    void AddStateFunction(const std::vector<Global>& globals) {
        const std::string& l = names.list;
        const std::string& i = names.index;
        for (const std::string* f : {&names.numbers, &names.strings}) {
            const bool numbers = f == &names.numbers;
            const std::string element = l + "[" + i + "]";
            Add("void " + *f + "(" + (numbers ? "num" : "str") + "[] " + l + ") {\n  num " + i +
                " = 0;\n  print(len(" + l + "));\n  while (" + i + " < len(" + l +
                ")) {\n    print(" + (numbers ? element + ", \" \", 1 / " + element : element) +
                ");\n    " + i + " = " + i + " + 1;\n  }\n}\n");
        }
        Add("void " + names.state + "() {\n");
        for (const Global& g : globals) {
            if (g.type == "num")
                Add("  print(" + g.name + ", \" \", 1 / " + g.name + ");\n");
            else if (g.type == "str")
                Add("  print(" + g.name + ");\n");
            else
                Add("  " + (g.type == "num[]" ? names.numbers : names.strings) + "(" + g.name +
                    ");\n");
        }
        Add("}\n");
    }

    const OwnNames& names;
    std::string text;
    int line = 0;
};

// Reads the values that the state function printed back into program text.
class StateReader {
public:
    explicit StateReader(const std::vector<std::string>& printed) : lines(printed) {}

    bool Read(std::vector<Global>& globals) {
        for (Global& g : globals) {
            if (!IsList(g.type)) {
                std::string value;
                if (!Next(value)) return false;
                g.value = Literal(g.type, value);
                continue;
            }
            std::string length;
            if (!Next(length)) return false;
            const long count = std::strtol(length.c_str(), nullptr, 10);
            std::string list = "[";
            for (long k = 0; k < count; ++k) {
                std::string element;
                if (!Next(element)) return false;
                list += (k ? ", " : "") + Literal(g.type == "num[]" ? "num" : "str", element);
            }
            g.value = list + "]";
        }
        return at == lines.size();
    }

private:
    bool Next(std::string& value) {
        if (at >= lines.size()) return false;
        value = lines[at++];
        if (!value.empty() && value.back() == '\n') value.pop_back();  // print's line end
        return true;
    }

    // A number comes as "VALUE RECIPROCAL": a zero whose reciprocal is
    // negative is -0.
    static std::string Literal(const std::string& type, const std::string& printed) {
        if (type == "str") return StringLiteral(printed);
        const size_t space = printed.find(' ');
        double value = std::strtod(printed.substr(0, space).c_str(), nullptr);
        if (value == 0 && space != std::string::npos && printed.compare(space + 1, 1, "-") == 0)
            value = -0.0;
        return NumberLiteral(value);
    }

    const std::vector<std::string>& lines;
    size_t at = 0;
};

class Session {
public:
    Session(const Options& o, const WorkingFiles& w) : options(o), work(w) {}

    void Enter(const std::string& text, int line) {
        const Input input = Classify(text);
        Attempt a = Current(line);
        switch (input.kind) {
            case InputKind::EMPTY:
                return;
            case InputKind::DIRECTIVE:
                a.directives.push_back(Trim(text));
                a.directiveLines.push_back(line);
                Commit(a, Try(a, nullptr));
                return;
            case InputKind::FUNCTION: {
                ReplaceFunction(a, {input.name, Trim(text), line});
                Commit(a, Try(a, nullptr));
                return;
            }
            case InputKind::DECLARATION:
                Declare(a, input);
                Commit(a, Try(a, nullptr));
                return;
            case InputKind::STATEMENT:
                Statement(a, text);
                return;
        }
    }

private:
    enum class Outcome { LOAD_FAILED, RUN_FAILED, DONE };

    Attempt Current(int line) const {
        Attempt a;
        a.directives = directives;
        a.directiveLines = directiveLines;
        a.globals = globals;
        a.functions = functions;
        a.line = line;
        return a;
    }

    void Commit(const Attempt& a, Outcome outcome) {
        if (outcome != Outcome::DONE) return;
        directives = a.directives;
        directiveLines = a.directiveLines;
        globals = a.globals;
        functions = a.functions;
    }

    // A new definition of a function replaces the one before it.
    static void ReplaceFunction(Attempt& a, const Function& f) {
        for (Function& old : a.functions) {
            if (old.name == f.name) {
                old = f;
                return;
            }
        }
        a.functions.push_back(f);
    }

    // "TYPE a = e, b;" becomes globals a and b, declared at top level, and
    // the assignments "a = e;" run as a statement: a global's initialiser in
    // a program may not call script functions, but the prompt's may.
    static void Declare(Attempt& a, const Input& input) {
        for (const Declarator& d : SplitDeclarators(input.rest)) {
            if (d.name.empty()) {
                a.declarations.push_back(input.type + " " + d.text + ";");  // the engine reports it
                continue;
            }
            a.declarations.push_back(input.type + " " + d.name + ";");
            const bool known = FindGlobal(a.globals, d.name) != nullptr;
            if (!d.value.empty())
                a.body += d.name + " = " + d.value + ";\n";
            else if (known)
                a.body += d.name + " = " + DefaultValue(input.type) + ";\n";
            if (!known) a.globals.push_back({input.type, d.name, DefaultValue(input.type)});
        }
    }

    // Without a closing ";" or "}" an input may be an expression, whose value
    // is printed; if it does not compile as one, it is a statement. When
    // both fail, the reports shown are those of the likelier reading.
    void Statement(Attempt& a, const std::string& text) {
        const std::string code = Trim(text);
        if (EndsStatement(code)) {
            a.body = code;
            Commit(a, Try(a, nullptr));
            return;
        }
        std::string asExpression, asStatement;
        a.body = "print(" + code + ");";
        Outcome outcome = Try(a, &asExpression);
        if (outcome == Outcome::LOAD_FAILED) {
            a.body = code + ";";
            outcome = Try(a, &asStatement);
        }
        if (outcome == Outcome::LOAD_FAILED) {
            std::fflush(stdout);
            std::fputs((HasAssignment(code) ? asStatement : asExpression).c_str(), stderr);
        }
        Commit(a, outcome);
    }

    // Maps a report on the generated program back to the user's input; a
    // report on a line the prompt wrote, or on none, is the input's.
    static void MapBack(Diagnostic& d, const std::vector<Origin>& origins, int inputLine) {
        if (d.file != SHOWN_NAME) return;
        for (const Origin& o : origins) {
            if (d.line >= o.first && d.line < o.first + o.count) {
                d.line = o.inputLine + (d.line - o.first);
                return;
            }
        }
        d.line = inputLine;
    }

    Outcome Try(Attempt& a, std::string* held) {
        std::vector<Origin> origins;
        const OwnNames names(a);
        const std::string text = Generator(names).Run(a, origins);
        std::string path = work.PathOf("repl.qn");
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
            if (!out.flush()) {
                Complain(options.errorFormat, "cannot write " + path);
                return Outcome::LOAD_FAILED;
            }
        }
        ConsoleEngine engine(options.errorFormat, path, SHOWN_NAME);
        const int inputLine = a.line;
        engine.adjust = [&origins, inputLine](Diagnostic& d) { MapBack(d, origins, inputLine); };
        engine.held = held;
        QN_AddStdBlocks(engine);
        if (!work.Attach(engine)) return Outcome::LOAD_FAILED;
        DeclareArguments(engine, noArguments);
        InterruptScope interrupts(engine);
        if (!engine.LoadProgramCompiled(&path[0])) return Outcome::LOAD_FAILED;
        engine.held = nullptr;  // what goes wrong from here on is shown at once
        if (!RunFunction(engine, names.input)) return Outcome::RUN_FAILED;
        engine.console.mode = ConsoleReporter::Mode::CAPTURE;
        const bool read = RunFunction(engine, names.state);
        engine.console.mode = ConsoleReporter::Mode::OUTPUT;
        if (!read || !StateReader(engine.console.captured).Read(a.globals))
            return Outcome::RUN_FAILED;
        return Outcome::DONE;
    }

    static bool RunFunction(ConsoleEngine& engine, const std::string& name) {
        std::string entry = name;
        const int start = engine.FindEntryPoint(&entry[0]);
        return start >= 0 && engine.RunCompiled(start) && !engine.errorFlag;
    }

    const Options& options;
    const WorkingFiles& work;
    const std::vector<std::string> noArguments;
    std::vector<std::string> directives;
    std::vector<int> directiveLines;
    std::vector<Global> globals;
    std::vector<Function> functions;
};

}  // namespace

// An input that the end of the input cut off is reported, not run.
void ReportIncomplete(const Options& options, const std::string& text, int line) {
    Diagnostic d;
    d.file = SHOWN_NAME;
    d.line = line;
    d.code = 0;
    d.message = "Syntax error";
    d.detail = "incomplete input: the input ended with " + WhatIsOpen(text) + " still open";
    std::string report;
    if (options.errorFormat == ErrorFormat::CLASSIC)
        report = "file: " + d.file + "\r\nline: " + std::to_string(line) + ", " + d.message +
                 "\r\n" + d.detail + "\r\n======\r\n";
    else
        report = FormatDiagnostic(d, options.errorFormat);
    std::fflush(stdout);
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
}

int RunRepl(const Options& options) {
    WorkingFiles work;
    std::string error;
    if (!work.Prepare(options.keepDirectory, error)) {
        Complain(options.errorFormat, error);
        return EXIT_CANNOT_CREATE;
    }
    const bool interactive = qn_sys::IsTerminal(stdin);
    std::unique_ptr<LineInput> input = interactive ? MakeEditingInput() : nullptr;
    if (!input) input = MakePlainInput(interactive);
    if (interactive) std::printf("%sCtrl-D ends the session.\n", VersionText());
    // Ctrl-C stops what runs, never the session.
    qn_sys::KeepSession(true);

    Session session(options, work);
    std::string pending;
    int lineNumber = 0, firstLine = 0;
    for (;;) {
        std::string line;
        bool cancelled = false;
        if (!input->Read(pending.empty() ? "> " : "... ", line, cancelled)) break;
        if (cancelled) {
            if (qn_sys::EndRequested()) return qn_sys::InterruptStatus();
            qn_sys::ClearInterrupt();
            pending.clear();
            continue;
        }
        if (pending.empty()) firstLine = lineNumber + 1;
        lineNumber++;
        pending += line + "\n";
        if (!IsComplete(pending)) continue;
        input->Remember(Trim(pending));
        session.Enter(pending, firstLine);
        pending.clear();
        if (OutputError() != 0) return EXIT_IO_ERROR;
        // A Ctrl-C stopped that input, and it has been reported; a read of
        // the input's that it cut short leaves no error behind.
        if (qn_sys::EndRequested()) return qn_sys::InterruptStatus();
        qn_sys::ClearInterrupt();
        if (std::ferror(stdin)) std::clearerr(stdin);
    }
    if (!Trim(pending).empty()) ReportIncomplete(options, pending, firstLine);
    if (interactive) std::fputs("\n", stdout);
    return qn_sys::EndRequested() ? qn_sys::InterruptStatus() : EXIT_OK;
}

}  // namespace qn_tool
