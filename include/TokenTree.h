// TokenTree: a syntax-tree node that owns its token and its branches.
// Trees of the engine's program live as long as the engine's program: the
// engine destroys them when it releases the program (reload or destruction),
// so a block may keep pointers into them until then, and no longer.
#ifndef TOKENTREE_H
#define TOKENTREE_H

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
};

#endif
