// QN_ScriptBlock: the plug-in interface. A block registers its texts in the
// token table, parses the constructs its keywords begin, takes part in
// checking the program, and runs its statements. Keep the virtual
// operations in this order: block libraries are compiled against it.
#ifndef QN_SCRIPTBLOCK_H
#define QN_SCRIPTBLOCK_H

#include <cstdint>

#include "QN_Export.h"

class QN_List;
class QN_Script;
class QN_Variable;
class TokenTree;

class QN_API QN_ScriptBlock {
public:
    QN_Script* engine;  // the engine this block serves
    int32_t userData1;  // for derived blocks; the base neither sets nor reads it
    int32_t userData2;  // for derived blocks; the base neither sets nor reads it

    explicit QN_ScriptBlock(QN_Script* engine);
    QN_ScriptBlock(const QN_ScriptBlock&) = default;
    QN_ScriptBlock& operator=(const QN_ScriptBlock&) = default;

    // ORDER BLOCK_VIRTUAL
    virtual ~QN_ScriptBlock();
    virtual void Clear();                      // never called by the engine
    virtual void Init();                       // never called by the engine
    virtual void Register(QN_Script* engine);  // enter this block's texts
    // Runs one statement; nonzero is success. index may be moved to jump.
    virtual int ProcessFunction(TokenTree* tree, int& index, QN_Variable& result);
    // Sees the whole program after compiling; 0 stops the load.
    virtual int Preprocess(QN_List* program);
    // Nonzero claims tokens of that kind for this block.
    virtual int CanProcess(int kind);
    // Parses the construct at the engine's current token; null after a report.
    virtual TokenTree* Parse(int& line);
    // Sees the program after the type checker; 0 stops the load.
    virtual int VerifyTree(QN_List* program);
};

// The entry point every block library exports under the name "CreateBlock".
extern "C" {
typedef QN_ScriptBlock* (*QN_CreateBlockProc)(QN_Script* engine);
}

#endif
