// QN_ScriptBlock: the base answers of the plug-in interface. A derived block
// overrides what it takes part in; everything it leaves alone says "nothing
// to do here" in the way the engine expects of that step.
#include "QN_ScriptBlock.h"

// userData1 and userData2 belong to derived blocks and the base never reads
// them, but the copy constructor copies them: starting them at 0 keeps a copy
// of a block that never set them from reading indeterminate values.
QN_ScriptBlock::QN_ScriptBlock(QN_Script* owner) : engine(owner), userData1(0), userData2(0) {}

QN_ScriptBlock::~QN_ScriptBlock() = default;

void QN_ScriptBlock::Clear() {}

void QN_ScriptBlock::Init() {}

void QN_ScriptBlock::Register(QN_Script* /*owner*/) {}

// A block without statements of its own lets the run go on.
int QN_ScriptBlock::ProcessFunction(TokenTree* /*tree*/, int& /*index*/, QN_Variable& /*result*/) {
    return 1;
}

int QN_ScriptBlock::Preprocess(QN_List* /*program*/) { return 1; }

// The base claims no token kind, so the engine never asks it to parse one.
int QN_ScriptBlock::CanProcess(int /*kind*/) { return 0; }

TokenTree* QN_ScriptBlock::Parse(int& /*line*/) { return nullptr; }

int QN_ScriptBlock::VerifyTree(QN_List* /*program*/) { return 1; }
