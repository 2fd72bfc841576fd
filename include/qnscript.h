// qnscript.h: every exported header of the engine and its utility library.
#ifndef QNSCRIPT_H
#define QNSCRIPT_H

#include "QN_BlockList.h"
#include "QN_Drawer.h"
#include "QN_Export.h"
#include "QN_Platform.h"
#include "QN_Reporter.h"
#include "QN_Script.h"
#include "QN_ScriptBlock.h"
#include "QN_SourceMap.h"
#include "QN_Terminator.h"
#include "QN_TokenList.h"
#include "QN_VarTable.h"
#include "QN_Variable.h"
#include "QN_util.h"
#include "TokenInfo.h"
#include "TokenTree.h"

#endif
