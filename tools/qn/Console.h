// Console: the engine as the qn command runs it. Program output goes to
// standard output; every error report goes to standard error in the chosen
// form (gcc-style lines, JSON lines, or the engine's own text), naming the
// file as the user named it and the line within it.
#ifndef QN_TOOL_CONSOLE_H
#define QN_TOOL_CONSOLE_H

#include <functional>
#include <string>
#include <vector>

#include "QN_Reporter.h"
#include "QN_Script.h"
#include "QN_Terminator.h"

namespace qn_tool {

enum class ErrorFormat { GCC, JSON, CLASSIC };

// One report, taken apart.
struct Diagnostic {
    std::string file;  // as shown; "" when no file applies
    int line = -1;     // in that file; -1 when no line applies
    int code = 0;      // code + offset, the index of the message
    std::string message;
    std::string detail;  // the report's extra text, "" for none
};

// The three forms, each ending in a line end.
std::string FormatDiagnostic(const Diagnostic& diagnostic, ErrorFormat format);
std::string JsonString(const std::string& text);

// A message of qn's own on standard error: "qn: MESSAGE" and the detail on
// a line of its own, or in JSON one record whose file, line and code are
// null. Output printed so far is flushed first.
void Complain(ErrorFormat format, const std::string& message, const std::string& detail = "");

// The reason (an errno value) a write of standard output failed; 0 while
// every write has succeeded. The first failure is kept.
int OutputError();

// Where print() output goes: the console, or a list (the prompt reads the
// values of its globals back that way), or nowhere. A write to the console
// that fails stops the owner's script at once (a full disk, a closed pipe):
// its error report is not shown, qn reports the failed write instead.
class ConsoleReporter : public QN_Reporter {
public:
    enum class Mode { OUTPUT, CAPTURE, DISCARD };
    int Print(char* text) override;
    Mode mode = Mode::OUTPUT;
    std::vector<std::string> captured;
    QN_Script* owner = nullptr;
};

// Answers the user break once Ctrl-C or SIGTERM has arrived; the engine
// polls it while compiling and running.
class SignalTerminator : public QN_Terminator {
public:
    int Terminate() override;
};

class ConsoleEngine : public QN_Script {
public:
    // mainFile: the program file as named on the command line, shown for it
    // in reports; shownAs replaces that name ("<stdin>").
    ConsoleEngine(ErrorFormat format, const std::string& mainFile, const std::string& shownAs);
    void ErrorReport(int code, int offset, int line, char* text) override;

    // The report taken apart: file and line mapped back through the source
    // map, the file shown as the user would name it.
    Diagnostic Describe(int code, int offset, int line, const char* text);

    // A last change to each diagnostic before it is written (the prompt
    // turns lines of its generated program into lines of the user's input).
    std::function<void(Diagnostic&)> adjust;

    // When set, report texts are appended here instead of being written:
    // the prompt tries an input in two forms and shows one form's reports.
    std::string* held = nullptr;

    ConsoleReporter console;
    int reports = 0;     // reports made so far
    int firstCode = -1;  // code + offset of the first report

private:
    std::string ShownName(const std::string& path) const;

    ErrorFormat errorFormat;
    std::string mainName;  // as named
    std::string mainPath;  // full, normalised: how the source map names it
};

}  // namespace qn_tool

#endif
