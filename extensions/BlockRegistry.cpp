// Block registry: the QN_BlockList table, the two ways of adding a block
// (a host's ready-made object or a library's CreateBlock) and the engine's
// CanProcess, which finds the block that claims a token kind. The engine's
// destructor, not this file, destroys the blocks and unloads their libraries.
#include <cstdint>
#include <initializer_list>
#include <new>

#include "OutOfMemory.h"
#include "QN_BlockList.h"
#include "QN_Errors.h"
#include "QN_Platform.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "QN_ScriptBlock.h"

namespace {

constexpr int GROWTH = 100;

// Code of the report for a host block that is null: the argument is not a
// block at all.
constexpr int NO_BLOCK_CODE = QN_ERR_ARGUMENT_TYPE;

QN_List* NewColumn(QN_LIST_TYPE type) {
    return new QN_List(type, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH);
}

// Message boxes of the library loader: style 0 (OK, no icon), the file name
// as caption. They bypass ErrorReport, so errorFlag stays as it was.
void ShowLoadFailure(const char* text, const char* fileName) {
    QN_Platform::ShowMessage(text, fileName ? fileName : "", QN_Platform::MESSAGE_OK);
}

// A CreateBlock that made no block may still have registered blocks of its
// own through AddBlock before giving up; their code lives in the library, so
// it must outlast them. The last of them takes the handle over, and the
// engine unloads the library right after destroying it. Without such blocks
// the library goes at once.
void ReleaseAfterNoBlock(QN_BlockList& blocks, HINSTANCE library, int countBefore) {
    QN_List* handles = blocks.GetList(BLOCK_COLUMN_HANDLE);
    if (handles->count == countBefore) {
        QN_Platform::CloseLibrary(library);
        return;
    }
    intptr_t& lastHandle = handles->intArray[handles->count - 1];
    if (lastHandle == 0) {
        lastHandle = QN_LibraryView::Store(library);
    }
    // Otherwise the last block brought a library of its own: this one then
    // stays loaded for the rest of the process, which is safe.
}

}  // namespace

// ORDER BLOCK_COLUMN: block pointer, library handle, name.
QN_BlockList::QN_BlockList() {
    for (QN_LIST_TYPE type : {QN_LIST_INTEGER, QN_LIST_INTEGER, QN_LIST_STRING}) {
        if (AddList(NewColumn(type)) < 0) throw std::bad_alloc();
    }
}

QN_BlockList::~QN_BlockList() = default;

// A row goes in whole or not at all, so the three lists stay parallel.
void QN_BlockList::Add(intptr_t block, intptr_t handle, char* name) {
    QN_List* blocks = GetList(BLOCK_COLUMN_BLOCK);
    QN_List* handles = GetList(BLOCK_COLUMN_HANDLE);
    QN_List* names = GetList(BLOCK_COLUMN_NAME);
    const int row = blocks->Add(block);
    if (row < 0) throw std::bad_alloc();
    if (handles->Add(handle) < 0) {
        blocks->RemoveInt(row);
        throw std::bad_alloc();
    }
    if (names->Add(name ? name : "") < 0) {
        blocks->RemoveInt(row);
        handles->RemoveInt(row);
        throw std::bad_alloc();
    }
}

int QN_BlockList::Find(char* name) {
    if (!name) return -1;
    return QN_ListWrapper::Find(BLOCK_COLUMN_NAME, name);
}

// Register comes first so that the block sees its own index as the number
// of blocks already in the list. A null block has nothing to register: it is
// reported and left out, and the library handle that came with it, which
// the engine would otherwise own and release, is released at once.
// Running out of memory in Register is error 4 ("out of memory"); the block
// is kept all the same, so that it is destroyed with the engine. A block
// that cannot even be entered in the list is destroyed here, and so is one
// given to an engine whose constructor ran out of memory.
void QN_Script::AddBlock(QN_ScriptBlock* block, intptr_t handle, char* name) {
    if (!block) {
        QN_Platform::CloseLibrary(reinterpret_cast<HINSTANCE>(handle));
        char text[] = "AddBlock was given no block";
        ErrorReport(NO_BLOCK_CODE, 0, -1, text);
        return;
    }
    QN_OutOfMemory::Stopped(*this);
    if (!blockList) {
        delete block;
        QN_Platform::CloseLibrary(reinterpret_cast<HINSTANCE>(handle));
        return;
    }
    GuardMemory(*this, -1, [&] { block->Register(this); });
    try {
        blockList->Add(QN_PointerView<QN_ScriptBlock>::Store(block), handle, name);
    } catch (const std::bad_alloc&) {
        delete block;
        QN_Platform::CloseLibrary(reinterpret_cast<HINSTANCE>(handle));
        QN_OutOfMemory::Report(*this, -1);
    }
}

// A library that loaded a block stays loaded for the engine's life; every
// other outcome releases it before returning null (or hands it to the
// blocks it left behind, see ReleaseAfterNoBlock).
QN_ScriptBlock* QN_Script::AddBlock(char* fileName) {
    if (QN_OutOfMemory::Stopped(*this) && !blockList) return nullptr;
    const int known = blockList->Find(fileName);
    if (known >= 0) {
        return blockList->Blocks().At(known);
    }
    HINSTANCE library = QN_Platform::OpenLibrary(fileName);
    if (!library) {
        ShowLoadFailure("Unable to load DLL", fileName);
        return nullptr;
    }
    auto create =
        reinterpret_cast<QN_CreateBlockProc>(QN_Platform::FindSymbol(library, "CreateBlock"));
    if (!create) {
        QN_Platform::CloseLibrary(library);
        ShowLoadFailure("Unable to load function 'CreateBlock'", fileName);
        return nullptr;
    }
    const int countBefore = blockList->GetList(BLOCK_COLUMN_BLOCK)->count;
    QN_ScriptBlock* block = nullptr;
    try {
        block = create(this);
    } catch (const std::bad_alloc&) {
        // A CreateBlock that ran out of memory; the blocks it added stay.
        QN_OutOfMemory::Report(*this, -1);
        ReleaseAfterNoBlock(*blockList, library, countBefore);
        return nullptr;
    }
    if (!block) {
        ReleaseAfterNoBlock(*blockList, library, countBefore);
        ShowLoadFailure("Function 'CreateBlock' returned no block", fileName);
        return nullptr;
    }
    AddBlock(block, QN_LibraryView::Store(library), fileName);
    return block;
}

int QN_Script::CanProcess(int kind) {
    if (!blockList) return -1;
    const QN_PointerView<QN_ScriptBlock> blocks = blockList->Blocks();
    for (int i = 0; i < blocks.Count(); ++i) {
        if (blocks[i] && blocks[i]->CanProcess(kind)) return i;
    }
    return -1;
}
