// Transport: headers are read a byte at a time from a buffered stream;
// bodies in one read each.
#include "Transport.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace qn_lsp {

namespace {

// A header line longer than this is not a header.
constexpr size_t MAX_HEADER_LINE = 4096;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of "Content-Length: N", or false for any other line.
bool ContentLength(const std::string& line, unsigned long long& length, bool& valid) {
    const std::string name = "content-length:";
    if (Lower(line.substr(0, name.size())) != name) return false;
    size_t at = name.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
    size_t end = at;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) end++;
    size_t tail = end;
    while (tail < line.size() && (line[tail] == ' ' || line[tail] == '\t')) tail++;
    valid = end > at && end - at <= 18 && tail == line.size();
    length = valid ? std::strtoull(line.substr(at, end - at).c_str(), nullptr, 10) : 0;
    return true;
}

}  // namespace

bool MessageReader::ReadHeaderLine(std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
        // Only the tail of an overlong line is kept: a header may follow
        // the bytes before it on the same line.
        if (line.size() > 2 * MAX_HEADER_LINE) {
            line.erase(0, line.size() - MAX_HEADER_LINE);
        }
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

MessageReader::Result MessageReader::Read(std::string& body) {
    body.clear();
    problem.clear();
    bool sawLength = false, lengthValid = false, sawAnything = false;
    unsigned long long length = 0;
    std::string line;
    for (;;) {
        if (!ReadHeaderLine(line)) {
            if (!sawAnything) return Result::END;
            problem = "the input ended inside a message header";
            return Result::TRUNCATED;
        }
        // Bytes that are no header (the body of a message whose header was
        // unusable) may run into the next header: it is found inside them.
        const size_t field = Lower(line).find("content-length:");
        if (field != std::string::npos && field > 0) line.erase(0, field);
        if (line.empty()) {
            // Blank lines before a header are tolerated (a stray line end).
            if (!sawAnything) continue;
            break;
        }
        sawAnything = true;
        unsigned long long value = 0;
        bool valid = false;
        if (ContentLength(line, value, valid)) {
            sawLength = true;
            lengthValid = valid;
            length = value;
        }
    }
    if (!sawLength || !lengthValid) {
        problem = !sawLength ? "a message header without Content-Length"
                             : "a message header with an unreadable Content-Length";
        return Result::BAD_HEADER;
    }
    if (length > MAX_MESSAGE_BYTES) {
        // Skipped in pieces: the body is never held.
        std::vector<char> scratch(1 << 16);
        unsigned long long left = length;
        while (left > 0) {
            const size_t piece = left < scratch.size() ? static_cast<size_t>(left) : scratch.size();
            const size_t got = std::fread(scratch.data(), 1, piece, in);
            left -= got;
            if (got < piece) break;
        }
        problem = "a message of " + std::to_string(length) + " bytes, over the limit of " +
                  std::to_string(MAX_MESSAGE_BYTES);
        return left > 0 ? Result::TRUNCATED : Result::TOO_LARGE;
    }
    body.resize(static_cast<size_t>(length));
    const size_t got = length ? std::fread(&body[0], 1, body.size(), in) : 0;
    if (got < body.size()) {
        body.clear();
        problem = "the input ended inside a message body";
        return Result::TRUNCATED;
    }
    return Result::MESSAGE;
}

bool MessageWriter::Write(const std::string& body) {
    std::lock_guard<std::mutex> hold(lock);
    if (failed) return false;
    const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size() ||
        std::fwrite(body.data(), 1, body.size(), out) != body.size() || std::fflush(out) != 0)
        failed = true;
    return !failed;
}

}  // namespace qn_lsp
