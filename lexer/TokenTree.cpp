// TokenTree: a syntax-tree node that owns its token and its branches. The
// destructor walks the tree with an explicit worklist, so a chain of any
// length (a long "a+a+...+a", deep parentheses) cannot exhaust the stack.
#include "TokenTree.h"

#include <cstdint>
#include <vector>

#include "QN_List.h"
#include "TokenInfo.h"

namespace {

constexpr int GROWTH = 100;

QN_List* NewBranchList() {
    return new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH);
}

// Moves node's children onto the worklist, last first, so they are taken
// in their own order; then releases the node's token and branch list.
void Dismantle(TokenTree& node, std::vector<TokenTree*>& pending) {
    delete node.token;
    node.token = nullptr;
    QN_List* branches = node.branches;
    node.branches = nullptr;
    if (!branches) return;
    if (branches->intArray) {
        for (int i = branches->count - 1; i >= 0; --i) {
            TokenTree* child = reinterpret_cast<TokenTree*>(branches->intArray[i]);
            if (child) pending.push_back(child);
        }
    }
    delete branches;
}

}  // namespace

TokenTree::TokenTree() : token(nullptr), valueType(-1), branches(NewBranchList()) {}

TokenTree::TokenTree(TokenInfo* own, TokenTree* left, TokenTree* right)
    : token(own), valueType(own ? own->valueType : -1), branches(NewBranchList()) {
    if (left) AddBranch(left);
    if (right) AddBranch(right);
}

// Each child is emptied before it is deleted, so its own destructor finds
// nothing left to do and never recurses.
TokenTree::~TokenTree() {
    std::vector<TokenTree*> pending;
    Dismantle(*this, pending);
    while (!pending.empty()) {
        TokenTree* node = pending.back();
        pending.pop_back();
        Dismantle(*node, pending);
        delete node;
    }
}

void TokenTree::AddBranch(TokenTree* tree) {
    if (!branches) branches = NewBranchList();
    branches->Add(reinterpret_cast<intptr_t>(tree));
}
