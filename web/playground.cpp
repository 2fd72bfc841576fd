// The playground's engine: one run of a program that the page has written
// into the module's in-memory file system, through the C++ façade with the
// standard blocks and the math library. Output and diagnostics go to the
// page as they come (QN_WebHost.h); the worker calls qn_playground_run,
// the only function the module exports.
#include <cstdio>
#include <string>
#include <string_view>

#include "QN_WebHost.h"
#include "qn/qn.hpp"

namespace {

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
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
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

void SendDiagnostic(const qn::Diagnostic& d) {
    std::string json = "{\"code\":" + std::to_string(d.code) + ",\"file\":" + JsonString(d.file) +
                       ",\"line\":" + std::to_string(d.line) +
                       ",\"message\":" + JsonString(d.message) +
                       ",\"detail\":" + JsonString(d.detail) + "}";
    qn_web::Send(qn_web::Emit::Diagnostic, json);
}

}  // namespace

// Loads the program file (a path in the module's file system; its includes
// resolve beside it) and runs its entry function; the working files go to
// workingDirectory. 0: the run ended well; 1: the load failed; 2: the run
// stopped with a report; 3: the engine could not be set up or the entry
// is missing.
extern "C" int qn_playground_run(const char* file, const char* entry,
                                 const char* workingDirectory) {
    if (!file || !entry || !workingDirectory) return 3;
    qn::Options options;
    options.workingDirectory = workingDirectory;
    options.output = [](std::string_view text) { qn_web::Send(qn_web::Emit::Output, text); };
    options.diagnostics = &SendDiagnostic;
    qn::Engine engine(std::move(options));
    const qn::Status loaded = engine.Load(file);
    if (!loaded) return loaded.code == qn::Code::LoadError ? 1 : 3;
    const qn::Status ran = engine.Run(entry);
    if (ran) return 0;
    return ran.code == qn::Code::RuntimeError ? 2 : 3;
}
