// Text: percent-encoding of file URIs, and UTF-16 counting over UTF-8
// text. Bytes that are no UTF-8 count one unit each, so that every offset
// has a position and back.
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qn_lsp {

namespace {

// Gives -1 for a character that is no hex digit, which PathFromUri tests before it combines two
// digits into a byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
    // 0xC0, 0xC1 and bytes from 0xF5 up never start valid UTF-8, so they end at 1 like
    // continuation bytes. Only the lead is looked at, so callers must clip the length to the text
    // they have left.
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    return 1;
}

}  // namespace

std::string PathFromUri(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return "";
    std::string rest = uri.substr(scheme.size());
    // "file://host/path": only the local host is a file here.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return "";
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return "";
    rest.erase(0, slash);
    // Cut before decoding, so that an escaped "%3F" or "%23" stays part of the file name.
    const size_t query = rest.find_first_of("?#");
    if (query != std::string::npos) rest.erase(query);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
            HexValue(rest[i + 2]) >= 0) {
            const char byte = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            // A zero byte would cut the path short where the engine reads it.
            if (byte == '\0') return "";
            path += byte;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string UriFromPath(const std::string& path) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F; 0xC3 becomes "%C3".
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri;
}

LineIndex::LineIndex(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // The '\r' of a "\r\n" is skipped so that the pair makes one break, at its '\n': "a\r\nb"
        // adds only 3. The lookups rely on starts already holding 0 for the first line.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            starts.push_back(i + 1);
    }
}

size_t LineIndex::LineStart(int line) const {
    if (line < 0) return 0;
    // A line past the end gives the start of the last line, whereas Offset gives the end of the
    // text.
    if (line >= Lines()) return starts.back();
    return starts[static_cast<size_t>(line)];
}

size_t LineIndex::LineEnd(const std::string& text, int line) const {
    if (line < 0) line = 0;
    size_t end = line + 1 < Lines() ? starts[static_cast<size_t>(line) + 1] : text.size();
    end = std::min(end, text.size());
    while (end > LineStart(line) && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
    return end;
}

int LineIndex::LineOf(size_t offset) const {
    auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return static_cast<int>(after - starts.begin()) - 1;
}

size_t LineIndex::Offset(const std::string& text, int line, int character,
                         Encoding encoding) const {
    if (line >= Lines()) return text.size();
    const size_t start = LineStart(line), end = LineEnd(text, line);
    if (character <= 0) return start;
    size_t at = start;
    int counted = 0;
    while (at < end && counted < character) {
        const size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(text[at])), end - at);
        const int units =
            encoding == Encoding::UTF8 ? static_cast<int>(length) : (length == 4 ? 2 : 1);
        // A position inside a surrogate pair falls back to the start of its character. In "a" plus
        // a four-byte character, UTF-16 character 2 gives offset 1, and 3 gives offset 5.
        if (counted + units > character) break;
        counted += units;
        at += length;
    }
    return at;
}

int LineIndex::Character(const std::string& text, size_t offset, Encoding encoding) const {
    offset = std::min(offset, text.size());
    const size_t start = LineStart(LineOf(offset));
    if (encoding == Encoding::UTF8) return static_cast<int>(offset - start);
    int units = 0;
    // Inverse of the walk in Offset. The length is clipped at offset, so an offset inside a
    // four-byte sequence counts its part as one unit, not two.
    for (size_t at = start; at < offset;) {
        const size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(text[at])), offset - at);
        units += length == 4 ? 2 : 1;
        at += length;
    }
    return units;
}

bool ReadFile(const std::string& path, std::string& text, size_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(static_cast<size_t>(size), '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // The file may have shrunk since its size was taken, so the text is cut to the bytes really
    // read. Such a short read sets eof and fail but not bad, and still succeeds.
    text.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

}  // namespace qn_lsp
