// Limits of the expression ladder and the small tree helpers that the parser,
// the argument operations and the type checker share. Internal to the engine:
// not installed, not part of the interface hosts and blocks compile against.
#ifndef QN_SYNTAX_PARSERLIMITS_H
#define QN_SYNTAX_PARSERLIMITS_H

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "OutOfMemory.h"
#include "QN_List.h"
#include "QN_PointerView.h"
#include "QN_Script.h"
#include "TokenInfo.h"
#include "TokenTree.h"

namespace qn_syntax {

// Recursion bound of the ladder. BuildTree0 (every "(" and every block that
// parses its operands with BuildTree0), each further "^" of a chain and each
// operand handed to a block (BuildTree7) count one level; past MAX_NESTING the
// expression fails with error 0 ("Syntax error"), extra text NESTED_TEXT. One
// level costs about a dozen small frames, so 200 of them stay far inside a
// 1 MB host stack, also under AddressSanitizer.
constexpr int MAX_NESTING = 200;

// Depth bound of every node the ladder makes (a leaf is 1 deep). Without it a
// chain "a+a+a..." builds a tree as deep as it is long, and every recursive
// walker of trees (a block's evaluator, say) would run out of stack on it.
// Past MAX_TREE_DEPTH the expression fails with error 0, extra text LONG_TEXT.
// A block's own nodes over the ladder's trees are bounded by MAX_NESTING, so
// a parsed tree is at most MAX_TREE_DEPTH + MAX_NESTING deep: an evaluator
// that recurses once per level with a few hundred bytes a frame fits in
// 1 MB.
constexpr int MAX_TREE_DEPTH = 1000;

constexpr const char* NESTED_TEXT = "expression nested too deeply";
constexpr const char* LONG_TEXT = "expression too long";

// Set in the engine's nesting counter once a limit failure has been reported,
// so that the enclosing parentheses do not add an error 1 each (up to 200
// reports for one fault). The next outermost parse clears it.
constexpr int LIMIT_MARK = 1 << 24;
constexpr int DEPTH_BITS = LIMIT_MARK - 1;

// Reports code with an optional extra text; the interface wants a char*.
// Without memory for the copy the report goes out without its text.
inline void Report(QN_Script& engine, int code, int line, const char* text = "") {
    std::string copy;
    try {
        copy = text ? text : "";
    } catch (const std::bad_alloc&) {
        copy.clear();
    }
    engine.ErrorReport(code, 0, line, copy.data());
}

// Where a parsing operation catches a std::bad_alloc (from the engine or
// from a block it called): error 4 ("out of memory") at the current
// token's line, and the operation's failure value null. The operations
// catch it themselves rather than through a wrapper, which would cost each
// level of the recursive ladder more stack.
inline TokenTree* ParseOutOfMemory(QN_Script& engine, int line) {
    QN_OutOfMemory::Report(engine, engine.currentToken ? engine.currentToken->line : line);
    return nullptr;
}

inline int BranchCount(const TokenTree* tree) {
    return tree && tree->branches ? tree->branches->count : 0;
}

// Branch i, or null for a missing or null branch.
inline TokenTree* BranchAt(const TokenTree* tree, int i) {
    return tree ? QN_PointerView<TokenTree>(tree->branches).At(i) : nullptr;
}

// First character of the token's text; 0 for a missing token or text.
inline char FirstChar(const TokenInfo* token) {
    return token && token->text ? token->text[0] : '\0';
}

// A walk's stack: its first entries live in the object itself, so most
// trees are walked without allocating; deeper ones spill to the heap.
template <typename T, size_t INLINE = 64>
class WalkStack {
public:
    bool empty() const { return size == 0; }
    T& back() { return size <= INLINE ? local[size - 1] : spill[size - INLINE - 1]; }
    void push_back(const T& item) {
        if (size < INLINE) {
            local[size] = item;
        } else {
            spill.push_back(item);
        }
        ++size;
    }
    void pop_back() {
        if (size > INLINE) spill.pop_back();
        --size;
    }
    void clear() {
        size = 0;
        spill.clear();
    }

private:
    T local[INLINE];
    std::vector<T> spill;
    size_t size = 0;
};

}  // namespace qn_syntax

#endif
