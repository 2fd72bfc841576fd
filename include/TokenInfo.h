// TokenInfo: one token as the lexer read it, and the token kinds and value
// types that the whole engine shares.
#ifndef TOKENINFO_H
#define TOKENINFO_H

#include <cstddef>
#include <new>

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

// Memory: tokens are made with new and destroyed with delete as ever, but
// their storage comes from the engine's tree pool (the class's own operator
// new and delete, below), not from malloc. A clone keeps its text in the
// same allocation, right after the token: never free a clone's text. To
// give a token another text, SetText; a text you assign by hand must be
// malloc'ed, and a malloc'ed text the token holds is freed with the token.
// The lexer's current token is the engine's: its text is the lexer's work
// buffer and is overwritten by the next read; do not free or replace it.
class QN_API TokenInfo {
public:
    char* text;             // owned: malloc'ed, or kept with the token (Clone)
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

    // Storage from the tree pool; delete gives it back. The nothrow forms
    // answer null when memory is short; placement forms are the usual ones.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* memory, std::size_t size) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // Replaces text with a malloc'ed copy of newText (null gives null); the
    // text held before is released as it was made. 1, or 0 when memory is
    // short (the token then keeps its text).
    int SetText(const char* newText);

private:
    // Room for a text of bytes after the token itself: what Clone uses.
    struct TextRoom {
        std::size_t bytes;
    };
    static void* operator new(std::size_t size, TextRoom room) noexcept;
    static void operator delete(void* memory, TextRoom room) noexcept;
    char* KeptText() { return reinterpret_cast<char*>(this + 1); }
};

#endif
