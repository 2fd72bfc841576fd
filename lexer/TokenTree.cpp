// TokenTree: a syntax-tree node that owns its token and its branches. The
// destructor walks the tree without recursion and without allocating, so a
// chain of any length (a long "a+a+...+a", deep parentheses) cannot exhaust
// the stack, and a tree is released also when memory has run out.
#include "TokenTree.h"

#include <cstdint>
#include <memory>
#include <new>

#include "QN_List.h"
#include "TokenInfo.h"

namespace {

constexpr int GROWTH = 100;

QN_List* NewBranchList() {
    return new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH);
}

// Nodes waiting to be destroyed form a stack threaded through their token
// fields: a waiting node's token is destroyed already, and the field holds
// the next waiting node instead.
void Wait(TokenTree* node, TokenTree*& waiting) {
    delete node->token;
    node->token = reinterpret_cast<TokenInfo*>(waiting);
    waiting = node;
}

TokenTree* TakeWaiting(TokenTree*& waiting) {
    TokenTree* node = waiting;
    waiting = reinterpret_cast<TokenTree*>(node->token);
    node->token = nullptr;
    return node;
}

// Releases node's token and branch list; its children wait, last first, so
// they are taken in their own order.
void Dismantle(TokenTree& node, TokenTree*& waiting) {
    delete node.token;
    node.token = nullptr;
    QN_List* branches = node.branches;
    node.branches = nullptr;
    if (!branches) return;
    if (branches->intArray) {
        for (int i = branches->count - 1; i >= 0; --i) {
            if (auto* child = reinterpret_cast<TokenTree*>(branches->intArray[i]))
                Wait(child, waiting);
        }
    }
    delete branches;
}

// Everything node owns goes; each waiting node is emptied before it is
// deleted, so its own destructor finds nothing left and never recurses.
void DestroyContents(TokenTree& node) {
    TokenTree* waiting = nullptr;
    Dismantle(node, waiting);
    while (waiting) {
        TokenTree* next = TakeWaiting(waiting);
        Dismantle(*next, waiting);
        delete next;
    }
}

// Appends the tree that branch owns; the node owns it once it is in.
void Append(QN_List& branches, std::unique_ptr<TokenTree>& branch) {
    if (branches.Add(reinterpret_cast<intptr_t>(branch.get())) < 0) throw std::bad_alloc();
    branch.release();
}

}  // namespace

TokenTree::TokenTree() : token(nullptr), valueType(-1), branches(NewBranchList()) {}

TokenTree::TokenTree(TokenInfo* own, TokenTree* left, TokenTree* right)
    : token(own), valueType(own ? own->valueType : -1), branches(nullptr) {
    std::unique_ptr<TokenTree> first(left);
    std::unique_ptr<TokenTree> second(right);
    try {
        branches = NewBranchList();
        if (first) Append(*branches, first);
        if (second) Append(*branches, second);
    } catch (...) {
        DestroyContents(*this);  // the token and what was appended; the rest goes with first and second
        throw;
    }
}

TokenTree::~TokenTree() { DestroyContents(*this); }

void TokenTree::AddBranch(TokenTree* tree) {
    std::unique_ptr<TokenTree> branch(tree);
    if (!branches) branches = NewBranchList();
    Append(*branches, branch);
}
