// Compiler driver: reads a program text statement by statement into a list
// of syntax trees, one per top-level statement, polling the host's
// terminator so a long compilation can be broken off.
#include <cstdint>
#include <memory>

#include "ParserLimits.h"
#include "QN_List.h"
#include "QN_Script.h"
#include "QN_Terminator.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

constexpr int POLL_EVERY = 100;  // statements between two terminator polls

QN_List* NewTreeList() {
    return new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, 100);
}

}  // namespace

// The list holds TokenTree pointers in text order and belongs to the caller.
// A statement that fails ends the loop with the statements before it kept;
// the failure was reported where it was found. Null only after a user break.
QN_List* QN_Script::Compile(char* text) {
    std::unique_ptr<QN_List> trees(NewTreeList());
    if (!text) return trees.release();  // nothing to read; the old text stays
    SetProgram(text);
    scanPosition = text;
    lineStart = text;
    nestingDepth = 0;
    int line = 1;
    for (int statements = 0;; ++statements) {
        if (errorFlag) return trees.release();
        if (statements % POLL_EVERY == 0 && terminator && terminator->Terminate()) {
            Report(*this, 5, line);
            DeleteTreeList(trees.release());
            return nullptr;
        }
        GetToken1(line);
        // A last token that reaches the end of the text is read, not parsed.
        if (!currentToken || currentToken->kind == TOKEN_END || *scanPosition == '\0')
            return trees.release();
        TokenTree* tree = BuildTree0(line);
        if (!tree) {
            // A block that fails without saying so would drop the rest of the
            // program silently; the load must fail visibly instead.
            if (!errorFlag) Report(*this, 0, currentToken ? currentToken->line : line);
            return trees.release();
        }
        trees->Add(reinterpret_cast<intptr_t>(tree));
    }
}

// Releases every tree of the list, then the list; a null list is ignored.
void QN_Script::DeleteTreeList(QN_List* trees) {
    if (!trees) return;
    for (int i = 0; i < trees->count; ++i) delete reinterpret_cast<TokenTree*>(trees->intArray[i]);
    delete trees;
}
