// Compiler driver: reads a program text statement by statement into a list
// of syntax trees, one per top-level statement, polling the host's
// terminator so a long compilation can be broken off.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "ParseState.h"
#include "ParserLimits.h"
#include "QN_Errors.h"
#include "QN_List.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "QN_Terminator.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

constexpr int POLL_EVERY = 100;  // statements between two terminator polls

// The trees of a compilation in progress. They are gathered in a vector and
// handed over as one QN_List at the end: the list grows by a fixed step of
// 100, so appending 200,000 trees to it one by one would copy it 2,000 times.
class TreeCollector {
public:
    TreeCollector() = default;
    TreeCollector(const TreeCollector&) = delete;
    TreeCollector& operator=(const TreeCollector&) = delete;
    ~TreeCollector() {
        for (intptr_t tree : trees) delete reinterpret_cast<TokenTree*>(tree);
    }
    void Add(TokenTree* tree) { trees.push_back(reinterpret_cast<intptr_t>(tree)); }
    // The program list (integer, plain, growth step 100); the trees are its.
    QN_List* Release() {
        const int count = static_cast<int>(trees.size());
        QN_List* list = new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, count,
                                    count ? trees.data() : nullptr, nullptr, nullptr, 100);
        trees.clear();
        return list;
    }

private:
    std::vector<intptr_t> trees;
};

}  // namespace

// The list holds TokenTree pointers in text order and belongs to the caller.
// A statement that fails ends the loop with the statements before it kept;
// the failure was reported where it was found. Null only after a user break
// or when memory ran out.
QN_List* QN_Script::Compile(char* text) {
    QN_OutOfMemory::Stopped(*this);  // a constructor's failure is reported now
    // The trees come from this engine's pool while it compiles.
    QN_ParseState* parse = QN_ParseStateOf(*this);
    qn_pool::Scope pooled(parse ? &parse->pool : nullptr);
    // Running out of memory is error 4 and a null list; the collector
    // releases the trees built so far.
    try {
        TreeCollector trees;
        if (!text) return trees.Release();  // nothing to read; the old text stays
        SetProgram(text);
        scanPosition = text;
        lineStart = text;
        nestingDepth = 0;
        int line = 1;
        for (int statements = 0;; ++statements) {
            if (errorFlag) return trees.Release();
            if (statements % POLL_EVERY == 0 && terminator && terminator->Terminate()) {
                Report(*this, QN_ERR_USER_BREAK, line);
                return nullptr;
            }
            GetToken1(line);
            // A last token that reaches the end of the text is read, not parsed.
            if (!currentToken || currentToken->kind == TOKEN_END || *scanPosition == '\0')
                return trees.Release();
            std::unique_ptr<TokenTree> tree(BuildTree0(line));
            if (!tree) {
                // A block that fails without saying so would drop the rest of
                // the program silently; the load must fail visibly instead.
                if (!errorFlag)
                    Report(*this, QN_ERR_SYNTAX, currentToken ? currentToken->line : line);
                return trees.Release();
            }
            trees.Add(tree.get());
            tree.release();
        }
    } catch (const std::bad_alloc&) {
        QN_OutOfMemory::Report(*this, -1);
        return nullptr;
    }
}

// Releases every tree of the list, then the list; a null list is ignored.
void QN_Script::DeleteTreeList(QN_List* trees) {
    if (!trees) return;
    for (TokenTree* tree : QN_PointerView<TokenTree>(trees)) delete tree;
    delete trees;
}
