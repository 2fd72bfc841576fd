// TokenInfo: one token record. A token owns only its text; the argument
// types and library name belong to the token table, the variable to the
// variable table, and lineStart points into the engine's program text.
// Tokens live in the tree pool (lexer/TreePool.h); a clone keeps its text
// in the same allocation, right after the token.
#include <cstdlib>
#include <cstring>
#include <new>

#include "QN_util.h"
#include "TokenInfo.h"
#include "TreePool.h"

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

TokenInfo::~TokenInfo() {
    if (text != KeptText()) std::free(text);
}

// Tree nodes own clones, never the lexer's current token, so each node's
// text is its own and the borrowed pointers stay shared with the tables.
// One allocation holds the clone and its text.
TokenInfo* TokenInfo::Clone() {
    const size_t length = text ? std::strlen(text) : 0;
    TokenInfo* copy = new (TextRoom{text ? length + 1 : 0}) TokenInfo(lineStart);
    if (!copy) throw std::bad_alloc();
    if (text) {
        copy->text = copy->KeptText();
        std::memcpy(copy->text, text, length + 1);
    }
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
    return copy;
}

int TokenInfo::SetText(const char* newText) {
    char* copy = nullptr;
    if (newText) {
        copy = QN_StrDup(newText);
        if (!copy) return 0;
    }
    if (text != KeptText()) std::free(text);
    text = copy;
    return 1;
}

void* TokenInfo::operator new(std::size_t size) {
    void* memory = qn_pool::Active().Allocate(size);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void* TokenInfo::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return qn_pool::Active().Allocate(size);
}

void* TokenInfo::operator new(std::size_t size, TextRoom room) noexcept {
    return qn_pool::Active().Allocate(size + room.bytes);
}

// A kept text stays readable to the sanitizer until its chunk goes; the
// token itself is marked unused at once.
void TokenInfo::operator delete(void* memory, std::size_t size) noexcept {
    if (!memory) return;
    qn_pool::MarkUnused(memory, size);
    qn_pool::Release(memory);
}

void TokenInfo::operator delete(void* memory, const std::nothrow_t&) noexcept {
    qn_pool::Release(memory);
}

void TokenInfo::operator delete(void* memory, TextRoom) noexcept { qn_pool::Release(memory); }
