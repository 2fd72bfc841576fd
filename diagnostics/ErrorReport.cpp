// Diagnostics: the table of error messages, the report text (which maps a
// line of the preprocessed program back to its file and line there) and its
// delivery to the host's reporter or the engine message box.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "Diagnostics.h"
#include "OutOfMemory.h"
#include "QN_Reporter.h"
#include "QN_Script.h"
#include "QN_SourceMap.h"
#include "QN_util.h"

namespace {

// ORDER ERROR_CODE: the index is the error code that every unit reports and
// that blocks and hosts pass to ErrorReport. The texts are kept exactly as
// hosts have always matched them, missing blanks included.
const char* const MESSAGES[] = {
    "Syntax error",
    "Symbol ')' expected",
    "Not a variable",
    "Wrong number of arguments",
    "Out of range",
    "User break",
    "Unable to open file for writing",
    "Error loading DLL",
    "Error locating DLL function",
    "Expected ',' followed by a parameter",
    "Expected closing token, like \", </a> etc.",
    "Symbol ';' expected",
    "Symbol '(' expected",
    "Symbol '{' expected",
    "Unexpected '}' symbol",
    "Expressions on both sides of '&&' or '||',must return value of numeric type",
    "Expressions on both sides of '>', '<','!' or '=', must return value of numeric type",
    "Using '+' or '-' with incompatible types of expressions",
    "Using '*', '/' or '%' with incompatible types of expressions",
    "Use '^' with numeric types",
    "Using '+', '-' or '!' with non-numeric types of expressions",
    "Expecting parameter of array type",
    "Expecting parameter of numeric type",
    "Expecting parameter of string type",
    "Wrong argument type",
    "Program contains no entry point",
    "Error reading program file",
    "Undefined variable",
    "Assignment of incompatible types",
    "Function already has a body",
    "Expecting quote",
};
static_assert(std::size(MESSAGES) == qn_engine::MESSAGE_COUNT, "one message per error code");

const char* const REPORT_FORMAT = "file: %s\r\nline: %d, %s\r\n";
const char* const REPORT_WITH_TEXT_FORMAT = "file: %s\r\nline: %d, %s\r\n%s\r\n======\r\n";
// Room for the fixed words of either format and any line number.
constexpr size_t REPORT_SLACK = 128;
// A report that cannot be allocated is made in a buffer of this size on the
// stack, its extra text cut to fit: out of memory, the report still goes out.
constexpr size_t FALLBACK_REPORT_SIZE = 1024;

const char* StringAt(const QN_List* list, int index) {
    if (!list || !list->strArray || index < 0 || index >= list->count) return "";
    const char* text = list->strArray[index];
    return text ? text : "";
}

}  // namespace

namespace qn_engine {

const char* MessageText(int code) {
    return code >= 0 && code < MESSAGE_COUNT ? MESSAGES[code] : nullptr;
}

}  // namespace qn_engine

namespace {

// The parts of a report: the message of code + offset (a code outside the
// message table names the code instead, so a block's wrong code still
// reaches the host), the file and line the preprocessed line maps to, and
// the extra text.
struct ReportParts {
    char unknown[64];
    const char* message;
    const char* file;
    int line;
    const char* extra;

    ReportParts(const QN_Script& engine, int code, int offset, int preprocessedLine,
                const char* text) {
        const long long index = static_cast<long long>(code) + offset;
        message = unknown;
        if (engine.errorMessages && index >= 0 && index < engine.errorMessages->count) {
            message = StringAt(engine.errorMessages, static_cast<int>(index));
        } else if (!engine.errorMessages && index >= 0 && index < qn_engine::MESSAGE_COUNT) {
            // The table is gone while the engine is destroyed (a block's
            // destructor may still report), or was never made.
            message = qn_engine::MessageText(static_cast<int>(index));
        } else {
            std::snprintf(unknown, sizeof unknown, "Unknown error code %lld", index);
        }
        line = preprocessedLine;
        file = engine.sourceMap ? engine.sourceMap->MapLine(line) : "";
        extra = text ? text : "";
    }
    ReportParts(const ReportParts&) = delete;
    ReportParts& operator=(const ReportParts&) = delete;

    size_t Size() const {
        return std::strlen(message) + std::strlen(file) + std::strlen(extra) + REPORT_SLACK;
    }
    void Format(char* out, size_t size) const {
        if (*extra)
            std::snprintf(out, size, REPORT_WITH_TEXT_FORMAT, file, line, message, extra);
        else
            std::snprintf(out, size, REPORT_FORMAT, file, line, message);
    }
};

}  // namespace

char* QN_Script::GetErrorMessage(int code, int offset, int line, char* text) {
    const ReportParts parts(*this, code, offset, line, text);
    const size_t size = parts.Size();
    char* report = static_cast<char*>(std::malloc(size));
    if (report) parts.Format(report, size);
    return report;
}

// Every call reports, also once errorFlag is set: a host sees each failure
// that a block or host chooses to report after the first. A report text
// that cannot be allocated is formatted on the stack instead.
// After running out of memory the engine delivers no further report: what a
// block reports after an engine call failed that way (a ";" it then did not
// find, say) is a consequence, and one failure is one report. A block's own
// error 4 "out of memory" counts as running out of memory too.
void QN_Script::ErrorReport(int code, int offset, int line, char* text) {
    errorFlag = 1;
    if (QN_OutOfMemory::Reported(*this)) return;
    if (static_cast<long long>(code) + offset == QN_OutOfMemory::CODE && text &&
        std::strcmp(text, QN_OutOfMemory::TEXT) == 0)
        outOfMemory = QN_OutOfMemory::REPORTED;
    std::unique_ptr<char, decltype(&std::free)> report(nullptr, &std::free);
    try {
        report.reset(GetErrorMessage(code, offset, line, text));
    } catch (const std::bad_alloc&) {
        // A host's GetErrorMessage that ran out of memory: the fallback below.
    }
    char fallback[FALLBACK_REPORT_SIZE];
    if (!report) ReportParts(*this, code, offset, line, text).Format(fallback, sizeof fallback);
    char* delivered = report ? report.get() : fallback;
    if (reporter)
        reporter->Print(delivered);
    else
        qn_engine::ShowEngineMessage(delivered);
}

void QN_OutOfMemory::Report(QN_Script& engine, int line) {
    if (engine.errorFlag) return;
    char text[] = "out of memory";
    try {
        engine.ErrorReport(CODE, 0, line, text);
    } catch (const std::bad_alloc&) {
        // A host's reporter that itself ran out of memory: the engine
        // stops all the same.
    }
    engine.errorFlag = 1;
    engine.outOfMemory = REPORTED;  // also when a host's ErrorReport did not say so
}

bool QN_OutOfMemory::Reported(const QN_Script& engine) { return engine.outOfMemory == REPORTED; }

bool QN_OutOfMemory::Stopped(QN_Script& engine) {
    if (engine.outOfMemory == PENDING) {
        engine.outOfMemory = 0;
        engine.errorFlag = 0;  // reported now, as if the failure were this call's
        Report(engine, -1);
    }
    return engine.errorFlag != 0;
}
