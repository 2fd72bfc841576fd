// Outline: what an editor needs to know of a program text while it is
// being written, read without the engine: the functions with their
// parameters and locals, the globals, the "#include" and "#plugin" lines,
// and where every name stands. It is tolerant: a text the engine refuses
// still has an outline, so that symbols, hover and completion keep working
// while a line is half typed. Whether a text is right is the engine's word
// alone (the checker's diagnostics).
#ifndef QN_LSP_OUTLINE_H
#define QN_LSP_OUTLINE_H

#include <cstddef>
#include <string>
#include <vector>

namespace qn_lsp {

// A declared name: a global, a parameter, a local or a function.
struct Declaration {
    std::string name;
    std::string type;  // "num", "str", "num[]", "str[]" or "void"
    size_t nameStart = 0, nameEnd = 0;
    size_t start = 0, end = 0;  // the whole declaration (a function: head to "}")
};

struct FunctionOutline {
    Declaration head;
    std::vector<Declaration> params;
    std::vector<Declaration> locals;  // in the order of the text, for-inits included
    size_t bodyStart = 0;             // the "{" (end of the head when there is none)
    size_t bodyEnd = 0;               // after the matching "}", or the end of the text
    std::string Signature() const;    // "num fib(num n)"
};

struct Directive {
    bool include = true;  // "#include", else "#plugin"
    std::string name;     // between the quotes
    size_t nameStart = 0, nameEnd = 0;
    size_t lineStart = 0, lineEnd = 0;
};

struct Word {
    size_t start = 0, end = 0;
    bool call = false;  // a "(" follows it
};

struct Outline {
    std::vector<FunctionOutline> functions;
    std::vector<Declaration> globals;
    std::vector<Directive> directives;
    std::vector<Word> words;  // every name, keyword and built-in in the text, in order

    // The function whose text holds offset, or null.
    const FunctionOutline* FunctionAt(size_t offset) const;
    // The word at offset (or just before it, for a cursor at a word's end).
    const Word* WordAt(size_t offset) const;
    // The directive whose line holds offset, or null.
    const Directive* DirectiveAt(size_t offset) const;
};

Outline ReadOutline(const std::string& text);

// Whether offset lies in a comment or a string literal.
bool InCommentOrString(const std::string& text, size_t offset);

}  // namespace qn_lsp

#endif
