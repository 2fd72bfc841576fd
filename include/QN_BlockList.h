// QN_BlockList: the block registry. Three parallel member lists: the block
// pointer, the library handle released after the block (0 for none) and
// the block's name. A block's index here is what tokens and trees carry.
#ifndef QN_BLOCKLIST_H
#define QN_BLOCKLIST_H

#include <cstdint>

#include "QN_Export.h"
#include "QN_ListWrapper.h"
#include "QN_PointerView.h"

class QN_ScriptBlock;

// ORDER BLOCK_COLUMN
enum { BLOCK_COLUMN_BLOCK = 0, BLOCK_COLUMN_HANDLE = 1, BLOCK_COLUMN_NAME = 2 };

class QN_API QN_BlockList : public QN_ListWrapper {
public:
    QN_BlockList();
    ~QN_BlockList() override;  // the lists only: the engine destroys blocks

    void Add(intptr_t block, intptr_t handle, char* name);
    // Index of the first block registered under name, or -1.
    int Find(char* name);

    // The registered blocks by index, as tokens and trees name them; At
    // gives null for an index no block has.
    QN_PointerView<QN_ScriptBlock> Blocks() const {
        return QN_PointerView<QN_ScriptBlock>(GetList(BLOCK_COLUMN_BLOCK));
    }
};

#endif
