// QN_TokenList: the token table. Blocks enter their keywords, operators,
// punctuation and literal openers here; the lexer looks every word and
// operator run up in it. Eight parallel columns, one row per registration.
#ifndef QN_TOKENLIST_H
#define QN_TOKENLIST_H

#include "QN_Export.h"
#include "QN_ListWrapper.h"

// ORDER TOKEN_COLUMN: member list indices of the token table.
enum {
    TOKEN_COLUMN_TEXT = 0,  // strings, sorted: Find is a binary search
    TOKEN_COLUMN_ID = 1,    // identifier, becomes keywordId
    TOKEN_COLUMN_KIND = 2,
    TOKEN_COLUMN_BLOCK = 3,    // owning block's index
    TOKEN_COLUMN_CLOSING = 4,  // closing text of a delimited literal, or ""
    TOKEN_COLUMN_VALUETYPE = 5,
    TOKEN_COLUMN_ARGTYPES = 6,  // owned QN_List* of argument masks per row
    TOKEN_COLUMN_LIBRARY = 7    // library name
};

class QN_API QN_TokenList : public QN_ListWrapper {
public:
    QN_TokenList();
    ~QN_TokenList() override;  // destroys every argument-type list, then the columns

    // Enters one row; the same text entered twice gives two rows. A null
    // closing text or library name counts as "". argTypes may be null when
    // argCount is 0 or less. When memory runs out no part of the row is
    // kept and Add throws std::bad_alloc; a block's Register lets it pass,
    // and the engine reports error 4 ("out of memory").
    void Add(char* text, int identifier, int kind, int blockIndex, char* closing, int valueType,
             int argCount, int* argTypes, char* libraryName);
    // Row of text, or -1.
    int Find(char* text);
};

#endif
