// Reports as values: the façade's engine records each ErrorReport as a
// qn::Diagnostic with the file and line of the original source (mapped back
// through the source map, as the classic report text is), keeps the classic
// text beside it, and sends print() output to the host's output sink.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "FacadeInternal.h"
#include "QN_Errors.h"
#include "QN_SourceMap.h"
#include "QN_util.h"

namespace {

// The classic report texts, byte for byte as the engine formats them.
const char* const REPORT_FORMAT = "file: %s\r\nline: %d, %s\r\n";
const char* const REPORT_WITH_TEXT_FORMAT = "file: %s\r\nline: %d, %s\r\n%s\r\n======\r\n";

const char* StringAt(const QN_List* list, int index) {
    if (!list || !list->strArray || index < 0 || index >= list->count) return "";
    return list->strArray[index] ? list->strArray[index] : "";
}

std::string MessageOf(const QN_Script& engine, long long index) {
    if (engine.errorMessages && index >= 0 && index < engine.errorMessages->count)
        return StringAt(engine.errorMessages, static_cast<int>(index));
    return "Unknown error code " + std::to_string(index);
}

std::string ClassicText(const qn::Diagnostic& d) {
    const char* file = d.file.c_str();
    const char* message = d.message.c_str();
    int size = d.detail.empty() ? std::snprintf(nullptr, 0, REPORT_FORMAT, file, d.line, message)
                                : std::snprintf(nullptr, 0, REPORT_WITH_TEXT_FORMAT, file, d.line,
                                                message, d.detail.c_str());
    if (size < 0) return "";
    std::string text(static_cast<size_t>(size) + 1, '\0');
    if (d.detail.empty())
        std::snprintf(&text[0], text.size(), REPORT_FORMAT, file, d.line, message);
    else
        std::snprintf(&text[0], text.size(), REPORT_WITH_TEXT_FORMAT, file, d.line, message,
                      d.detail.c_str());
    text.resize(static_cast<size_t>(size));
    return text;
}

}  // namespace

namespace qn {

std::string Diagnostic::ToString() const {
    std::string out = file;
    if (line >= 0) out += (out.empty() ? "line " : ":") + std::to_string(line);
    if (!out.empty()) out += ": ";
    out += message;
    if (!detail.empty()) out += ": " + detail;
    return out;
}

}  // namespace qn

namespace qnfacade {

// What the host's sink throws stops the run, as a host function's failure
// does; nothing unwinds through the engine.
int OutputReporter::Print(char* text) {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    if (!options.output) {
        std::fwrite(text, 1, length, stdout);
        return static_cast<int>(length);
    }
    try {
        options.output(std::string_view(text, length));
    } catch (const std::exception& e) {
        owner.SinkFailed("output", e.what());
        return 0;
    } catch (...) {
        owner.SinkFailed("output", nullptr);
        return 0;
    }
    return static_cast<int>(length);
}

OutputReporter::OutputReporter(qn::Engine::Impl& impl) : owner(impl), options(impl.options) {}

HostEngine::HostEngine(qn::Engine::Impl& impl) : QN_Script(nullptr), owner(impl), output(impl) {
    reporter = &output;
}

// Every call reports, as the engine's own ErrorReport does, and leaves the
// engine stopped.
// After running out of memory nothing more is recorded: what follows is a
// consequence of it, as the engine's own ErrorReport holds too.
void HostEngine::ErrorReport(int code, int offset, int line, char* text) {
    const auto& recorded = owner.diagnostics;
    // (An out-of-memory diagnostic of the façade's own work, with the engine
    // going on, is no such cause.)
    const bool consequence =
        errorFlag && !recorded.empty() && recorded.back().kind == qn::Kind::OutOfMemory;
    errorFlag = 1;
    if (!consequence) owner.Record(code, offset, line, text);
}

}  // namespace qnfacade

namespace {

bool StartsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

// What a report of the standard blocks stands for, by its code and the
// fixed text the blocks give each of these stops.
qn::Kind KindOf(long long code, const std::string& detail) {
    if (code == QN_ERR_USER_BREAK) {
        if (StartsWith(detail, "step budget of")) return qn::Kind::StepBudget;
        if (StartsWith(detail, "time limit of")) return qn::Kind::TimeLimit;
        if (detail == "interrupted" || detail.empty()) return qn::Kind::Interrupted;
    } else if (code == QN_ERR_OUT_OF_RANGE) {
        if (detail == "out of memory") return qn::Kind::OutOfMemory;
        if (StartsWith(detail, "memory budget of")) return qn::Kind::MemoryBudget;
        if (StartsWith(detail, "call depth exceeds")) return qn::Kind::CallDepth;
    }
    return qn::Kind::Report;
}

constexpr int OUT_OF_MEMORY_CODE = QN_ERR_OUT_OF_RANGE;
const char OUT_OF_MEMORY_TEXT[] = "out of memory";

bool IsOutOfMemory(const qn::Diagnostic& d) {
    return d.code == OUT_OF_MEMORY_CODE && d.detail == OUT_OF_MEMORY_TEXT;
}

// The diagnostic of running out of memory where no file or line applies.
qn::Diagnostic OutOfMemoryDiagnostic(const QN_Script* engine) {
    qn::Diagnostic d;
    d.code = OUT_OF_MEMORY_CODE;
    d.message = engine ? MessageOf(*engine, OUT_OF_MEMORY_CODE) : "Out of range";
    d.error = qn::ErrorCode::OutOfRange;
    d.detail = OUT_OF_MEMORY_TEXT;
    d.text = ClassicText(d);
    d.kind = qn::Kind::OutOfMemory;
    return d;
}

}  // namespace

void qn::Engine::Impl::SinkFailed(const char* sink, const char* what) {
    std::string text =
        std::string(sink) +
        " sink: " + (what ? std::string("exception: ") + what : std::string("unknown exception"));
    // A second failure of a stopped run adds no report of its own.
    if (!engine || engine->errorFlag) return;
    pendingKind = Kind::HostFailure;
    engine->ErrorReport(QN_ERR_OUT_OF_RANGE, 0, -1, &text[0]);
}

void qn::Engine::Impl::Reserve() noexcept {
    try {
        if (spareForStatus.empty()) {
            spareForStatus.reserve(1);
            spareForStatus.push_back(OutOfMemoryDiagnostic(engine.get()));
        }
        if (spareForRecord.empty()) {
            spareForRecord.reserve(1);
            spareForRecord.push_back(OutOfMemoryDiagnostic(engine.get()));
        }
        if (diagnostics.capacity() <= diagnostics.size())
            diagnostics.reserve(diagnostics.size() + 8);
    } catch (const std::bad_alloc&) {
        // What could not be made now is tried again after the next call.
    }
}

qn::Status qn::Engine::Impl::OutOfMemory(qn::Code code) noexcept {
    qn::Status status;
    status.code = code;
    status.message = OUT_OF_MEMORY_TEXT;  // held in the string itself: nothing to allocate
    // Recorded once: the engine may have recorded it already.
    if (!spareForRecord.empty() && diagnostics.size() < diagnostics.capacity() &&
        (diagnostics.empty() || !IsOutOfMemory(diagnostics.back()))) {
        diagnostics.push_back(std::move(spareForRecord.back()));
        spareForRecord.clear();
    }
    status.diagnostics = std::move(spareForStatus);
    spareForStatus.clear();
    Reserve();
    return status;
}

// Never throws: a report that cannot be recorded for want of memory is
// recorded as running out of memory, from the reserve.
void qn::Engine::Impl::Record(int code, int offset, int line, const char* text) noexcept {
    const long long index = static_cast<long long>(code) + offset;
    const Kind kind = pendingKind;
    pendingKind = Kind::Report;
    try {
        qn::Diagnostic d;
        d.code = static_cast<int>(index);
        d.error = static_cast<ErrorCode>(d.code);
        d.line = line;
        d.file = engine && engine->sourceMap ? engine->sourceMap->MapLine(d.line) : "";
        // A program file that cannot be read at all maps to no file (nothing
        // has been read yet); the host gave one, so the report names it.
        const QN_List* files =
            engine && engine->sourceMap ? engine->sourceMap->GetList(0) : nullptr;
        if (index == 26 && d.file.empty() && !loading.empty() && files && files->count == 0)
            d.file = loading;
        d.message =
            engine ? MessageOf(*engine, index) : "Unknown error code " + std::to_string(index);
        d.detail = text ? text : "";
        d.text = ClassicText(d);
        d.kind = kind != Kind::Report ? kind : KindOf(index, d.detail);
        diagnostics.push_back(std::move(d));
    } catch (const std::bad_alloc&) {
        // The report itself ran out of memory: what is recorded is that,
        // from the reserve, without its file and line.
        if (spareForRecord.empty() || diagnostics.size() >= diagnostics.capacity()) return;
        diagnostics.push_back(std::move(spareForRecord.back()));
        spareForRecord.clear();
    }
    Reserve();
    if (options.diagnostics) Deliver();
}

// The last record to the host's sink. Nothing may unwind through the engine
// that made the report: the sink's exception is one more report, kept but
// not sent to the sink that threw it; the operation fails all the same,
// since it reported.
void qn::Engine::Impl::Deliver() noexcept {
    try {
        std::string failure;
        try {
            // A copy of its own: the sink may make reports that move the list.
            const Diagnostic given = diagnostics.back();
            options.diagnostics(given);
            return;
        } catch (const std::bad_alloc&) {
            return;
        } catch (const std::exception& e) {
            failure = std::string("diagnostics sink: exception: ") + e.what();
        } catch (...) {
            failure = "diagnostics sink: unknown exception";
        }
        const Diagnostic& d = diagnostics.back();
        Diagnostic thrown;
        thrown.code = 4;
        thrown.error = ErrorCode::OutOfRange;
        thrown.file = d.file;
        thrown.line = d.line;
        thrown.message = engine ? MessageOf(*engine, 4) : "Out of range";
        thrown.detail = failure;
        thrown.text = ClassicText(thrown);
        thrown.kind = Kind::HostFailure;
        diagnostics.push_back(std::move(thrown));
    } catch (const std::bad_alloc&) {
        // Without the memory to record the sink's failure, the report stays.
    }
}
