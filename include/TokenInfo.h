// TokenInfo: one token as the lexer read it, and the token kinds and value
// types that the whole engine shares.
#ifndef TOKENINFO_H
#define TOKENINFO_H

#include "QN_Export.h"

class QN_List;
class QN_Variable;

// ORDER TOKEN_KIND: the values are part of the block interface. 8, 16, 32
// and 64 are also value types, single bits so that a set of accepted types
// is a mask.
enum {
    TOKEN_VARIABLE = 2,
    TOKEN_NUMBER = 8,
    TOKEN_STRING = 16,
    TOKEN_NUMLIST = 32,
    TOKEN_STRLIST = 64,
    TOKEN_OPERATOR = 65,  // logical and comparison operators
    TOKEN_ARITH = 66,     // arithmetic operators
    TOKEN_KEYWORD = 67,   // keywords, plug-in functions, "=" and "(" of blocks
    TOKEN_FUNCDEF = 68,   // a name followed by "(" while a declaration is pending
    TOKEN_FUNCCALL = 69,  // a name followed by "(" otherwise
    TOKEN_END = 71        // the end of the program text
};

// Value type of the end token; no other token the lexer makes carries it.
enum { VALUE_END = 4 };

class QN_API TokenInfo {
public:
    char* text;             // owned; malloc'ed
    int keywordId;          // token-table identifier; -1 for lexer-made tokens
    int kind;               // token kind, above
    int blockIndex;         // owning block's index in the block registry
    int valueType;          // 8, 16, 32, 64, 4 for the end token, -1 for none
    QN_List* argTypes;      // borrowed from the token table: argument masks
    char* libraryName;      // borrowed from the token table
    int line;               // line counter when read; a literal's last line
    double numValue;        // value of a number token
    QN_Variable* variable;  // table variable of a variable token; not owned
    int aux1;               // for blocks; copied by Clone
    int aux2;               // for blocks; copied by Clone
    char* lineStart;        // where the token's line begins in the program text

    explicit TokenInfo(char* lineStart);
    ~TokenInfo();
    // Copying would free the text twice; Clone makes an independent copy.
    TokenInfo(const TokenInfo&) = delete;
    TokenInfo& operator=(const TokenInfo&) = delete;

    // A new token with its own copy of text and every other field shared.
    // Throws std::bad_alloc when memory runs out, as new does.
    TokenInfo* Clone();
};

#endif
