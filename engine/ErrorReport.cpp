// Diagnostics: the table of error messages, the report text (which maps a
// line of the preprocessed program back to its file and line there) and its
// delivery to the host's reporter or the engine message box.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "QN_Reporter.h"
#include "QN_Script.h"
#include "QN_SourceMap.h"
#include "QN_util.h"
#include "engine/EngineInternal.h"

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
    "Using '+' or '-' with incompatible typesof expressions",
    "Using '*', '/' or '%' with incompatible typesof expressions",
    "Use '^' with numeric types",
    "Using '+', '-' or '!' with non-numeric typesof expressions",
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

const char* StringAt(const QN_List* list, int index) {
    if (!list || !list->strArray || index < 0 || index >= list->count) return "";
    const char* text = list->strArray[index];
    return text ? text : "";
}

intptr_t IntegerAt(const QN_List* list, int index) {
    if (!list || !list->intArray || index < 0 || index >= list->count) return 0;
    return list->intArray[index];
}

// Turns a preprocessed line into (file, line in it). The segment is the last
// one starting before the line; segments of other files that came before it
// pushed its lines down, segments of the same file did not.
const char* MapLine(const QN_SourceMap* map, int& line) {
    const QN_List* files = map ? map->GetList(0) : nullptr;
    const QN_List* starts = map ? map->GetList(1) : nullptr;
    if (!files || !starts) return "";
    const int entries = files->count < starts->count ? files->count : starts->count;
    int k = entries - 1;
    while (k >= 0 && IntegerAt(starts, k) >= line) --k;
    if (k < 0) return "";
    const char* file = StringAt(files, k);
    long long mapped = line;
    for (int j = 0; j < k; ++j) {
        if (std::strcmp(StringAt(files, j), file) != 0)
            mapped -= IntegerAt(starts, j + 1) - IntegerAt(starts, j);
    }
    line = static_cast<int>(mapped);
    return file;
}

}  // namespace

namespace qn_engine {

const char* MessageText(int code) {
    return code >= 0 && code < MESSAGE_COUNT ? MESSAGES[code] : nullptr;
}

}  // namespace qn_engine

// A code outside the message table would read past it; such a report names
// the code instead, so a block's wrong code still reaches the host.
char* QN_Script::GetErrorMessage(int code, int offset, int line, char* text) {
    const long long index = static_cast<long long>(code) + offset;
    char unknown[64];
    const char* message = unknown;
    if (errorMessages && index >= 0 && index < errorMessages->count) {
        message = StringAt(errorMessages, static_cast<int>(index));
    } else if (!errorMessages && index >= 0 && index < qn_engine::MESSAGE_COUNT) {
        // The table is gone while the engine is destroyed; a block's
        // destructor may still report.
        message = qn_engine::MessageText(static_cast<int>(index));
    } else {
        std::snprintf(unknown, sizeof unknown, "Unknown error code %lld", index);
    }
    int mappedLine = line;
    const char* file = MapLine(sourceMap, mappedLine);
    const char* extra = text ? text : "";
    size_t size = std::strlen(message) + std::strlen(file) + REPORT_SLACK;
    if (*extra) size += std::strlen(extra);
    char* report = static_cast<char*>(std::malloc(size));
    if (!report) return nullptr;
    if (*extra)
        std::snprintf(report, size, REPORT_WITH_TEXT_FORMAT, file, mappedLine, message, extra);
    else
        std::snprintf(report, size, REPORT_FORMAT, file, mappedLine, message);
    return report;
}

// Every call reports, also once errorFlag is set: a host sees each failure
// that a block or host chooses to report after the first.
void QN_Script::ErrorReport(int code, int offset, int line, char* text) {
    char* report = GetErrorMessage(code, offset, line, text);
    if (report) {
        if (reporter)
            reporter->Print(report);
        else
            qn_engine::ShowEngineMessage(report);
    }
    errorFlag = 1;
    std::free(report);
}
