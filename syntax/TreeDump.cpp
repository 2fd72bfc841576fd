// Tree dump: writes syntax trees in prefix notation, op(left,right), one
// tree a line for a program list. The walk keeps its own stack, so a tree a
// block built deeper than the parser would is written without recursion.
// Text is gathered in memory and written in large pieces: one stdio call
// per node made the dump of a long program cost as much as compiling it.
#include <cstdio>
#include <string>
#include <vector>

#include "ParserLimits.h"
#include "QN_List.h"
#include "QN_Script.h"
#include "TokenInfo.h"
#include "TokenTree.h"
#include "engine/OutOfMemory.h"

using namespace qn_syntax;

namespace {

constexpr size_t FLUSH_AT = 1 << 16;

// Appends the node's own text, string literals between double quotes, and
// "(" when branches follow. True when the node has branches.
bool AppendHead(const TokenTree* node, std::string& out) {
    const TokenInfo* token = node->token;
    const bool quoted = token && token->kind == TOKEN_STRING;
    if (quoted) out += '"';
    if (token && token->text) out += token->text;
    if (quoted) out += '"';
    const bool open = BranchCount(node) > 0;
    if (open) out += '(';
    return open;
}

struct Frame {
    const TokenTree* node;
    int next;  // branch to write next
};

// One tree, without a line end. A null branch adds nothing between its
// commas. open is the walk's stack, handed in so a list reuses one.
void AppendTree(const TokenTree* tree, std::string& out, std::vector<Frame>& open) {
    if (!tree) return;
    open.clear();
    if (AppendHead(tree, out)) open.push_back({tree, 0});
    while (!open.empty()) {
        Frame& top = open.back();
        if (top.next == BranchCount(top.node)) {
            out += ')';
            open.pop_back();
            continue;
        }
        if (top.next > 0) out += ',';
        const TokenTree* child = BranchAt(top.node, top.next++);
        if (child && AppendHead(child, out)) open.push_back({child, 0});
    }
}

void Write(const std::string& text, FILE* stream) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

// Running out of memory while the text is gathered is error 4; what was
// written until then stays written.
void QN_Script::PrintTree(TokenTree* tree, FILE* stream) {
    if (!tree || !stream) return;
    GuardMemory(*this, tree->token ? tree->token->line : -1, [&] {
        std::string text;
        std::vector<Frame> open;
        AppendTree(tree, text, open);
        Write(text, stream);
    });
}

// Every tree of the list in order, each followed by "\r\n".
void QN_Script::PrintTree(QN_List* trees, FILE* stream) {
    if (!trees || !stream) return;
    GuardMemory(*this, -1, [&] {
        std::string text;
        text.reserve(FLUSH_AT + 1024);
        std::vector<Frame> open;
        for (int i = 0; i < trees->count; ++i) {
            AppendTree(reinterpret_cast<TokenTree*>(trees->intArray[i]), text, open);
            text += "\r\n";
            if (text.size() >= FLUSH_AT) {
                Write(text, stream);
                text.clear();
            }
        }
        Write(text, stream);
    });
}
