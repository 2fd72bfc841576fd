// TokenInfo: one token record. A token owns only its text; the argument
// types and library name belong to the token table, the variable to the
// variable table, and lineStart points into the engine's program text.
#include <cstdlib>
#include <memory>
#include <new>

#include "QN_util.h"
#include "TokenInfo.h"

TokenInfo::TokenInfo(char* start)
    : text(nullptr),
      keywordId(0),
      kind(0),
      blockIndex(0),
      valueType(-1),
      argTypes(nullptr),
      libraryName(nullptr),
      line(0),
      numValue(0.0),
      variable(nullptr),
      aux1(-1),
      aux2(-1),
      lineStart(start) {}

TokenInfo::~TokenInfo() { std::free(text); }

// Tree nodes own clones, never the lexer's current token, so each node's
// text is its own and the borrowed pointers stay shared with the tables.
TokenInfo* TokenInfo::Clone() {
    std::unique_ptr<TokenInfo> copy(new TokenInfo(lineStart));
    copy->text = QN_StrDup(text);
    if (text && !copy->text) throw std::bad_alloc();
    copy->keywordId = keywordId;
    copy->kind = kind;
    copy->blockIndex = blockIndex;
    copy->valueType = valueType;
    copy->argTypes = argTypes;
    copy->libraryName = libraryName;
    copy->line = line;
    copy->numValue = numValue;
    copy->variable = variable;
    copy->aux1 = aux1;
    copy->aux2 = aux2;
    return copy.release();
}
