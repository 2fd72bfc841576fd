// Transport: the framing of the language server protocol on a byte stream.
// Each message is a header ("Content-Length: N", other fields ignored, each
// line ending in CRLF, a blank line last) and then N bytes of JSON.
#ifndef QN_LSP_TRANSPORT_H
#define QN_LSP_TRANSPORT_H

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace qn_lsp {

// The longest message body read; a longer one is skipped (and answered as
// an invalid request), so that a huge paste cannot exhaust memory.
constexpr size_t MAX_MESSAGE_BYTES = size_t(64) << 20;

class MessageReader {
public:
    enum class Result {
        MESSAGE,     // body holds one message
        END,         // the input closed between two messages
        BAD_HEADER,  // a header without a usable Content-Length; reading goes on after it
        TOO_LARGE,   // the body was longer than MAX_MESSAGE_BYTES and was skipped
        TRUNCATED    // the input closed inside a message
    };

    explicit MessageReader(FILE* input) : in(input) {}
    Result Read(std::string& body);
    // The reason of the last BAD_HEADER, TOO_LARGE or TRUNCATED.
    const std::string& Problem() const { return problem; }

private:
    // One header line without its line end; false at the end of the input.
    bool ReadHeaderLine(std::string& line);

    FILE* in;
    std::string problem;
};

// Writes whole messages; the server's threads share one writer.
class MessageWriter {
public:
    explicit MessageWriter(FILE* output) : out(output) {}
    // False once a write has failed (the client is gone).
    bool Write(const std::string& body);

private:
    FILE* out;
    std::mutex lock;
    bool failed = false;
};

}  // namespace qn_lsp

#endif
