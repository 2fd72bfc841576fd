// The test block set: one host block that registers the punctuation and
// operators the lexer and parser tests use, a double-quote string opener,
// "//" comments closed by a line feed and a "var" declaration keyword, and
// that claims variables, numbers, strings and function heads as operands.
#ifndef QN_TEST_BLOCKS_H
#define QN_TEST_BLOCKS_H

#include "qnscript.h"

namespace qntest {

// keywordId values the test block gives its keywords. The executor treats
// 0 and 1 as stop marks, so none of these is 0 or 1.
enum {
    TEST_ID_PUNCTUATION = 10,  // ";" "," "(" ")"
    TEST_ID_ASSIGN = 11,       // "="
    TEST_ID_OPERATOR = 12,     // everything kind 65 or 66
    TEST_ID_STRING = 13,       // the double-quote opener
    TEST_ID_COMMENT = 14,      // "//"
    TEST_ID_DECLARE = 15       // "var"
};

class TestBlock : public QN_ScriptBlock {
public:
    explicit TestBlock(QN_Script* owner) : QN_ScriptBlock(owner) {}
    void Register(QN_Script* owner) override;
    int CanProcess(int kind) override;
    // Operands: a leaf for a variable, number or string (the next token is
    // read); f(a, b) for a function head or a plug-in function; var NAME ...
    // for a declaration; a comment is a leaf that stays the current token,
    // so it is a statement of its own. Punctuation as an operand is error 0.
    TokenTree* Parse(int& line) override;
};

// Registers one TestBlock with the engine under the name "test".
void AddTestBlocks(QN_Script& engine);

}  // namespace qntest

#endif
