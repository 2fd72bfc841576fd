// Tree dump: writes syntax trees in prefix notation, op(left,right), one
// tree a line for a program list. The walk keeps its own stack, so a tree a
// block built deeper than the parser would is written without recursion.
#include <cstdio>
#include <vector>

#include "ParserLimits.h"
#include "QN_List.h"
#include "QN_Script.h"
#include "TokenInfo.h"
#include "TokenTree.h"

using namespace qn_syntax;

namespace {

// Writes the node's own text, string literals between double quotes, and
// "(" when branches follow. True when the node has branches.
bool WriteHead(const TokenTree* node, FILE* stream) {
    const TokenInfo* token = node->token;
    const char* quote = token && token->kind == TOKEN_STRING ? "\"" : "";
    const char* text = token && token->text ? token->text : "";
    const bool open = BranchCount(node) > 0;
    std::fprintf(stream, open ? "%s%s%s(" : "%s%s%s", quote, text, quote);
    return open;
}

}  // namespace

// One tree, without a line end. A null branch writes nothing between its
// commas.
void QN_Script::PrintTree(TokenTree* tree, FILE* stream) {
    if (!tree || !stream) return;
    struct Frame {
        const TokenTree* node;
        int next;  // branch to write next
    };
    std::vector<Frame> open;
    if (WriteHead(tree, stream)) open.push_back({tree, 0});
    while (!open.empty()) {
        Frame& top = open.back();
        if (top.next == BranchCount(top.node)) {
            std::fputs(")", stream);
            open.pop_back();
            continue;
        }
        if (top.next > 0) std::fputs(",", stream);
        const TokenTree* child = BranchAt(top.node, top.next++);
        if (child && WriteHead(child, stream)) open.push_back({child, 0});
    }
}

// Every tree of the list in order, each followed by "\r\n".
void QN_Script::PrintTree(QN_List* trees, FILE* stream) {
    if (!trees || !stream) return;
    for (int i = 0; i < trees->count; ++i) {
        PrintTree(reinterpret_cast<TokenTree*>(trees->intArray[i]), stream);
        std::fputs("\r\n", stream);
    }
}
