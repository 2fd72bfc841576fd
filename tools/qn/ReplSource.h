// ReplSource: what the prompt needs to know about the text of one input
// without compiling it: whether it is complete, what kind of input it is,
// and how to write a value back as program text.
#ifndef QN_TOOL_REPL_SOURCE_H
#define QN_TOOL_REPL_SOURCE_H

#include <string>
#include <vector>

namespace qn_tool {

// True when every "(", "[" and "{" is closed and no string or block comment
// is open: the input can go to the engine. Extra closers count as complete
// (the engine reports them).
bool IsComplete(const std::string& text);

// What keeps an incomplete text open, for a report: "a string", "a
// comment", or the innermost bracket left open ("'{'"); "" when complete.
std::string WhatIsOpen(const std::string& text);

enum class InputKind { EMPTY, DIRECTIVE, FUNCTION, DECLARATION, STATEMENT };

struct Input {
    InputKind kind = InputKind::EMPTY;
    std::string type;  // DECLARATION: "num", "str", "num[]" or "str[]"
    std::string name;  // FUNCTION: its name
    std::string rest;  // DECLARATION: the text after the type, without ";"
};

Input Classify(const std::string& text);

// One "name [= value]" of a declaration; name is "" when the part is not
// of that form.
struct Declarator {
    std::string name;
    std::string value;  // "" without "="
    std::string text;   // the part as written
};

// The comma-separated parts of a declaration's rest, commas inside
// parentheses, brackets and strings left alone.
std::vector<Declarator> SplitDeclarators(const std::string& rest);

// True when text has an assignment "=" outside parentheses and strings.
bool HasAssignment(const std::string& text);

// True when text (trailing blanks and comments aside) ends in ";" or "}".
bool EndsStatement(const std::string& text);

// Program text for a value: a number the lexer reads back exactly (no
// exponent), a string literal with its escapes.
std::string NumberLiteral(double value);
std::string StringLiteral(const std::string& value);

}  // namespace qn_tool

#endif
