// TokenTree: a syntax-tree node that owns its token and its branches. The
// destructor walks the tree without recursion and without allocating, so a
// chain of any length (a long "a+a+...+a", deep parentheses) cannot exhaust
// the stack, and a tree is released also when memory has run out.
// Nodes live in the tree pool (lexer/TreePool.h); a node made with new
// keeps its branch list in the same allocation.
#include "TokenTree.h"

#include <cstdint>
#include <memory>
#include <new>

#include "QN_List.h"
#include "QN_PointerView.h"
#include "TokenInfo.h"
#include "TreePool.h"

namespace {

constexpr int GROWTH = 100;

// Bytes of a node made with new: the node, then room for its branch list.
constexpr std::size_t NODE_WITH_LIST = sizeof(TokenTree) + sizeof(QN_List);
static_assert(sizeof(TokenTree) % alignof(QN_List) == 0, "the list follows the node aligned");

// The node operator new has just made with room for its list, which its
// constructor takes; any other node makes its list with new. Nothing runs
// between the allocation and the constructor that could make another node
// (C++17 allocates before it evaluates the constructor's arguments, and a
// nested new in an argument only costs that node its room).
QN_FAST_TLS thread_local void* roomFor = nullptr;

// Where a node keeps its branch list when it has room for it (KeptList).
QN_List* KeptListOf(TokenTree& node) { return reinterpret_cast<QN_List*>(&node + 1); }

// Destroys a token from the pool without giving its memory back yet.
void DestroyToken(TokenInfo* token, qn_pool::ReleaseBatch& batch) {
    token->~TokenInfo();
    qn_pool::MarkUnused(token, sizeof(TokenInfo));
    batch.Add(token);
}

// Nodes waiting to be destroyed form a stack threaded through their token
// fields: a waiting node's token is destroyed already, and the field holds
// the next waiting node instead.
void Wait(TokenTree* node, TokenTree*& waiting, qn_pool::ReleaseBatch& batch) {
    if (node->token) DestroyToken(node->token, batch);
    node->token = reinterpret_cast<TokenInfo*>(waiting);
    waiting = node;
}

TokenTree* TakeWaiting(TokenTree*& waiting) {
    TokenTree* node = waiting;
    waiting = reinterpret_cast<TokenTree*>(node->token);
    node->token = nullptr;
    return node;
}

// Everything root owns goes: each node's token and branch list are
// destroyed, its children wait, last first (so they are taken in their own
// order), and every node but root gives its memory back without entering
// its destructor again. The memory of tokens and nodes goes back to the
// pool in batches. Nothing recurses and nothing is allocated.
void DestroyContents(TokenTree& root) {
    qn_pool::ReleaseBatch batch;
    TokenTree* waiting = nullptr;
    TokenTree* node = &root;
    for (;;) {
        if (node->token) DestroyToken(node->token, batch);
        node->token = nullptr;
        QN_List* list = node->branches;
        node->branches = nullptr;
        const bool kept = list && list == KeptListOf(*node);
        if (list) {
            if (list->intArray) {
                const QN_PointerView<TokenTree> children(list);
                for (int i = children.Count() - 1; i >= 0; --i) {
                    if (TokenTree* child = children[i]) Wait(child, waiting, batch);
                }
            }
            if (kept) {
                list->~QN_List();
            } else {
                delete list;
            }
        }
        if (node != &root) {
            qn_pool::MarkUnused(node, kept ? NODE_WITH_LIST : sizeof(TokenTree));
            batch.Add(node);
        }
        if (!waiting) break;
        node = TakeWaiting(waiting);
    }
    batch.Flush();
}

// Appends the tree that branch owns; the node owns it once it is in.
void Append(QN_List& branches, std::unique_ptr<TokenTree>& branch) {
    if (branches.Add(QN_PointerView<TokenTree>::Store(branch.get())) < 0) throw std::bad_alloc();
    branch.release();
}

}  // namespace

QN_List* TokenTree::NewBranchList() {
    if (roomFor == this) {
        roomFor = nullptr;
        return new (KeptList())
            QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH);
    }
    return new QN_List(QN_LIST_INTEGER, QN_STYLE_PLAIN, 0, nullptr, nullptr, nullptr, GROWTH);
}

TokenTree::TokenTree() : token(nullptr), valueType(-1), branches(NewBranchList()) {}

// A node with a list of its own in the pool also gets the array for the
// branches it is made with right after the list, when nothing else has
// been allocated since the node (the list moves to an array of its own if
// it grows past them). Running out of memory destroys the token and both
// branches before the exception leaves.
TokenTree::TokenTree(TokenInfo* own, TokenTree* left, TokenTree* right)
    : token(own), valueType(own ? own->valueType : -1), branches(nullptr) {
    std::unique_ptr<TokenTree> first(left);
    std::unique_ptr<TokenTree> second(right);
    try {
        branches = NewBranchList();
        const int slots = (left ? 1 : 0) + (right ? 1 : 0);
        if (slots > 0 && branches == KeptList() && qn_pool::activePool &&
            qn_pool::activePool->Extend(KeptList() + 1, sizeof(intptr_t) * slots)) {
            branches->intArray = reinterpret_cast<intptr_t*>(KeptList() + 1);
            branches->capacity = slots;
        }
        if (first) Append(*branches, first);
        if (second) Append(*branches, second);
    } catch (...) {
        DestroyContents(
            *this);  // the token and what was appended; the rest goes with first and second
        throw;
    }
}

TokenTree::~TokenTree() { DestroyContents(*this); }

void TokenTree::AddBranch(TokenTree* tree) {
    std::unique_ptr<TokenTree> branch(tree);
    if (!branches) branches = NewBranchList();
    Append(*branches, branch);
}

// A node made while an engine compiles gets room for its branch list; so
// does nothing else: a host's own trees keep lists it may replace.
void* TokenTree::operator new(std::size_t size) {
    void* memory = operator new(size, std::nothrow);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void* TokenTree::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    const bool room = size == sizeof(TokenTree) && qn_pool::Compiling();
    void* memory = qn_pool::Active().Allocate(room ? NODE_WITH_LIST : size);
    roomFor = room ? memory : nullptr;
    return memory;
}

void TokenTree::operator delete(void* memory, std::size_t size) noexcept {
    if (!memory) return;
    qn_pool::MarkUnused(memory, size);
    qn_pool::Release(memory);
}

void TokenTree::operator delete(void* memory, const std::nothrow_t&) noexcept {
    qn_pool::Release(memory);
}
