// Console: qn's engine, reporter and terminator, and the three forms of an
// error report. The file and line of a report are worked out here the way
// the engine's own report text works them out (the source map's segments),
// so every form names the same place.
#include "Console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "QN_SourceMap.h"
#include "QN_util.h"
#include "QnSystem.h"

namespace qn_tool {

namespace {

const char* StringAt(const QN_List* list, int index) {
    if (!list || !list->strArray || index < 0 || index >= list->count) return "";
    const char* text = list->strArray[index];
    return text ? text : "";
}

std::string NormalisedPath(const std::string& name) {
    std::vector<char> path(QN_MAX_PATH, '\0');
    if (!FullPathFromRelative(path.data(), name.c_str(), 1, path.size())) return name;
    StreamlinePath(path.data());
    return path.data();
}

// Texts end in the engine's CRLF; a diagnostic line must not.
std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Length of the UTF-8 sequence at text[at], or 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xC2 && lead < 0xE0)
        length = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
        length = 3;
    else if (lead >= 0xF0 && lead < 0xF5)
        length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    // Overlong three- and four-byte forms and surrogates are not UTF-8.
    if (length == 3 &&
        ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0)))
        return 0;
    if (length == 4 &&
        ((lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90)))
        return 0;
    return length;
}

std::string GccPrefix(const Diagnostic& d) {
    if (d.file.empty()) return "qn: ";
    if (d.line < 1) return d.file + ": ";
    return d.file + ":" + std::to_string(d.line) + ": ";
}

std::string GccForm(const Diagnostic& d) {
    const std::string prefix = GccPrefix(d);
    std::string out = prefix + "error: " + d.message + " [" + std::to_string(d.code) + "]\n";
    size_t at = 0;
    while (at < d.detail.size()) {
        size_t end = d.detail.find('\n', at);
        if (end == std::string::npos) end = d.detail.size();
        out += prefix + "note: " + TrimEnd(d.detail.substr(at, end - at)) + "\n";
        at = end + 1;
    }
    return out;
}

std::string JsonForm(const Diagnostic& d) {
    std::string out = "{\"file\":";
    out += d.file.empty() ? "null" : JsonString(d.file);
    out += ",\"line\":" + (d.line < 1 ? std::string("null") : std::to_string(d.line));
    out += ",\"code\":" + std::to_string(d.code);
    out += ",\"message\":" + JsonString(d.message);
    out += ",\"detail\":" + (d.detail.empty() ? std::string("null") : JsonString(d.detail));
    out += ",\"severity\":\"error\"}\n";
    return out;
}

int outputError = 0;

// Reports after a failed write of standard output, or after SIGPIPE (a
// reader that went away, as with "qn prog.qn | head"), would only be noise.
bool Silenced() { return outputError != 0 || qn_sys::ReaderGone(); }

}  // namespace

int OutputError() { return outputError; }

void Complain(ErrorFormat format, const std::string& message, const std::string& detail) {
    std::string line;
    if (format == ErrorFormat::JSON) {
        line = "{\"file\":null,\"line\":null,\"code\":null,\"message\":" + JsonString(message) +
               ",\"detail\":" + (detail.empty() ? std::string("null") : JsonString(detail)) +
               ",\"severity\":\"error\"}\n";
    } else {
        line = "qn: " + message + "\n" + (detail.empty() ? std::string() : detail + "\n");
    }
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Bytes that are not UTF-8 become U+FFFD: a report may quote any byte of a
// program, and a JSON reader must still accept the line.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8Length(text, at);
        if (length == 0) {
            out += "\\ufffd";
            at++;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
        at++;
    }
    return out + "\"";
}

std::string FormatDiagnostic(const Diagnostic& diagnostic, ErrorFormat format) {
    return format == ErrorFormat::JSON ? JsonForm(diagnostic) : GccForm(diagnostic);
}

int ConsoleReporter::Print(char* text) {
    const size_t length = std::strlen(text);
    switch (mode) {
        case Mode::OUTPUT: {
            errno = 0;
            if (std::fwrite(text, 1, length, stdout) == length && !std::ferror(stdout)) break;
            const int reason = errno ? errno : EIO;
            // A write that a signal cut short is not a failed output: the
            // signal says what happens next.
            std::clearerr(stdout);
            if (reason == EINTR) break;
            if (outputError == 0) outputError = reason;
            if (owner) {
                char none[] = "standard output";
                owner->ErrorReport(4, 0, -1, none);  // not shown: it stops the run
            }
            break;
        }
        case Mode::CAPTURE:
            captured.emplace_back(text, length);
            break;
        case Mode::DISCARD:
            break;
    }
    return static_cast<int>(length);
}

int SignalTerminator::Terminate() { return qn_sys::PendingSignal() != 0 ? 1 : 0; }

ConsoleEngine::ConsoleEngine(ErrorFormat format, const std::string& mainFile,
                             const std::string& shownAs)
    : QN_Script(nullptr),
      errorFormat(format),
      mainName(shownAs.empty() ? mainFile : shownAs),
      mainPath(mainFile.empty() ? "" : NormalisedPath(mainFile)) {
    reporter = &console;
    console.owner = this;
    SetTerminator(new SignalTerminator);
}

std::string ConsoleEngine::ShownName(const std::string& path) const {
    if (path.empty() || path == mainPath) return mainName;
    // An included file is shown relative to the current directory when it
    // lies below it, as the user would name it; otherwise in full.
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return path;
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(here);
    if (relative.empty() || *relative.begin() == "..") return path;
    return relative.string();
}

Diagnostic ConsoleEngine::Describe(int code, int offset, int line, const char* text) {
    Diagnostic d;
    const long long index = static_cast<long long>(code) + offset;
    d.code = static_cast<int>(index);
    if (errorMessages && index >= 0 && index < errorMessages->count)
        d.message = StringAt(errorMessages, static_cast<int>(index));
    else
        d.message = "Unknown error code " + std::to_string(index);
    d.line = line;
    const std::string path = sourceMap && d.line >= 1 ? sourceMap->MapLine(d.line) : "";
    if (path.empty()) d.line = -1;
    d.file = ShownName(path);
    d.detail = TrimEnd(text ? text : "");
    return d;
}

void ConsoleEngine::ErrorReport(int code, int offset, int line, char* text) {
    reports++;
    if (firstCode < 0) firstCode = code + offset;
    std::string report;
    if (errorFormat == ErrorFormat::CLASSIC) {
        std::unique_ptr<char, decltype(&std::free)> classic(
            GetErrorMessage(code, offset, line, text), &std::free);
        if (classic) report = classic.get();
    } else {
        Diagnostic d = Describe(code, offset, line, text);
        if (adjust) adjust(d);
        report = FormatDiagnostic(d, errorFormat);
    }
    if (Silenced()) {
        // Nothing is shown; the run still stops.
    } else if (held) {
        *held += report;
    } else {
        // Output printed so far comes before the report, also when both go
        // to one terminal or file.
        std::fflush(stdout);
        std::fputs(report.c_str(), stderr);
        std::fflush(stderr);
    }
    // The engine's own ErrorReport still runs, its text discarded: it sets
    // errorFlag and keeps whatever else a report does.
    const ConsoleReporter::Mode saved = console.mode;
    console.mode = ConsoleReporter::Mode::DISCARD;
    QN_Script::ErrorReport(code, offset, line, text);
    console.mode = saved;
}

}  // namespace qn_tool
