// TokenTree: a syntax-tree node that owns its token and its branches.
// Trees of the engine's program live as long as the engine's program: the
// engine destroys them when it releases the program (reload or destruction),
// so a block may keep pointers into them until then, and no longer.
//
// Memory. Make nodes with new and destroy them with delete, as ever: the
// class's own operator new and delete take the storage from the engine's
// tree pool rather than from malloc, and so do TokenInfo's (see there).
// While an engine compiles, the nodes made (by the parser or by a block)
// come from that engine's pool; nodes made at any other time come from a
// pool of the thread's own. Either way a node is released by delete alone,
// on any thread, and a pool's memory goes back to the system as soon as
// every object in a chunk of it has been deleted, so a node a block keeps
// stays valid until the block deletes it.
//   A node made with new while the engine compiles (by the parser, or by a
// block's Parse) keeps its branch list in the same allocation as the node:
// add, insert and remove branches as you like, but do not delete or
// replace `branches` of such a node; the node destroys it. A node made at
// any other time gets a list of its own, made with new, which the node
// deletes; one who replaces it makes the new list with new.
#ifndef TOKENTREE_H
#define TOKENTREE_H

#include <cstddef>
#include <new>

#include "QN_Export.h"

class QN_List;
class TokenInfo;

class QN_API TokenTree {
public:
    TokenInfo* token;   // owned
    int valueType;      // provisional from the parser, settled by VerifyTree
    QN_List* branches;  // owned integer list of owned TokenTree pointers

    // Both constructors and AddBranch throw std::bad_alloc when memory runs
    // out, as new does. What they were given to own is destroyed first, so
    // a caller that handed it over has nothing left to release.
    TokenTree();
    // Takes ownership of token (not null) and of the non-null branches, which
    // are appended left first.
    TokenTree(TokenInfo* token, TokenTree* left, TokenTree* right);
    // Destroys the token and every branch. Works without recursion and
    // without allocating, so a tree of any depth is released without
    // exhausting the stack, also when memory has run out.
    ~TokenTree();
    // Copying would destroy the same nodes twice.
    TokenTree(const TokenTree&) = delete;
    TokenTree& operator=(const TokenTree&) = delete;

    // Appends tree to branches; the node owns it from then on.
    void AddBranch(TokenTree* tree);

    // Storage from the tree pool; delete gives it back. The nothrow forms
    // answer null when memory is short; placement forms are the usual ones.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* memory, std::size_t size) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}

private:
    // The branch list kept in the node's own allocation, when it has one.
    QN_List* KeptList() { return reinterpret_cast<QN_List*>(this + 1); }
    QN_List* NewBranchList();
};

#endif
