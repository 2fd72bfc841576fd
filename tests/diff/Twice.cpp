// Twice.cpp: runs the golden scripts' functions twice in one engine and in
// the reference, so a function whose second call gives another value (an
// emptied literal, global or parameter) shows up.
#include "Twice.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "Reference.h"
#include "qn/qn.hpp"

namespace qndiff {

namespace {

namespace fs = std::filesystem;

// The call bound of both sides: deep enough for the scripts, shallow enough
// for the reference, which recurses on the host's stack.
constexpr int CALL_DEPTH = 400;

// Binary mode keeps "\r\n" as it stands in the file, which is why the marker searches below stop
// at either character. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the rest of the line after the first marker, which is 10 characters long: "// entry:
// go\r\n" gives start 10, end 12 and "go". On a last line without a line break end is npos, and
// substr then clips to the end of the text.
std::string EntryOf(const std::string& text) {
    size_t at = text.find("// entry: ");
    if (at == std::string::npos) return "main";
    size_t start = at + 10, end = text.find_first_of("\r\n", start);
    return text.substr(start, end - start);
}

// Brings an engine value into the reference's variant, so that FormatValue writes both sides and a
// difference in text is a difference in value.
qnref::Value FromEngine(const qn::Value& v) {
    if (auto* n = v.As<double>()) return *n;
    if (auto* s = v.As<std::string>()) return *s;
    if (auto* l = v.As<qn::Numbers>()) return *l;
    if (auto* l = v.As<qn::Strings>()) return *l;
    return 0.0;  // void: the reference gives 0 too
}

// One script's engine and reference, step by step.
class Pair {
public:
    Pair(const fs::path& script, const std::string& work)
        : name(script.generic_string()), reference(ReferenceOptions()) {
        qn::Options options;
        options.workingDirectory = work;
        options.sandbox.allowAllLibraries = true;
        // The callback holds this, so the Pair must stay where it was built for as long as the
        // engine may print.
        options.output = [this](std::string_view text) { engineOutput += text; };
        options.limits.callDepth = CALL_DEPTH;
        engine = std::make_unique<qn::Engine>(options);
        qn::Status loaded = engine->Load(script.string());
        qnref::Outcome refLoaded = reference.Load(ReadFile(script), script.string());
        // A load that fails on both sides is reported too, even with the same message: a script
        // that reaches this point has to load.
        if (!loaded || !refLoaded.ok) {
            Fail("load",
                 loaded                       ? "ok"
                 : loaded.diagnostics.empty() ? loaded.message
                                              : loaded.diagnostics[0].ToString(),
                 refLoaded.ok ? "ok" : refLoaded.error.message);
            engineStopped = true;
        }
    }

    // Runs or calls name on both sides and compares; false once either fails.
    bool Step(const std::string& what, const std::string& function, bool run) {
        // After a failed load or an error on either side, later steps do nothing and report
        // nothing.
        if (engineStopped) return false;
        // Drops the previous step's text, so each step compares just what it printed itself.
        engineOutput.clear();
        qnref::Value refResult;
        qnref::Outcome ref =
            run ? reference.Run(function) : reference.Call(function, {}, refResult);
        std::string engineResult, engineEnd = "ok";
        if (run) {
            qn::Status s = engine->Run(function);
            if (!s) engineEnd = ErrorText(s);
        } else {
            qn::Result<qn::Value> r = engine->Call(function);
            if (!r) engineEnd = ErrorText(r.status);
            engineResult = qnref::FormatValue(FromEngine(r.value));
        }
        // Errors are compared by code alone, as in "error 4"; their messages may differ between
        // the sides.
        std::string refEnd = ref.ok ? "ok" : "error " + std::to_string(ref.error.code);
        std::string refText = run || !ref.ok ? "" : qnref::FormatValue(refResult);
        // A failed call has no result to compare, so both texts are empty and the ending and the
        // output decide.
        if (!ref.ok) engineResult.clear();
        std::string e = engineEnd + ", result \"" + engineResult + "\", output:\n" + engineOutput;
        std::string r = refEnd + ", result \"" + refText + "\", output:\n" + ref.output;
        if (e != r) Fail(what + " " + function, e, r);
        // The same error on both sides is agreement, yet it still ends the sequence. A differing
        // result or output with both sides "ok" does not, so the later steps run and can report as
        // well.
        engineStopped = engineEnd != "ok" || !ref.ok;
        return !engineStopped;
    }

    qnref::Interpreter& Reference() { return reference; }

    // Set by Fail and never cleared. Step's return value is no substitute, since it is also false
    // after an error both sides share.
    bool failed = false;

private:
    static qnref::Options ReferenceOptions() {
        qnref::Options o;
        o.maxCallDepth = CALL_DEPTH;
        return o;
    }
    static std::string ErrorText(const qn::Status& s) {
        // Without a diagnostic there is no code to show; the "failure" text matches no ending of
        // the reference, so such a step is always reported.
        return s.diagnostics.empty() ? "failure " + s.message
                                     : "error " + std::to_string(s.diagnostics.front().code);
    }
    void Fail(const std::string& what, const std::string& e, const std::string& r) {
        failed = true;
        std::cout << "=== " << name << ": " << what << ": the engine and the reference disagree\n"
                  << "--- engine: " << e << "\n--- reference: " << r << "\n===\n";
    }

    std::string name;
    std::unique_ptr<qn::Engine> engine;
    qnref::Interpreter reference;
    std::string engineOutput;
    // Covers both sides despite its name: an error in the reference sets it too.
    bool engineStopped = false;
};

// The texts of the script's "// expect: TEXT" comments, in order.
std::vector<std::string> Expected(const std::string& text) {
    std::vector<std::string> lines;
    const std::string marker = "// expect: ";
    // Moving past the marker makes the next search start behind it. For "// expect: 7\n" at 0, at
    // becomes 11 and the line break is at 12, giving "7"; a marker with nothing after it expects
    // an empty line.
    for (size_t at = 0; (at = text.find(marker, at)) != std::string::npos;) {
        at += marker.size();
        lines.push_back(text.substr(at, text.find_first_of("\r\n", at) - at));
    }
    return lines;
}

// The reference on its own: its first run prints what the script expects.
bool ReferenceAsExpected(const fs::path& path, const std::string& text, const std::string& entry) {
    qnref::Options options;
    options.maxCallDepth = CALL_DEPTH;
    // An interpreter of its own, so the globals this run changes do not reach the Pair, whose
    // first run must start fresh.
    qnref::Interpreter reference(options);
    qnref::Outcome run = reference.Load(text, path.string());
    // When the load fails, run keeps the load's outcome, and its message is what gets printed
    // below.
    if (run.ok) run = reference.Run(entry);
    std::vector<std::string> printed;
    std::istringstream in(run.output);
    // getline adds no empty entry for a final line break, so "7\n" is one line, as one expect
    // comment is.
    for (std::string line; std::getline(in, line);) printed.push_back(line);
    if (printed == Expected(text)) return true;
    std::cout << "=== " << path.generic_string()
              << ": the reference does not print what the script expects\n--- reference: "
              << (run.ok ? "ok" : run.error.message) << ", output:\n"
              << run.output << "===\n";
    return false;
}

bool Script(const fs::path& path, const std::string& work, int& calls) {
    std::string text = ReadFile(path);
    std::string entry = EntryOf(text);
    if (!ReferenceAsExpected(path, text, entry)) return false;
    Pair pair(path, work);
    // The calls follow the two runs in the same engine and interpreter, so they start from the
    // globals those runs left behind.
    if (pair.Step("first run of", entry, true) && pair.Step("second run of", entry, true)) {
        for (const std::string& f : pair.Reference().ZeroArgumentFunctions()) {
            calls += 2;
            if (!pair.Step("first call of", f, false) || !pair.Step("second call of", f, false))
                break;
        }
    }
    return !pair.failed;
}

}  // namespace

// Scripts starting with "_" or "fail_" are left out. A folder that cannot be opened makes the
// iterator throw.
bool RunTwice(const std::string& folder, const std::string& workingDirectory) {
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string file = entry.path().filename().string();
        if (entry.path().extension() == ".qn" && file[0] != '_' && file.rfind("fail_", 0) != 0)
            scripts.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting keeps the reports in the same order from run
    // to run.
    std::sort(scripts.begin(), scripts.end());
    int failures = 0, calls = 0;
    for (const fs::path& s : scripts) failures += !Script(s, workingDirectory, calls);
    std::cout << "qn_difftest --twice: " << scripts.size() << " scripts, " << calls
              << " function calls, " << failures << " with disagreements\n";
    // Finding no scripts counts as failure, so a wrong folder cannot pass as success.
    return failures == 0 && !scripts.empty();
}

}  // namespace qndiff
