// TokenTree: a syntax-tree node that owns its token and its branches. The
// destructor walks the tree with an explicit worklist, so a chain of any
// length (a long "a+a+...+a", deep parentheses) cannot exhaust the stack.
// Nodes live in the tree pool (lexer/TreePool.h); a node made with new
// keeps its branch list in the same allocation.
#include "TokenTree.h"

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "QN_List.h"
#include "TokenInfo.h"
#include "lexer/TreePool.h"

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

// The worklists of destructors on this thread, kept for the next one. A
// destructor takes the list, so one that runs inside another (a branch
// list's own destructor deleting a tree, say) gets a fresh one.
thread_local std::vector<TokenTree*> spareWorklist;

// Destroys a token from the pool without giving its memory back yet.
void DestroyToken(TokenInfo* token, qn_pool::ReleaseBatch& batch) {
    token->~TokenInfo();
    qn_pool::MarkUnused(token, sizeof(TokenInfo));
    batch.Add(token);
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
// it grows past them).
TokenTree::TokenTree(TokenInfo* own, TokenTree* left, TokenTree* right)
    : token(own), valueType(own ? own->valueType : -1), branches(NewBranchList()) {
    const int slots = (left ? 1 : 0) + (right ? 1 : 0);
    if (slots > 0 && branches == KeptList() && qn_pool::activePool &&
        qn_pool::activePool->Extend(KeptList() + 1, sizeof(intptr_t) * slots)) {
        branches->intArray = reinterpret_cast<intptr_t*>(KeptList() + 1);
        branches->capacity = slots;
    }
    if (left) AddBranch(left);
    if (right) AddBranch(right);
}

// Each node's token and branch list are destroyed, its children queued, and
// then the node's memory released: no destructor is entered again, so
// nothing recurses.
// The memory of tokens and nodes goes back to the pool in batches.
TokenTree::~TokenTree() {
    std::vector<TokenTree*> pending;
    pending.swap(spareWorklist);
    pending.clear();
    qn_pool::ReleaseBatch batch;
    TokenTree* node = this;
    for (;;) {
        if (node->token) DestroyToken(node->token, batch);
        node->token = nullptr;
        QN_List* list = node->branches;
        node->branches = nullptr;
        if (list) {
            if (list->intArray) {
                for (int i = list->count - 1; i >= 0; --i) {
                    TokenTree* child = reinterpret_cast<TokenTree*>(list->intArray[i]);
                    if (child) pending.push_back(child);
                }
            }
            if (list == node->KeptList()) {
                list->~QN_List();
            } else {
                delete list;
            }
        }
        if (node != this) {
            // Emptied above, the node holds nothing its destructor would
            // release, so its memory goes back without entering it.
            const bool kept = list == node->KeptList();
            qn_pool::MarkUnused(node, kept ? NODE_WITH_LIST : sizeof(TokenTree));
            batch.Add(node);
        }
        if (pending.empty()) break;
        node = pending.back();
        pending.pop_back();
    }
    batch.Flush();
    if (pending.capacity() > spareWorklist.capacity()) spareWorklist.swap(pending);
}

void TokenTree::AddBranch(TokenTree* tree) {
    if (!branches) branches = NewBranchList();
    branches->Add(reinterpret_cast<intptr_t>(tree));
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
