// The engine object: construction and destruction of the tables and lists
// it owns, the program-text accessors, the character tests and the
// terminator hook. Every other operation lives in the file of its unit.
#include "QN_Script.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Diagnostics.h"
#include "EngineState.h"
#include "OutOfMemory.h"
#include "QN_BlockList.h"
#include "QN_PointerView.h"
#include "QN_ScriptBlock.h"
#include "QN_SourceMap.h"
#include "QN_Terminator.h"
#include "QN_TokenList.h"
#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "QN_util.h"
#include "TokenInfo.h"
#include "TokenTree.h"

namespace {

constexpr int GROWTH = 100;
constexpr size_t TOKEN_BUFFER_SIZE = 2048;
// Characters that end a word and form one-character tokens, and those that
// form operator runs. "!<>/*=" are in both; "&" and "|" only in the second.
const char* const DELIMITERS = "@ !,;+-<>/*%^=()[]{}\t\r\n#\"";
const char* const MULTI_DELIMITERS = "!<>/*=&|";

// An empty engine list.
QN_List* NewList(QN_LIST_TYPE type, QN_LIST_STYLE style) {
    return new QN_List(type, style, 0, nullptr, nullptr, nullptr, GROWTH);
}

// Adds list to wrapper, which owns it from then on (AddList destroys a list
// it could not take).
void AddOwnedList(QN_ListWrapper& wrapper, QN_List* list) {
    if (wrapper.AddList(list) < 0) throw std::bad_alloc();
}

// The function libraries: list 0 their unique names, list 1 their handles.
QN_ListWrapper* NewLibraryTable() {
    std::unique_ptr<QN_ListWrapper> table(new QN_ListWrapper());
    AddOwnedList(*table, NewList(QN_LIST_STRING, QN_STYLE_UNIQUE));
    AddOwnedList(*table, NewList(QN_LIST_INTEGER, QN_STYLE_PLAIN));
    return table.release();
}

QN_List* NewMessageList() {
    std::unique_ptr<QN_List> messages(NewList(QN_LIST_STRING, QN_STYLE_PLAIN));
    for (int code = 0; code < qn_engine::MESSAGE_COUNT; ++code) {
        if (messages->Add(qn_engine::MessageText(code)) < 0) throw std::bad_alloc();
    }
    return messages.release();
}

char* CopyOrThrow(const char* text) {
    char* copy = QN_StrDup(text);
    if (!copy) throw std::bad_alloc();
    return copy;
}

// Destroys every non-null element of an integer list as a T, then the list.
template <typename T>
void DestroyWithEntries(QN_List* list) {
    for (T* entry : QN_PointerView<T>(list)) delete entry;
    delete list;
}

// Each block is destroyed before the library that holds its code goes.
void DestroyBlocks(QN_BlockList* blocks) {
    if (!blocks) return;
    const QN_LibraryView handles(blocks->GetList(BLOCK_COLUMN_HANDLE));
    // The view reads the count afresh: a block destructor may still register one.
    const QN_PointerView<QN_ScriptBlock> registered = blocks->Blocks();
    for (int i = 0; i < registered.Count(); ++i) {
        delete registered.At(i);
        if (HINSTANCE library = handles.At(i)) QN_Platform::CloseLibrary(library);
    }
    delete blocks;
}

// Destroys what member points at and leaves it null, so that a block
// destructor calling back into the engine finds no freed table.
template <typename T>
void Release(T*& member) {
    delete member;
    member = nullptr;
}

void ReleaseText(char*& member) {
    std::free(member);
    member = nullptr;
}

}  // namespace

// Members are made in the order the engine has always made them, which is
// not their declaration order; hence assignments rather than initialisers.
// Either every member is made or, when memory runs out, none is kept: the
// engine is then stopped (errorFlag) with every table null, and the first
// call the host makes reports the failure through its own reporter, which
// does not exist yet while the constructor runs.
QN_Script::QN_Script(CWnd* owner) {
    libraryTable = nullptr;
    ownerWindow = owner;
    sourceMap = nullptr;
    literalFlag = 0;
    declaring = 0;
    heldVariables = nullptr;
    heldVariable = nullptr;
    functionNames = nullptr;
    functionIntA = nullptr;
    functionIntB = nullptr;
    functionIntLists = nullptr;
    heldIntList = nullptr;
    lineStart = nullptr;
    currentToken = nullptr;
    reporter = nullptr;
    drawer = nullptr;
    delimiters = nullptr;
    multiDelimiters = nullptr;
    errorFlag = 0;
    errorMessages = nullptr;
    programText = nullptr;
    scanPosition = nullptr;
    tokenBuffer = nullptr;
    tokenTable = nullptr;
    varTable = nullptr;
    program = nullptr;
    blockList = nullptr;
    terminator = nullptr;
    heldLists = nullptr;
    tokenBufferSize = 0;
    nestingDepth = 0;
    state = nullptr;
    libraryPolicy = nullptr;
    libraryPolicyContext = nullptr;
    outOfMemory = 0;
    try {
        libraryTable = NewLibraryTable();
        tokenBuffer = static_cast<char*>(std::malloc(TOKEN_BUFFER_SIZE));
        if (!tokenBuffer) throw std::bad_alloc();
        tokenBufferSize = TOKEN_BUFFER_SIZE;
        tokenBuffer[0] = '\0';
        heldVariables = NewList(QN_LIST_INTEGER, QN_STYLE_PLAIN);
        heldVariable = new QN_Variable();
        functionNames = NewList(QN_LIST_STRING, QN_STYLE_UNIQUE);
        functionIntA = NewList(QN_LIST_INTEGER, QN_STYLE_PLAIN);
        functionIntB = NewList(QN_LIST_INTEGER, QN_STYLE_PLAIN);
        functionIntLists = new QN_ListWrapper();
        heldIntList = NewList(QN_LIST_INTEGER, QN_STYLE_PLAIN);
        errorMessages = NewMessageList();
        delimiters = CopyOrThrow(DELIMITERS);
        multiDelimiters = CopyOrThrow(MULTI_DELIMITERS);
        tokenTable = new QN_TokenList();
        varTable = new QN_VarTable();
        program = NewList(QN_LIST_INTEGER, QN_STYLE_PLAIN);
        sourceMap = new QN_SourceMap();
        heldLists = new QN_ListWrapper();
        blockList = new QN_BlockList();
        state = new QN_EngineState(*this);
    } catch (const std::bad_alloc&) {
        ReleaseMembers();
        errorFlag = 1;
        outOfMemory = QN_OutOfMemory::PENDING;
    }
}

// Releases in the engine's fixed order. The program's trees go with the
// program list: nothing else would ever free them. Function libraries stay
// loaded, since script code may still hold their function pointers.
QN_Script::~QN_Script() { ReleaseMembers(); }

// Every member is left null, so that a block destructor calling back into
// the engine finds no freed table, and so that the constructor can release
// what it made before memory ran out. Nothing here allocates.
void QN_Script::ReleaseMembers() {
    // The current token's text is the work buffer, released below.
    if (currentToken && currentToken->text == tokenBuffer) currentToken->text = nullptr;
    Release(libraryTable);
    Release(heldLists);
    ReleaseText(tokenBuffer);
    tokenBufferSize = 0;
    Release(heldVariable);
    DestroyWithEntries<QN_Variable>(heldVariables);
    heldVariables = nullptr;
    Release(functionNames);
    Release(functionIntA);
    Release(functionIntB);
    Release(functionIntLists);
    Release(heldIntList);
    Release(currentToken);
    Release(errorMessages);
    ReleaseText(delimiters);
    ReleaseText(multiDelimiters);
    Release(varTable);
    Release(tokenTable);
    ReleaseText(programText);
    scanPosition = nullptr;
    lineStart = nullptr;
    DestroyWithEntries<TokenTree>(program);
    program = nullptr;
    Release(sourceMap);
    Release(terminator);
    DestroyBlocks(blockList);
    blockList = nullptr;
    QN_EngineState::Destroy(state);
    state = nullptr;
}

// The text held before is not released: tokens and trees made from it may
// still point into it. The engine releases the text it holds last.
void QN_Script::SetProgram(char* text) { programText = text; }

char* QN_Script::GetProgram() { return programText; }

int QN_Script::IsWhite(char c) { return c == ' ' || c == '\t' ? 1 : 0; }

// The terminating zero of a set is part of the set, as strchr finds it: the
// lexer relies on the end of the text ending a word and an operator run.
int QN_Script::IsDelim(char c) {
    if (c == '\0') return 1;
    return delimiters && std::strchr(delimiters, c) ? 1 : 0;
}

int QN_Script::IsMultiDelim(char c) {
    if (c == '\0') return 1;
    return multiDelimiters && std::strchr(multiDelimiters, c) ? 1 : 0;
}

// Installing the terminator already installed must not destroy the object
// the engine then goes on using.
void QN_Script::SetTerminator(QN_Terminator* replacement) {
    if (replacement == terminator) return;
    delete terminator;
    terminator = replacement;
}
