// Outline: a small scanner (names, numbers, strings, comments, directive
// lines, punctuation) and one pass over its tokens that keeps track of the
// braces: "TYPE name(" at the top level heads a function, "TYPE name"
// elsewhere declares a global or a local, and the names after the commas of
// a declaration are declared too.
#include "Outline.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qn_lsp {

namespace {

// Turns program text into an Outline in two steps. Scanner walks the bytes once and cuts them into
// tokens and directive lines, dropping comments; Reader then walks the tokens with a brace depth
// and the index of the open function, and files what it finds as functions, globals, locals and
// words. ReadOutline runs the two in that order and leaves the words sorted by start, which
// WordAt's binary search depends on. InCommentOrString scans the text by itself, because the
// tokens keep no trace of comments.
enum class Kind { WORD, NUMBER, STRING, PUNCT };

// Holds offsets into the scanned text, end exclusive, so a token means something only beside that
// text. punct is 0 for the other kinds.
struct Token {
    Kind kind;
    size_t start, end;
    char punct;  // the character of a PUNCT token
};

// Bytes from 0x80 up count as word bytes, so a name with UTF-8 letters stays one word. The
// parameter is unsigned because std::isalnum is undefined for negative values.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

bool IsTypeWord(const std::string& word) {
    return word == "num" || word == "str" || word == "void";
}

// Keeps a half-typed "num return" from declaring a variable called "return": IsName refuses these
// words.
bool IsKeyword(const std::string& word) {
    static const char* const KEYWORDS[] = {"num", "str",    "void",  "if",       "else", "while",
                                           "for", "return", "break", "continue", "print"};
    for (const char* k : KEYWORDS) {
        if (word == k) return true;
    }
    return false;
}

// Good for one pass: at starts at 0 and is not reset. It keeps a reference to the source, which
// must outlive it.
class Scanner {
public:
    explicit Scanner(const std::string& source) : text(source) {}

    void Run(std::vector<Token>& tokens, std::vector<Directive>& directives) {
        // Blanks leave this set, so an indented "#include" still counts as a directive. A block
        // comment clears it, and it stays clear until the next line break outside a comment.
        bool lineStart = true;
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '\n' || c == '\r') {
                lineStart = true;
                at++;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                at++;
                continue;
            }
            if (lineStart && c == '#') {
                Directive d;
                // Both outcomes have already moved at to the line end, so a refused directive is
                // skipped whole and yields no tokens.
                if (ReadDirective(d)) directives.push_back(d);
                continue;
            }
            lineStart = false;
            if (c == '/' && Next() == '/') {
                while (at < text.size() && text[at] != '\n' && text[at] != '\r') at++;
            } else if (c == '/' && Next() == '*') {
                const size_t close = text.find("*/", at + 2);
                at = close == std::string::npos ? text.size() : close + 2;
            } else if (c == '"') {
                // A braced list is evaluated from left to right, so at is read as the start before
                // SkipString moves it.
                tokens.push_back({Kind::STRING, at, SkipString(), 0});
            } else if (std::isdigit(c) || (c == '.' && std::isdigit(Next()))) {
                // Tested before words, so "2x" gives the number "2" and the word "x". A dot needs
                // a digit after it to start a number.
                tokens.push_back({Kind::NUMBER, at, SkipNumber(), 0});
            } else if (IsWordByte(c)) {
                const size_t start = at;
                while (at < text.size() && IsWordByte(static_cast<unsigned char>(text[at]))) at++;
                tokens.push_back({Kind::WORD, start, at, 0});
            } else {
                // Operators are split into single characters, "<=" into two tokens; Reader looks
                // just for brackets, braces, commas and semicolons.
                tokens.push_back({Kind::PUNCT, at, at + 1, static_cast<char>(c)});
                at++;
            }
        }
    }

private:
    unsigned char Next() const {
        return at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    }

    size_t LineEnd(size_t from) const {
        const size_t end = text.find_first_of("\r\n", from);
        return end == std::string::npos ? text.size() : end;
    }

    bool ReadDirective(Directive& d) {
        d.lineStart = at;
        d.lineEnd = LineEnd(at);
        const size_t word = at + 1;
        size_t wordEnd = word;
        while (wordEnd < d.lineEnd && std::isalpha(static_cast<unsigned char>(text[wordEnd])))
            wordEnd++;
        const std::string name = text.substr(word, wordEnd - word);
        // Set before the returns below, so that the scan goes on at the line end whatever this
        // line turns out to be.
        at = d.lineEnd;
        if (name != "include" && name != "plugin") return false;
        d.include = name == "include";
        const size_t open = text.find('"', wordEnd);
        // The search for the quote runs through the rest of the text; a quote found on a later
        // line does not belong to this directive.
        if (open == std::string::npos || open >= d.lineEnd) return false;
        size_t close = text.find('"', open + 1);
        // An unclosed name runs to the line end, so a half-typed directive has a name too. With
        // #include "a.qn" at offset 0 the quotes stand at 9 and 14, which gives nameStart 10 and
        // nameEnd 14.
        if (close == std::string::npos || close > d.lineEnd) close = d.lineEnd;
        d.nameStart = open + 1;
        d.nameEnd = close;
        d.name = text.substr(d.nameStart, d.nameEnd - d.nameStart);
        return true;
    }

    // A string ends at its closing quote, or (unclosed) at the line end.
    size_t SkipString() {
        at++;
        while (at < text.size() && text[at] != '"' && text[at] != '\n' && text[at] != '\r') {
            // A backslash takes the next character with it, so \" does not end the string. A
            // newline is not taken, so the string still stops at its line.
            if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] != '\n') at++;
            at++;
        }
        if (at < text.size() && text[at] == '"') at++;
        return at;
    }

    size_t SkipNumber() {
        while (at < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
            at++;
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            size_t exponent = at + 1;
            if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
                exponent++;
            // The exponent is taken only when a digit follows: "1e+5" is one number, while "1e" is
            // the number "1" and the word "e".
            if (exponent < text.size() &&
                std::isdigit(static_cast<unsigned char>(text[exponent]))) {
                at = exponent;
                while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) at++;
            }
        }
        return at;
    }

    const std::string& text;
    size_t at = 0;
};

// depth counts the open braces and function is the index of the function whose body is being read,
// or -1. Declarations go to that function's locals, or to the globals when there is none.
class Reader {
public:
    Reader(const std::string& source, const std::vector<Token>& scanned, Outline& into)
        : text(source), tokens(scanned), outline(into) {}

    void Run() {
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.kind == Kind::WORD) {
                outline.words.push_back({t.start, t.end, IsPunct(i + 1, '(')});
                // Declaration returns the last token it used, and the loop's ++i goes on after it.
                if (IsTypeWord(Text(t))) i = Declaration(i);
                continue;
            }
            if (IsPunct(i, '{')) {
                depth++;
            } else if (IsPunct(i, '}')) {
                // A stray "}" at the top level is ignored; a negative depth would keep later
                // function heads from being recognised.
                if (depth > 0) depth--;
                if (depth == 0 && function >= 0) {
                    Current().bodyEnd = t.end;
                    Current().head.end = t.end;
                    function = -1;
                }
            }
        }
        // A body without its closing brace reaches to the end of the text, so a cursor in a
        // function being typed still finds its names.
        if (function >= 0) {
            Current().bodyEnd = text.size();
            Current().head.end = text.size();
        }
    }

private:
    std::string Text(const Token& t) const { return text.substr(t.start, t.end - t.start); }
    bool IsPunct(size_t i, char c) const {
        // An index past the end gives false, so callers can look ahead without a check of their
        // own.
        return i < tokens.size() && tokens[i].kind == Kind::PUNCT && tokens[i].punct == c;
    }
    bool IsName(size_t i) const {
        return i < tokens.size() && tokens[i].kind == Kind::WORD && !IsKeyword(Text(tokens[i])) &&
               !std::isdigit(static_cast<unsigned char>(text[tokens[i].start]));
    }
    // Needs function >= 0. An index is kept instead of a pointer because outline.functions may
    // move its elements when it grows.
    FunctionOutline& Current() { return outline.functions[static_cast<size_t>(function)]; }

    // "TYPE" or "TYPE[]" at i; the index after it.
    size_t ReadType(size_t i, std::string& type) const {
        type = Text(tokens[i]);
        if (IsPunct(i + 1, '[') && IsPunct(i + 2, ']')) {
            type += "[]";
            return i + 3;
        }
        return i + 1;
    }

    // A type word at i: a function head, a declaration, or neither (a
    // conversion such as num(s)). Returns the last token index taken.
    size_t Declaration(size_t i) {
        std::string type;
        const size_t nameAt = ReadType(i, type);
        // In "num(s)" the token after the type is "(", no name, so the type word alone is taken.
        if (!IsName(nameAt)) return i;
        // Recorded here because Run continues after the name and would miss it.
        outline.words.push_back(
            {tokens[nameAt].start, tokens[nameAt].end, IsPunct(nameAt + 1, '(')});
        if (IsPunct(nameAt + 1, '(') && depth == 0 && function < 0)
            return FunctionHead(i, type, nameAt);
        Declare(i, type, nameAt);
        // Further names of the same declaration: "num a = 1, b, c = f(1, 2);"
        int nesting = 0;
        for (size_t j = nameAt + 1; j < tokens.size(); ++j) {
            if (IsPunct(j, '(') || IsPunct(j, '[')) nesting++;
            if ((IsPunct(j, ')') || IsPunct(j, ']')) && nesting > 0) nesting--;
            if (IsPunct(j, ';') || IsPunct(j, '{') || IsPunct(j, '}') ||
                (IsPunct(j, ')') && nesting == 0))
                break;
            // Nesting 0 keeps the y of a call f(x, y) from being declared as a variable.
            if (nesting == 0 && IsPunct(j, ',') && IsName(j + 1)) Declare(i, type, j + 1);
        }
        // Returns the name, not the end of the declaration, so that Run still visits the initial
        // values and further names and records them as words.
        return nameAt;
    }

    void Declare(size_t typeAt, const std::string& type, size_t nameAt) {
        qn_lsp::Declaration d;
        d.name = Text(tokens[nameAt]);
        d.type = type;
        d.nameStart = tokens[nameAt].start;
        d.nameEnd = tokens[nameAt].end;
        // Further names share the type word as their start: in "num a, b" both declarations start
        // at "num".
        d.start = tokens[typeAt].start;
        d.end = d.nameEnd;
        if (function >= 0)
            Current().locals.push_back(d);
        else
            outline.globals.push_back(d);
    }

    size_t FunctionHead(size_t typeAt, const std::string& type, size_t nameAt) {
        FunctionOutline f;
        f.head.name = Text(tokens[nameAt]);
        f.head.type = type;
        f.head.nameStart = tokens[nameAt].start;
        f.head.nameEnd = tokens[nameAt].end;
        f.head.start = tokens[typeAt].start;
        size_t j = nameAt + 2;
        // Also stops at "{" and ";", so a parameter list without its ")" does not swallow the code
        // after it.
        while (j < tokens.size() && !IsPunct(j, ')') && !IsPunct(j, '{') && !IsPunct(j, ';')) {
            if (tokens[j].kind == Kind::WORD && IsTypeWord(Text(tokens[j]))) {
                std::string paramType;
                const size_t paramAt = ReadType(j, paramType);
                if (IsName(paramAt)) {
                    qn_lsp::Declaration p;
                    p.name = Text(tokens[paramAt]);
                    p.type = paramType;
                    p.nameStart = tokens[paramAt].start;
                    p.nameEnd = p.end = tokens[paramAt].end;
                    p.start = tokens[j].start;
                    f.params.push_back(p);
                    outline.words.push_back({p.nameStart, p.nameEnd, false});
                    j = paramAt + 1;
                    continue;
                }
            }
            j++;
        }
        // Without a ")" the head ends at the token before the one that stopped the loop.
        size_t last = j < tokens.size() && IsPunct(j, ')') ? j : (j > 0 ? j - 1 : 0);
        f.head.end = last < tokens.size() ? tokens[last].end : text.size();
        f.bodyStart = f.bodyEnd = f.head.end;
        // For "num fib(num n) {" the tokens are 0 to 6: the loop stops at ")" (5), and "{" (6)
        // becomes last. Run resumes at 7 and does not see this brace, which is why depth is set to
        // 1 here.
        if (IsPunct(last + 1, '{')) {
            last++;
            f.bodyStart = tokens[last].start;
            depth = 1;
            // Taken before the push_back below, so the size is the index this function is about to
            // get.
            function = static_cast<int>(outline.functions.size());
        }
        outline.functions.push_back(std::move(f));
        return last;
    }

    const std::string& text;
    const std::vector<Token>& tokens;
    Outline& outline;
    int depth = 0;
    int function = -1;
};

}  // namespace

std::string FunctionOutline::Signature() const {
    std::string s = head.type + " " + head.name + "(";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i) s += ", ";
        s += params[i].type + " " + params[i].name;
    }
    return s + ")";
}

const FunctionOutline* Outline::FunctionAt(size_t offset) const {
    for (const FunctionOutline& f : functions) {
        // Both ends count, so a cursor right after the "}" is still in the function. Where two
        // functions touch, the earlier one wins.
        if (offset >= f.head.start && offset <= f.bodyEnd) return &f;
    }
    return nullptr;
}

const Word* Outline::WordAt(size_t offset) const {
    // Finds the first word that starts after offset; the one before it is the candidate. With
    // words at 0-3 and 4-7, offset 3 gives the first and offset 4 the second.
    auto after = std::upper_bound(words.begin(), words.end(), offset,
                                  [](size_t o, const Word& w) { return o < w.start; });
    if (after == words.begin()) return nullptr;
    const Word& w = *(after - 1);
    return offset <= w.end ? &w : nullptr;
}

const Directive* Outline::DirectiveAt(size_t offset) const {
    for (const Directive& d : directives) {
        if (offset >= d.lineStart && offset <= d.lineEnd) return &d;
    }
    return nullptr;
}

Outline ReadOutline(const std::string& text) {
    std::vector<Token> tokens;
    Outline outline;
    Scanner(text).Run(tokens, outline.directives);
    Reader(text, tokens, outline).Run();
    std::sort(outline.words.begin(), outline.words.end(),
              [](const Word& a, const Word& b) { return a.start < b.start; });
    outline.words.erase(
        std::unique(outline.words.begin(), outline.words.end(),
                    [](const Word& a, const Word& b) { return a.start == b.start; }),
        outline.words.end());
    return outline;
}

bool InCommentOrString(const std::string& text, size_t offset) {
    size_t at = 0;
    bool lineStart = true;
    // Whether offset is inside depends on the text before it, so the scan starts at 0. An item
    // that begins at offset itself does not hold it.
    while (at < text.size() && at < offset) {
        const char c = text[at];
        if (c == '\n' || c == '\r') {
            lineStart = true;
            at++;
            continue;
        }
        if (lineStart && c == '#') {
            const size_t end = text.find_first_of("\r\n", at);
            // A directive line counts as inside, from after its "#" to its line end.
            if (end == std::string::npos || end >= offset) return true;
            at = end;
            continue;
        }
        if (c != ' ' && c != '\t') lineStart = false;
        size_t end = at + 1;
        if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
            // The end of the line is still in the comment.
            end = text.find_first_of("\r\n", at);
            if (end == std::string::npos) end = text.size();
            if (offset <= end) return true;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
            const size_t close = text.find("*/", at + 2);
            end = close == std::string::npos ? text.size() : close + 2;
        } else if (c == '"') {
            end = at + 1;
            while (end < text.size() && text[end] != '"' && text[end] != '\n') {
                if (text[end] == '\\') end++;
                end++;
            }
            if (end < text.size() && text[end] == '"') end++;
        } else {
            at++;
            continue;
        }
        // For the text "ab" with its quotes at 0 and 3, end is 4: offsets 1 to 3 are inside, and
        // 4, after the closing quote, is not.
        if (offset < end) return true;
        at = end;
    }
    return false;
}

}  // namespace qn_lsp
