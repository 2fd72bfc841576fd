// Text: file URIs and paths, and positions in a document's text. The
// protocol counts a position's character in UTF-16 code units unless the
// client agreed to UTF-8 bytes; the engine and the outline count bytes.
#ifndef QN_LSP_TEXT_H
#define QN_LSP_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace qn_lsp {

// "file:///a%20b/c.qn" -> "/a b/c.qn"; "" for a URI of another scheme.
std::string PathFromUri(const std::string& uri);
// "/a b/c.qn" -> "file:///a%20b/c.qn".
std::string UriFromPath(const std::string& path);

enum class Encoding { UTF16, UTF8 };

// The start of every line of a text (a line ends after "\n", or after a
// "\r" that no "\n" follows, as the preprocessor counts them).
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(const std::string& text);
    int Lines() const { return static_cast<int>(starts.size()); }
    // Byte offset of a protocol position (clamped into the text).
    size_t Offset(const std::string& text, int line, int character, Encoding encoding) const;
    // Protocol character of a byte offset within its line.
    int Character(const std::string& text, size_t offset, Encoding encoding) const;
    int LineOf(size_t offset) const;
    size_t LineStart(int line) const;
    // The end of a line's text, before its line end.
    size_t LineEnd(const std::string& text, int line) const;

private:
    std::vector<size_t> starts{0};
};

// The whole contents of a regular file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& text, size_t limit);

}  // namespace qn_lsp

#endif
